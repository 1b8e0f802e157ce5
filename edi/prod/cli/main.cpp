// x12-deidentify: de-identifies EDI X12 files from the command line; --help tells how.
#include <csignal>

#include "arguments.h"
#include "run_files.h"
#include "run_filter.h"

int main(int argc, char** argv) {
  edi::cli::Settings settings;
  if (const std::optional<int> status = edi::cli::ParseArguments(argc, argv, settings)) return *status;
  // A reader that went away is a write error to report, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  return settings.filter() ? edi::cli::RunFilter(settings.opt) : edi::cli::RunFiles(settings);
}
