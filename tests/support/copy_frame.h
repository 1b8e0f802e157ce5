#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edi/deidentify/pass.h"
#include "edi/parser/x12.h"
#include "edi/platform/buffered_writer.h"
#include "kept_values.h"
#include "support/memory_io.h"
#include "support/segment_model.h"
#include "value_rule.h"

// What a de-identified copy must look like, derived from the scanner's reading of its input,
// and the check of a copy against it. Free of any test framework, so fuzz targets use it too.
namespace edi::testkit {

// 1 for A-Z, 2 for a-z, 3 for 0-9, 0 for every other byte.
inline int ClassOf(char c) {
  if (c >= 'A' && c <= 'Z') return 1;
  if (c >= 'a' && c <= 'z') return 2;
  if (c >= '0' && c <= '9') return 3;
  return 0;
}

// The value rule, written apart from the code it checks: a value of a segment that is not
// exempt stays when it is 3 bytes or fewer, date-shaped, or of a kind that is switched off.
inline bool KeptByTheRules(std::string_view v, const deidentify::Options& opt) {
  if (v.size() <= 3) return true;
  if ((v.size() == 8 || v.size() == 17) && (v.substr(0, 2) == "19" || v.substr(0, 2) == "20")) return true;
  return deidentify::Numeric(v) ? !opt.DeNum : !opt.DeText;
}

// Replaced values with this many letters and digits come out equal to their input only by a
// chance below one in 10^8: such a value unchanged is a leak, not luck.
constexpr std::size_t kSurelyChanged = 8;

// The copy with every value as the input holds it: the input itself, piece by piece as the
// scanner reads it, up to where the scan ends; and where its values stand.
struct Frame {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> exact;    // [begin, end) of what the rules keep
  std::vector<std::pair<std::size_t, std::size_t>> changed;  // values that must not come out unchanged
  std::vector<std::string> ids;                              // of the segments written
  std::vector<std::size_t> ends;                             // bytes up to each written terminator
  // After each piece the scanner handed out, segment or not: the bytes and the count.
  std::vector<std::pair<std::size_t, std::int64_t>> scanned;
  // For each of them, the bytes of input the scanner must have read to hand it out.
  std::vector<std::size_t> readyAt;
  char term = '~';           // the segment terminator
  platform::Error err;       // the scanner's
  bool errAtHeader = false;  // err is that of a later header's checks
};

// What detection reads at once after an IEA, for an ISA that may follow: line space (more of
// it is handed out first, and detection reads again), a header of up to 512 bytes and its line
// ending.
constexpr std::size_t kLaterDetectionPeek = 64 + 512 + 4;

inline Frame FrameOf(std::string_view input, const deidentify::Options& opt = {true, true, true, true}) {
  MemorySource source(input);
  parser::X12 x12(source);
  // Whether a kept segment's values fit their elements is the pass's own check, held against
  // hand-made cases by its tests: the frame holds the walk and the scanner's path to it.
  deidentify::KeptValues kept;
  Frame f;
  std::size_t afterTrailer = std::string_view::npos;  // the end of the last IEA, while an ISA may follow
  const auto peekedAfterTrailer = [&] { return std::min(afterTrailer + kLaterDetectionPeek, input.size()); };
  while (x12.Scan()) {
    const auto [term, elem, comp] = x12.Separators();
    f.term = term;
    // The byte-order mark goes out with the first header, and only once that passes its checks.
    const std::size_t markAt = f.bytes.size();
    if (x12.Index() == 1 && x12.AtHeader()) f.bytes.append(x12.Bom());
    const std::size_t pieceAt = f.bytes.size();
    f.bytes.append(x12.Piece());
    if (!x12.Raw().empty()) {
      const Segment s = SegmentOf(x12);
      if (deidentify::KeptValues::Kept(s.Name)) {
        if (!kept.Check(x12.Raw(), x12.Separators(), x12.AtHeader()).ok()) {
          f.bytes.resize(markAt);  // the pass fails there, with nothing of it written
          f.err = parser::ErrSegmentOverrun;
          f.errAtHeader = x12.AtHeader();
          return f;
        }
        kept.Enter(x12.Raw(), x12.Separators());
      }
      const std::size_t begin = pieceAt + static_cast<std::size_t>(x12.Raw().data() - x12.Piece().data());
      const bool exempt = deidentify::donttouch(s.Name);
      // The elements joined by the separators between them are the segment's bytes.
      std::size_t at = begin + s.Name.size();
      for (std::size_t i = 1; i < s.Elems.size() && !exempt; ++i) {
        const std::string& v = s.Elems[i].Text;
        const std::pair<std::size_t, std::size_t> value{at + 1, at + 1 + v.size()};
        at = value.second;
        if (KeptByTheRules(v, opt)) {
          f.exact.push_back(value);
        } else if (static_cast<std::size_t>(
                       std::count_if(v.begin(), v.end(), [](char c) { return ClassOf(c) != 0; })) >= kSurelyChanged) {
          f.changed.push_back(value);
        }
      }
      f.exact.emplace_back(begin, exempt ? begin + x12.Raw().size() : begin + s.Name.size());
      f.ids.push_back(s.Name);
      f.ends.push_back(f.bytes.size());
    }
    f.scanned.emplace_back(f.bytes.size(), static_cast<std::int64_t>(f.ids.size()));
    // A terminated piece is handed out once its terminator is read, line space at the end of
    // the input at its end; a later header and the line space before it once detection has
    // read what it peeks at.
    const bool terminated =
        !x12.Filler() && x12.Piece().size() > x12.Raw().size() + (x12.Raw().data() - x12.Piece().data());
    std::size_t ready = terminated ? f.bytes.size() : input.size();
    if (afterTrailer != std::string_view::npos && (x12.Filler() || x12.AtHeader())) {
      ready = std::max(f.bytes.size(), peekedAfterTrailer());
    }
    f.readyAt.push_back(ready);
    // Line space after an IEA is handed out before the header that may follow, which detection
    // then peeks at again from its end; so is an empty segment.
    if (x12.Filler() || x12.Raw().empty()) {
      if (afterTrailer != std::string_view::npos) afterTrailer = f.bytes.size();
    } else {
      afterTrailer = x12.Raw().starts_with("IEA") ? f.bytes.size() : std::string_view::npos;
    }
  }
  f.err = x12.Err();
  return f;
}

// Empty when copy is the start of a de-identified copy of the frame (all of it when its size
// is the frame's): every byte that is not a letter or digit in place, every letter and digit
// within its class, what the rules keep exact, and (unless leftAsItWas allows it) no long
// replaced value left as it was. Else the first difference. A fuzzer allows it: with the
// clock held it can learn the replacement a value will get and write that value in.
inline std::string CopyFault(const Frame& f, std::string_view copy, bool leftAsItWas = false) {
  if (copy.size() > f.bytes.size()) {
    return "the copy has " + std::to_string(copy.size()) + " bytes, the frame " + std::to_string(f.bytes.size());
  }
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const int cls = ClassOf(f.bytes[i]);
    if (cls == 0 ? copy[i] != f.bytes[i] : ClassOf(copy[i]) != cls) {
      return "byte " + std::to_string(i) + " is '" + copy[i] + "' where the frame has '" + f.bytes[i] + "'";
    }
  }
  for (const auto& [begin, end] : f.exact) {
    if (begin >= copy.size()) continue;
    const std::size_t n = std::min(end, copy.size()) - begin;
    if (copy.substr(begin, n) != std::string_view(f.bytes).substr(begin, n)) {
      return "the kept bytes from " + std::to_string(begin) + " differ";
    }
  }
  for (const auto& [begin, end] : f.changed) {
    if (leftAsItWas || end > copy.size()) continue;
    if (copy.substr(begin, end - begin) == std::string_view(f.bytes).substr(begin, end - begin)) {
      return "the value from " + std::to_string(begin) + " was left as it was";
    }
  }
  return {};
}

