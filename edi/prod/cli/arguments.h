#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edi/deidentify/deidentify.h"

namespace edi::cli {

// What the command line asks for.
struct Settings {
  std::vector<std::string> paths;  // files and folders; "-" alone for the filter
  deidentify::Options opt;
  bool recursive = false;
  std::string outDir;  // empty: each copy beside its input
  unsigned jobs = 1;
  bool json = false;
  bool quiet = false;
  std::string keyFile;                         // --key
  std::shared_ptr<const deidentify::Key> key;  // its key, which opt.key points to

  bool filter() const { return paths.size() == 1 && paths.front() == "-"; }
};

// Reads the arguments into settings, and the key file that --key names. Returns the exit
// status when the program is to stop now, after printing what it has to say: 0 after
// --help, --version or a key made by --new-key, 1 when --new-key failed, 2 after a usage
// error or a key file that cannot be used.
std::optional<int> ParseArguments(int argc, char** argv, Settings& settings);

}  // namespace edi::cli
