#include "run_files.h"

#include <string>
#include <string_view>
#include <vector>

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

namespace {

// The folder part of a path as given: what comes before its last separator.
std::string_view FolderPart(std::string_view path) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "\\/:";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  const std::size_t cut = path.find_last_of(kSeparators);
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Whether the copies of a and b go into one folder.
bool SameFolder(const Input& a, const Input& b) {
  if (!a.dirOut.empty() || !b.dirOut.empty()) return a.dirOut == b.dirOut && a.below == b.below;
  return FolderPart(a.path) == FolderPart(b.path);
}

// The first input of each run of inputs whose copies go into one folder.
std::vector<std::size_t> FolderRuns(const std::vector<Input>& inputs) {
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    if (k == 0 || !SameFolder(inputs[k], inputs[k - 1])) starts.push_back(k);
  }
  return starts;
}

}  // namespace

int RunFiles(const Settings& settings) {
  const bool shown = !settings.quiet && PrepareErrorTerminal();
  const std::vector<Input> inputs = ListInputs(settings.paths, settings.recursive, settings.outDir, shown);
  std::uintmax_t bytes = 0;
  for (const Input& input : inputs) bytes += input.bytes;
  ProgressLine progress(shown, inputs.size(), bytes);

  // Each result's line on standard output, made by the thread that ran it, so that a run of
  // small files does not leave the formatting of most lines to the end. Each is written by
  // its own task before its result is handed over, and read only after that.
  std::vector<std::string> lines(inputs.size());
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
    if (settings.json) {
      lines[task] = JsonLine(input.path, result, settings.opt.key != nullptr) + "\n";
    } else if (result.err.ok()) {
      lines[task] = TextLine(result) + "\n";
    }
    return result;
  };
  StdStream out(StdStream::Which::kOutput, "standard output");
  std::size_t reported = 0;
  bool failed = false;
  bool reportsLost = false;
  // The lines of the results that came in together, written at once. Each line reaches a
  // reader down a pipe as it comes, not when a buffer fills: not through the C library's
  // stdout, which on Windows was seen to take a pipe whose reader went away for a success.
  // Reports that cannot be written fail the run, even when every copy is made.
  std::string ready;
  const auto writeLines = [&] {
    if (!ready.empty() && !reportsLost) {
      if (const platform::Error err = out.WriteText(ready); !err.ok()) {
        reportsLost = failed = true;
        PrintError("x12-deidentify: " + Quoted(err.message()));
      }
    }
    ready.clear();
  };
  // A note or an error on standard error comes after the lines before it.
  const auto printError = [&](const std::string& text) {
    writeLines();
    PrintError(text);
  };
  const auto report = [&](std::size_t task, const deidentify::WriteResult& result) {
    ++reported;
    progress.Clear();
    const std::string& input = inputs[task].path;
    ready.append(lines[task]);
    std::string().swap(lines[task]);
    if (!settings.json && result.err.ok() && result.review.PersonKept()) {
      printError(Quoted(result.fileOut) + ": " + deidentify::KeptNote(result.review));
    }
    // A cut input is copied as far as it goes, which is no failure, but never without a word.
    if (!settings.json && result.err.ok() && !result.incomplete.empty()) {
      printError(Quoted(result.fileOut) + ": note: " + result.incomplete);
    }
    if (!result.err.ok()) {
      failed = true;
      printError(ErrorLine(input, result.err));
    }
  };
  const auto tick = [&] {
    writeLines();
    progress.Draw();
  };
  const bool interrupted = RunInOrder(inputs.size(), settings.jobs, work, report, tick, FolderRuns(inputs));
  writeLines();
  progress.Clear();

  if (interrupted && reported < inputs.size()) {
    PrintError("x12-deidentify: interrupted; " + std::to_string(inputs.size() - reported) + " of " +
               std::to_string(inputs.size()) + " files not started");
  }
  return ExitStatus(interrupted, failed);
}

}  // namespace edi::cli