// What the pass gives over an input whose frame is f: the bytes of the copy that reach the
// sink, the count and the error.
struct PassOutcome {
  std::size_t bytes = 0;
  std::int64_t count = 0;
  platform::Error err;
};

// The terminators among the first end bytes of input: the ends of the segments read in full
// there. A byte-order mark is no segment's, even when the terminator is one of its bytes.
inline std::size_t TerminatorsBefore(std::string_view input, std::size_t end, char term) {
  const std::size_t from = std::min(input.starts_with("\xEF\xBB\xBF") ? std::size_t{3} : 0, end);
  return static_cast<std::size_t>(std::count(input.begin() + from, input.begin() + end, term));
}

// What detection reads at once: a byte-order mark, a header of up to 512 bytes and the
// 4 bytes of line ending after it.
constexpr std::size_t kDetectionPeek = 3 + 512 + 4;

// With a source that fails after failAt bytes: ErrNoX12Seps if it fails within what
// detection reads, or the detection error; else the segments whose terminators were read,
// written and flushed, and the source's error, unless the scan ended at a bad segment first.
inline PassOutcome AfterSourceFailure(std::string_view input, const Frame& f, std::size_t failAt,
                                      const platform::Error& readError);

// With a sink that takes budget bytes and then fails: the writer hands over full 4096-byte
// buffers and the rest at the end, so the first hand-over to fail is the one that goes past
// the budget. If that is a full buffer, the write of the byte after it caused it, and the
// count is that of the segments whose terminators lie within it; if it is the final flush,
// every segment was finished, and an error of the scanner outranks the flush's. The sink
// holds exactly the budget.
inline PassOutcome AfterSinkFailure(const Frame& f, std::size_t budget, const platform::Error& writeError) {
  const auto all = static_cast<std::int64_t>(f.ids.size());
  if (budget >= f.bytes.size()) return {f.bytes.size(), all, f.err};
  constexpr std::size_t kBuffer = platform::BufferedWriter::kDefaultSize;
  const std::size_t handedOver = (budget / kBuffer + 1) * kBuffer;
  if (handedOver >= f.bytes.size()) return {budget, all, f.err.ok() ? writeError : f.err};
  const auto done = std::count_if(f.ends.begin(), f.ends.end(), [&](std::size_t end) { return end <= handedOver; });
  return {budget, static_cast<std::int64_t>(done), writeError};
}

