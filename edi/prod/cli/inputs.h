#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edi/platform/error.h"

namespace edi::cli {

// One file to de-identify.
struct Input {
  std::string path;
  std::string dirOut;        // where its copy goes; empty for beside it
  std::string below;         // with dirOut, the folders below it that the copy goes into, '/' between them
  std::uintmax_t bytes = 0;  // its size when listed; 0 when unknown or not asked for
  platform::Error err;       // set when it is not to be written at all
};

// The files that paths name, in order. A path that is not a folder stands for itself (Write
// judges it). A folder is an error without recursive; with it, it stands for the regular
// files below it, in name order, hidden files and folders skipped and symbolic links not
// followed. With outDir, copies go there, in the folders below it that their inputs have
// below the folder given; none is made here (Write makes each with its first copy, and
// never enters one through a link). A folder that cannot be read gives an error entry. The
// inputs' sizes are read only with sizes (for the progress line): each costs a call to the system.
std::vector<Input> ListInputs(const std::vector<std::string>& paths, bool recursive, const std::string& outDir,
                              bool sizes);

}  // namespace edi::cli
