// The de-identification pass from an in-memory source to an in-memory sink, over any bytes.
// The last four input bytes choose the options (a key among them), whether the source or the
// sink fails, where, and the source's chunk size. The copy is checked against the frame its
// input gives; under a key, against the copy of the run that counts too, which takes every
// segment through the editor; and the Safe Harbor profile's copy against the default one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "edi/deidentify/pass.h"
#include "fuzz_input.h"
#include "support/copy_frame.h"
#include "support/fixed_clock.h"
#include "support/memory_io.h"

namespace {

using edi::fuzz::Require;
using edi::platform::Error;
using edi::testkit::AfterSinkFailure;
using edi::testkit::AfterSourceFailure;

enum class Fault { kNone, kSource, kSink };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size - 4);
  const std::uint8_t* control = bytes + size - 4;
  static const edi::deidentify::Key key(std::array<unsigned char, edi::deidentify::kKeyBytes>{7, 1, 3});
  edi::deidentify::Options opt{(control[0] & 1) != 0, (control[0] & 2) != 0, false, false};
  if ((control[0] & 16) != 0) opt.key = &key;
  const Fault fault = (control[0] >> 2 & 3) == 1   ? Fault::kSource
                      : (control[0] >> 2 & 3) == 2 ? Fault::kSink
                                                   : Fault::kNone;
  const std::size_t position = std::size_t{control[1]} << 8 | control[2];
  const std::size_t chunk = edi::fuzz::ChunkOf(control[3]);

  static edi::testkit::FixedClock clock;
  static const edi::platform::ScopedClock held(clock);
  static const Error kReadError = Error::Make("read fuzz: failed");
  static const Error kWriteError = Error::Make("write fuzz: no space left");

  const edi::testkit::Frame frame = edi::testkit::FrameOf(input, opt);
  const std::size_t at = fault == Fault::kSource ? position % (input.size() + 1)
                         : fault == Fault::kSink ? position % (frame.bytes.size() + 1)
                                                 : std::string_view::npos;
  edi::testkit::MemorySource source(input, chunk, fault == Fault::kSource ? at : std::string_view::npos, kReadError);
  edi::testkit::StringSink sink(fault == Fault::kSink ? at : std::string::npos, kWriteError);
  const edi::deidentify::PassResult result = edi::deidentify::deidentify(source, sink, opt, nullptr);

  const edi::testkit::PassOutcome want = fault == Fault::kSink ? AfterSinkFailure(frame, at, kWriteError)
                                                               : AfterSourceFailure(input, frame, at, kReadError);
  Require(result.err.Is(want.err), "the pass ends with the scanner's, the source's or the sink's error, unchanged");
  Require(result.count == want.count, "the count is that of the segments finished before the end");
  Require(sink.str().size() == want.bytes, "everything written before the end reaches the sink");
  const std::string broken = edi::testkit::CopyFault(frame, sink.str(), /*leftAsItWas=*/true);
  Require(broken.empty(), broken);
  if (opt.key != nullptr && fault == Fault::kNone) {
    edi::deidentify::Options counts = opt;
    counts.CountKept = true;
    edi::testkit::MemorySource again(input, chunk);
    edi::testkit::StringSink edited;
    const edi::deidentify::PassResult r = edi::deidentify::deidentify(again, edited, counts, nullptr);
    Require(r.err.message() == result.err.message() && r.count == result.count,
            "under a key the run that counts ends as the walk");
    Require(edited.str() == sink.str(), "under a key the walk's copy is the editor's");
  }
  if ((control[0] & 32) != 0 && fault == Fault::kNone) {
    edi::deidentify::Options strict = opt;
    strict.profile = edi::deidentify::Profile::SafeHarbor;
    edi::testkit::MemorySource again(input, chunk);
    edi::testkit::StringSink edited;
    const edi::deidentify::PassResult r = edi::deidentify::deidentify(again, edited, strict, nullptr);
    Require(r.err.message() == result.err.message() && r.count == result.count,
            "the profile's run ends as the default rules' run");
    Require(edited.str().size() == sink.str().size(), "the profile's copy is as long as the default one");
    // Its structure is the input's: every byte below 127 that is no letter or digit (the
    // separators, the escapes, the line breaks) where it stood.
    for (std::size_t i = 0; i < edited.str().size(); ++i) {
      const char c = sink.str()[i];
      const bool structural = static_cast<unsigned char>(c) < 0x7F && edi::testkit::ClassOf(c) == 0;
      Require(!structural || edited.str()[i] == c, "the profile's copy keeps every separator in its place");
    }
  }
  if (!opt.DeText && !opt.DeNum) {
    Require(sink.str() == std::string_view(frame.bytes).substr(0, want.bytes),
            "with both flags clear the copy is the frame");
  }
  return 0;
}
