#include "run_filter.h"

#include "edi/deidentify/pass.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/std_stream.h"
#include "report.h"
#include "runner.h"

namespace edi::cli {

using platform::PrintError;
using platform::StdStream;

namespace {

// The size Write reads and writes files in: smaller buffers cost a visible share in system calls.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

int RunFilter(const deidentify::Options& opt) {
  StdStream in(StdStream::Which::kInput, "-");
  StdStream out(StdStream::Which::kOutput, "-");
  platform::BufferedReader reader(in, kBufferBytes);
  platform::BufferedWriter writer(out, kBufferBytes);

  // The pass runs as the one task of a run, so that an interrupt reaches it as it reaches files.
  const auto work = [&](std::size_t, deidentify::CancelChannel& stopper) {
    const deidentify::PassResult result = deidentify::deidentify(reader, writer, opt, &stopper);
    return deidentify::WriteResult{{}, result.count, result.err, {}, result.end.Note()};
  };
  bool failed = false;
  const auto report = [&](std::size_t, const deidentify::WriteResult& result) {
    failed = !result.err.ok();
    if (failed) PrintError(ErrorLine("-", result.err));
    if (!failed && !result.incomplete.empty()) PrintError("-: note: " + result.incomplete);
  };
  const bool interrupted = RunInOrder(1, 1, work, report, [] {});
  return ExitStatus(interrupted, failed);
}

}  // namespace edi::cli
