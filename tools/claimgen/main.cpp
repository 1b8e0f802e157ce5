// claimgen OUTFILE --size BYTES [--separators '*:~'] [--line-break none|lf|crlf|cr]
// Writes a generated claim interchange of at least BYTES bytes to OUTFILE, a new file.
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "claimgen/claimgen.h"
#include "edi/platform/file.h"

namespace {

constexpr const char* kUsage =
    "usage: claimgen OUTFILE --size BYTES [--separators '*:~'] [--line-break none|lf|crlf|cr]\n";

// Returns the exit status for a bad command line, 2, so that main can pass it straight on; a
// failed run exits with 1.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "claimgen: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string_view, std::string> lineBreaks = {
      {"none", ""}, {"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
  edi::claimgen::Options opt;
  std::string out;
  bool sized = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // An option given last, without its value, skips the branches that read one and ends as an
    // unexpected argument, because its leading -- also keeps it from being taken as OUTFILE.
    if (arg == "--size" && hasValue) {
      const std::string_view v = argv[++i];
      // from_chars takes no sign or leading space for an unsigned number and reports overflow in
      // ec. Comparing end as well refuses trailing text: "10k" would otherwise pass as 10.
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), opt.bytes);
      if (ec != std::errc() || end != v.data() + v.size()) return Usage("bad size: " + std::string(v));
      sized = true;
    } else if (arg == "--separators" && hasValue) {
      const std::string_view v = argv[++i];
      if (v.size() != 3) return Usage("--separators takes three bytes: element, component, terminator");
      opt.elem = v[0];
      opt.comp = v[1];
      opt.term = v[2];
    } else if (arg == "--line-break" && hasValue) {
      const auto it = lineBreaks.find(argv[++i]);
      if (it == lineBreaks.end()) return Usage("unknown line break: " + std::string(argv[i]));
      opt.lineBreak = it->second;
    } else if (out.empty() && !arg.starts_with("--")) {
      out = arg;
    } else {
      return Usage("unexpected argument: " + std::string(arg));
    }
  }
  if (out.empty() || !sized) return Usage("OUTFILE and --size are required");

  edi::platform::File file;
  edi::platform::Error err = edi::platform::File::CreateNew(out, 0666, file).error;
  // Nothing is generated unless the file was created, and both steps share err, so the one message
  // below serves either failure.
  if (err.ok()) err = edi::claimgen::Generate(opt, file);
  if (!err.ok()) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  return 0;
}