inline PassOutcome AfterSourceFailure(std::string_view input, const Frame& f, std::size_t failAt,
                                      const platform::Error& readError) {
  if (failAt >= input.size()) return {f.bytes.size(), static_cast<std::int64_t>(f.ids.size()), f.err};
  if (failAt < kDetectionPeek) return {0, 0, parser::ErrNoX12Seps};
  const Frame cut = FrameOf(input.substr(0, failAt));
  if (cut.scanned.empty() && !cut.err.ok()) return {0, 0, cut.err};
  const auto ready = std::find_if(f.readyAt.begin(), f.readyAt.end(), [&](std::size_t at) { return at > failAt; });
  const auto handedOut = static_cast<std::size_t>(ready - f.readyAt.begin());
  if (handedOut == f.scanned.size() && !f.err.ok()) {
    // The scan ended at a bad segment, or a bad later header, read in full before the failure.
    const std::size_t last = f.scanned.empty() ? 0 : f.scanned.back().first;
    const std::size_t term = input.find(f.term, last);
    // A later header is read in full only once detection has peeked at what follows it.
    const std::size_t peeked = std::min(last + kLaterDetectionPeek, input.size());
    const std::size_t termRead = term == std::string_view::npos ? input.size() : term + 1;
    const std::size_t badRead = f.err.Is(parser::ErrNoX12Seps) ? peeked
                                : f.errAtHeader                ? std::max(termRead, peeked)
                                                               : termRead;
    if (badRead <= failAt) return {f.bytes.size(), static_cast<std::int64_t>(f.ids.size()), f.err};
  }
  if (handedOut == 0) return {0, 0, readError};
  return {f.scanned[handedOut - 1].first, f.scanned[handedOut - 1].second, readError};
}

}  // namespace edi::testkit
