// The X12 scanner over any bytes, read in chunks of any size and failing at any point. The
// last three input bytes choose the chunk size and the failure point.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "edi/pkg/parser/x12.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/memory_io.h"

namespace {

using edi::fuzz::Require;
using edi::parser::Element;
using edi::parser::Segment;
using edi::platform::Error;

struct Scanned {
  std::vector<std::shared_ptr<const Segment>> segments;
  Error err;
  std::tuple<char, char, char> separators;
  std::string crlf;
};

Scanned ScanAll(std::string_view input, std::size_t chunk, std::size_t failAt, const Error& error) {
  edi::testkit::MemorySource source(input, chunk, failAt, error);
  edi::parser::X12 x12(source);
  Scanned s;
  while (x12.Scan()) s.segments.push_back(x12.Segment());
  s.err = x12.Err();
  s.separators = x12.Separators();
  s.crlf = x12.Crlf();
  return s;
}

bool SameElements(const std::vector<Element>& a, const std::vector<Element>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Element& x, const Element& y) {
    return x.Name == y.Name && x.Text == y.Text && x.Sub == y.Sub && x.SubIndex == y.SubIndex;
  });
}

bool SameSegment(const Segment& a, const Segment& b) {
  return a.Index == b.Index && a.Name == b.Name && a.Text == b.Text && a.Raw == b.Raw &&
         SameElements(a.Elems, b.Elems);
}

bool IsLineSpace(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// A whole read of an interchange against its bytes: the separators at 105, 3 and 104, the run
// between the header and GS, and one segment per terminator holding the bytes before it
// without the run and line space in front, plus a last one for what trails the last
// terminator unless that is only line space.
void CheckWhole(std::string_view input, const Scanned& s) {
  if (input.size() < 125) {
    Require(s.err.Is(edi::parser::ErrNoX12Seps) && s.segments.empty(), "a short input fails detection");
    return;
  }
  if (!input.starts_with("ISA")) {
    Require(s.err.Is(edi::parser::ErrNoISA) && s.segments.empty(), "an input without ISA fails detection");
    return;
  }
  Require(s.err.ok(), "a whole read ends without an error");
  const char term = input[105], elem = input[3], comp = input[104];
  Require(s.separators == std::make_tuple(term, elem, comp), "the separators stand at 105, 3 and 104");
  std::string crlf;
  for (std::size_t p = 106; p < 110 && !(input[p] == 'G' && input[p + 1] == 'S'); ++p) crlf.push_back(input[p]);
  Require(s.crlf == crlf, "the line-break run is what stands between the header and GS");

  std::size_t k = 0;
  for (std::size_t pos = 0; pos < input.size();) {
    const std::size_t stop = input.find(term, pos);
    const bool terminated = stop != std::string_view::npos;
    std::string_view body = input.substr(pos, (terminated ? stop : input.size()) - pos);
    pos = terminated ? stop + 1 : input.size();
    if (k > 0) {
      if (body.starts_with(crlf)) body.remove_prefix(crlf.size());
      while (!body.empty() && IsLineSpace(body.front())) body.remove_prefix(1);
    }
    if (!terminated && body.empty()) break;
    Require(k < s.segments.size(), "every terminated piece and a last piece with content is a segment");
    const Segment& segm = *s.segments[k];
    Require(segm.Index == static_cast<std::int64_t>(k + 1), "segments are numbered from 1");
    Require(segm.Raw == body, "a segment's bytes are its piece's without terminator and leading line space");
    Require(SameElements(segm.Elems, edi::parser::extract(body, elem, comp, 0, k == 0)),
            "a segment's elements are its bytes split, the header by the header rule");
    Require(segm.Name == segm.Text && segm.Name == (segm.Elems.empty() ? "" : segm.Elems.front().Text),
            "Name and Text are the segment ID");
    ++k;
  }
  Require(k == s.segments.size(), "nothing is handed out beyond the pieces");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size - 3);
  const std::uint8_t* control = bytes + size - 3;
  const std::size_t chunk = edi::fuzz::ChunkOf(control[0]);
  const bool fails = (control[1] & 0x80) != 0;
  const std::size_t failAt = fails ? (std::size_t{control[1] & 0x7fu} << 8 | control[2]) % (input.size() + 1)
                                   : std::string_view::npos;

  static const Error kReadError = Error::Make("read fuzz: failed");
  const Scanned whole = ScanAll(input, std::size_t{1} << 20, std::string_view::npos, kReadError);
  CheckWhole(input, whole);

  // In chunks and with a failure: the same segments up to the failure, then the source's error.
  const Scanned part = ScanAll(input, chunk, failAt, kReadError);
  std::size_t want = whole.segments.size();
  Error err = whole.err;
  if (failAt < input.size() && failAt < 125) {
    want = 0;
    err = edi::parser::ErrNoX12Seps;  // the header's bytes cannot be had, whatever they hold
  } else if (failAt < input.size() && whole.err.ok()) {
    want = static_cast<std::size_t>(std::count(input.begin(), input.begin() + failAt, std::get<0>(whole.separators)));
    err = kReadError;
  }
  Require(part.err.Is(err), "reading in chunks ends with the whole read's error, or the source's unchanged");
  Require(part.segments.size() == want, "each segment whose terminator was read is handed out, no more");
  for (std::size_t k = 0; k < want; ++k) {
    Require(SameSegment(*part.segments[k], *whole.segments[k]), "reading in chunks gives the same segments");
  }
  return 0;
}
