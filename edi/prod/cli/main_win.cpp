// x12-deidentify for Windows: de-identifies EDI X12 files from the command line; --help tells how.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "edi/platform/utf8_path.h"
#include "run_files.h"
#include "run_filter.h"

int main() {
  // The arguments from the wide command line, in the UTF-8 the program's paths are kept in:
  // the narrow argv goes through the ANSI code page and loses every name outside it. Each
  // converts as a path is shown: an unpaired surrogate, which UTF-8 cannot hold, as U+FFFD.
  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (wide == nullptr) {
    std::fprintf(stderr, "x12-deidentify: cannot read the command line (error %lu)\n", ::GetLastError());
    return 2;
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(edi::platform::ShownUtf8OfPath(wide[i]));
  ::LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Reports and errors as bytes, exactly as on other systems: no CR added before each line break.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  edi::cli::Settings settings;
  if (const std::optional<int> status = edi::cli::ParseArguments(argc, argv.data(), settings)) return *status;
  return settings.filter() ? edi::cli::RunFilter(settings.opt) : edi::cli::RunFiles(settings);
}
