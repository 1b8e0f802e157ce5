// The X12 scanner over any bytes, read in chunks of any size and failing at any point. The
// last three input bytes choose the chunk size and the failure point.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edi/parser/x12.h"
#include "fuzz_input.h"
#include "support/copy_frame.h"
#include "support/memory_io.h"
#include "support/segment_model.h"

namespace {

using edi::fuzz::Require;
using edi::platform::Error;
using edi::testkit::Element;
using edi::testkit::Segment;

struct Scanned {
  std::vector<Segment> segments;
  Error err;
  edi::parser::Separators separators;
  std::string crlf;
};

Scanned ScanAll(std::string_view input, std::size_t chunk, std::size_t failAt, const Error& error) {
  edi::testkit::MemorySource source(input, chunk, failAt, error);
  edi::parser::X12 x12(source);
  Scanned s;
  while (x12.Scan()) {
    if (!x12.Filler()) s.segments.push_back(edi::testkit::SegmentOf(x12));
  }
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
  return a.Index == b.Index && a.Name == b.Name && a.Raw == b.Raw && SameElements(a.Elems, b.Elems);
}

bool IsLineSpace(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsUpper(c) || IsDigit(c) || (c >= 'a' && c <= 'z'); }

// What a reading of the header gives: its start after any byte-order mark, the separators
// found from the header's own element separator, and the line ending; or the error.
struct Header {
  Error err;
  std::size_t start = 0;
  char term = 0, elem = 0, comp = 0;
  std::string crlf;
};

Header Failed(const Error& err) {
  Header h;
  h.err = err;
  return h;
}

Header ReadHeader(std::string_view input) {
  Header h;
  if (input.starts_with("\xEF\xBB\xBF")) h.start = 3;
  const std::string_view head = input.substr(h.start, 512);
  if (head.size() < 125) return Failed(edi::parser::ErrNoX12Seps);
  if (!head.starts_with("ISA")) return Failed(edi::parser::ErrNoISA);
  h.elem = head[3];
  std::size_t seen = 0, at = 0;
  for (std::size_t i = 3; i < head.size() && seen < 16; ++i) {
    if (head[i] == h.elem && ++seen == 16) at = i;
  }
  if (seen < 16 || at + 2 >= head.size()) return Failed(edi::parser::ErrNoX12Seps);
  h.comp = head[at + 1];
  h.term = head[at + 2];
  if (IsAlnum(h.elem) || IsAlnum(h.comp) || IsAlnum(h.term) || h.elem == h.comp || h.elem == h.term ||
      h.comp == h.term) {
    return Failed(edi::parser::ErrNoX12Seps);
  }
  // Line space separates nothing but segments, and then only as a line break; and the header
  // holds no terminator before its component separator.
  if (IsLineSpace(h.elem) || IsLineSpace(h.comp) || h.term == ' ' || h.term == '\t' ||
      head.substr(0, at).find(h.term) != std::string_view::npos) {
    return Failed(edi::parser::ErrNoX12Seps);
  }
  // The line ending is the line space after the header, up to 4 bytes, which may reach past its 512.
  const std::string_view after = input.substr(h.start, 512 + 4).substr(at + 3);
  while (h.crlf.size() < 4 && h.crlf.size() < after.size() && IsLineSpace(after[h.crlf.size()])) {
    h.crlf.push_back(after[h.crlf.size()]);
  }
  return h;
}

bool IsSegmentID(std::string_view body, char elem, char comp) {
  const std::string_view id = body.substr(0, std::min(body.find(elem), body.find(comp)));
  return id.size() >= 2 && id.size() <= 3 && IsUpper(id[0]) &&
         std::all_of(id.begin(), id.end(), [](char c) { return IsUpper(c) || IsDigit(c); });
}

// Where a later interchange may start: the line space before the first ISA after the first
// header. That line space belongs to no segment, even where the line break is the terminator.
std::size_t LaterHeader(std::string_view input) {
  std::size_t at = input.find("ISA", std::min<std::size_t>(input.size(), 4));
  if (at == std::string_view::npos) return at;
  while (at > 0 && IsLineSpace(input[at - 1])) --at;
  return at;
}

// A whole read of an interchange against its bytes: the separators from its header, the line
// ending after it, and one segment per terminator holding the bytes before it without the line
// line space in front, plus a last one for what trails the last terminator unless that is only
// line space and end-of-file bytes; a piece that does not begin with a segment ID ends the
// read with an error.
void CheckWhole(std::string_view input, const Scanned& s) {
  const Header h = ReadHeader(input);
  if (!h.err.ok()) {
    Require(s.err.Is(h.err) && s.segments.empty(), "a header that cannot be read fails detection");
    return;
  }
  // An ISA after an IEA starts an interchange read by its own header: the model follows the
  // first interchange only, up to where another header may stand.
  const std::size_t later = LaterHeader(input);
  if (later == std::string_view::npos) {
    Require((s.separators == edi::parser::Separators{h.term, h.elem, h.comp}), "the separators are the header's own");
    Require(s.crlf == h.crlf, "the line ending is the line space after the header");
  }

  std::size_t k = 0;
  Error err;
  for (std::size_t pos = h.start; pos < input.size();) {
    const std::size_t stop = input.find(h.term, pos);
    const bool terminated = stop != std::string_view::npos;
    if (later < (terminated ? stop : input.size())) return;
    std::string_view body = input.substr(pos, (terminated ? stop : input.size()) - pos);
    pos = terminated ? stop + 1 : input.size();
    if (k > 0) {
      while (!body.empty() && IsLineSpace(body.front())) body.remove_prefix(1);
    }
    if (!terminated && std::all_of(body.begin(), body.end(), [](char c) { return IsLineSpace(c) || c == '\x1A'; })) {
      break;
    }
    if (!body.empty() && !IsSegmentID(body, h.elem, h.comp)) {
      err = edi::parser::ErrNoSegmentID;
      break;
    }
    Require(k < s.segments.size(), "every terminated piece and a last piece with content is a segment");
    const Segment& segm = s.segments[k];
    Require(segm.Index == static_cast<std::int64_t>(k + 1), "segments are numbered from 1");
    Require(segm.Raw == body, "a segment's bytes are its piece's without terminator and leading line space");
    Require(SameElements(segm.Elems, edi::testkit::extract(body, h.elem, h.comp, 0, k == 0)),
            "a segment's elements are its bytes split, the header, and only it, by the header rule");
    ++k;
  }
  Require(k == s.segments.size(), "nothing is handed out beyond the pieces");
  Require(s.err.Is(err), "a whole read ends without an error, or at a piece without a segment ID");
}

// The limit on a segment's bytes, with a small limit standing in for the scanner's 4 MiB: each
// read stops at the delimiter, or reports the limit passed before reading past it.
void CheckLimit(std::string_view input, char delim, std::size_t max) {
  edi::testkit::MemorySource source(input, 7);
  edi::platform::BufferedReader reader(source);
  std::string piece;
  for (std::size_t pos = 0; pos < input.size();) {
    const std::size_t stop = input.find(delim, pos);
    const std::size_t before = (stop == std::string_view::npos ? input.size() : stop) - pos;
    const auto read = reader.ReadUntil(delim, piece, max);
    if (before > max) {
      Require(read.stop == edi::platform::BufferedReader::Stop::kTooLong, "a piece past the limit stops the read");
      Require(source.offered() <= pos + max + 1 + edi::platform::BufferedReader::kDefaultSize,
              "the reader does not read far past the limit");
      return;
    }
    Require(piece == input.substr(pos, before + (stop == std::string_view::npos ? 0 : 1)),
            "a piece within the limit is read whole");
    pos += piece.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size - 3);
  const std::uint8_t* control = bytes + size - 3;
  const std::size_t chunk = edi::fuzz::ChunkOf(control[0]);
  const bool fails = (control[1] & 0x80) != 0;
  const std::size_t failAt =
      fails ? (std::size_t{control[1] & 0x7fu} << 8 | control[2]) % (input.size() + 1) : std::string_view::npos;

  static const Error kReadError = Error::Make("read fuzz: failed");
  const Scanned whole = ScanAll(input, std::size_t{1} << 20, std::string_view::npos, kReadError);
  CheckWhole(input, whole);

  CheckLimit(input, input.empty() ? '~' : input.back(), control[2]);

  // In chunks and with a failure: the same segments up to the failure, then the source's error,
  // unless the failure comes while detection reads the first 515 bytes (a failure to detect),
  // detection fails on the bytes before the failure, or the whole read's error came first.
  if (LaterHeader(input) != std::string_view::npos) return 0;
  const Scanned part = ScanAll(input, chunk, failAt, kReadError);
  std::size_t want = whole.segments.size();
  Error err = whole.err;
  if (failAt < input.size()) {
    const Header cut = ReadHeader(input.substr(0, failAt));
    const std::size_t read = edi::testkit::TerminatorsBefore(input, failAt, whole.separators.terminator);
    if (failAt < edi::testkit::kDetectionPeek) {
      want = 0;
      err = edi::parser::ErrNoX12Seps;
    } else if (!cut.err.ok()) {
      want = 0;
      err = cut.err;
    } else if (read <= whole.segments.size()) {
      want = read;
      err = kReadError;
    }
  }
  Require(part.err.Is(err), "reading in chunks ends with the whole read's error, or the source's unchanged");
  Require(part.segments.size() == want, "each segment whose terminator was read is handed out, no more");
  for (std::size_t k = 0; k < want; ++k) {
    Require(SameSegment(part.segments[k], whole.segments[k]), "reading in chunks gives the same segments");
  }
  return 0;
}
