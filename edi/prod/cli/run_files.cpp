#include "run_files.h"

#include <string>

#include "edi/platform/std_stream.h"
#include "inputs.h"
#include "progress_line.h"
#include "quote.h"
#include "report.h"
#include "runner.h"
#include "terminal.h"

namespace edi::cli {

using platform::PrintError;
using platform::StdStream;

int RunFiles(const Settings& settings) {
  const std::vector<Input> inputs = ListInputs(settings.paths, settings.recursive, settings.outDir);
  std::uintmax_t bytes = 0;
  for (const Input& input : inputs) bytes += input.bytes;
  ProgressLine progress(!settings.quiet && PrepareErrorTerminal(), inputs.size(), bytes);

  const auto work = [&](std::size_t task, deidentify::CancelChannel& stopper) {
    const Input& input = inputs[task];
    deidentify::WriteResult result{{}, 0, input.err};
    std::uintmax_t readBytes = 0;
    const auto onRead = [&](std::size_t block) {
      readBytes += block;
      progress.Read(block);
    };
    if (input.err.ok())
      result = deidentify::WriteInto(input.path, settings.opt, &stopper, input.dirOut, input.below, onRead);
    progress.FileDone(input.bytes > readBytes ? input.bytes - readBytes : 0);
    return result;
  };
  StdStream out(StdStream::Which::kOutput, "standard output");
  std::size_t reported = 0;
  bool failed = false;
  bool reportsLost = false;
  const auto report = [&](std::size_t task, const deidentify::WriteResult& result) {
    ++reported;
    progress.Clear();
    const std::string& input = inputs[task].path;
    const std::string line = settings.json     ? JsonLine(input, result, settings.opt.key != nullptr)
                             : result.err.ok() ? TextLine(result)
                                               : "";
    // Each line reaches a reader down a pipe as it comes, not when a buffer fills. Not through
    // the C library's stdout: on Windows it was seen to take a pipe whose reader went away for
    // a success. Reports that cannot be written fail the run, even when every copy is made.
    if (!line.empty() && !reportsLost) {
      if (const platform::Error err = out.WriteText(line + "\n"); !err.ok()) {
        reportsLost = failed = true;
        PrintError("x12-deidentify: " + Quoted(err.message()));
      }
    }
    if (!settings.json && result.err.ok() && result.review.PersonKept()) {
      PrintError(Quoted(result.fileOut) + ": " + deidentify::KeptNote(result.review));
    }
    // A cut input is copied as far as it goes, which is no failure, but never without a word.
    if (!settings.json && result.err.ok() && !result.incomplete.empty()) {
      PrintError(Quoted(result.fileOut) + ": note: " + result.incomplete);
    }
    if (!result.err.ok()) {
      failed = true;
      PrintError(ErrorLine(input, result.err));
    }
  };
  const bool interrupted = RunInOrder(inputs.size(), settings.jobs, work, report, [&] { progress.Draw(); });
  progress.Clear();

  if (interrupted && reported < inputs.size()) {
    PrintError("x12-deidentify: interrupted; " + std::to_string(inputs.size() - reported) + " of " +
               std::to_string(inputs.size()) + " files not started");
  }
  return ExitStatus(interrupted, failed);
}

}  // namespace edi::cli
