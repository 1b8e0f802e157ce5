#include "edi/parser/x12.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "segment_id.h"

namespace edi::parser {

const Error ErrNoX12Seps = Error::Make("parser: failed detect EDI X12 separators, file is too short");
const Error ErrNoISA = Error::Make("parser: file does not start with ISA");
const Error ErrNoSegmentID = Error::Make("parser: a segment does not begin with a segment ID");
const Error ErrSegmentTooLong = Error::Make("parser: a segment is longer than 4 MiB");
const Error ErrSegmentOverrun = Error::Make("parser: a kept segment holds more than its definition allows");

Error SegmentError(const Error& kind, std::int64_t number, std::string_view id, std::uint64_t byte,
                   std::string_view what) {
  return kind.WithMessage("parser: segment " + std::to_string(number) + " (" + std::string(id) + ") at byte offset " +
                              std::to_string(byte) + (what.starts_with(':') ? "" : " ") + std::string(what),
                          {byte, number});
}

namespace {

constexpr std::size_t kHeaderBytes = 125;
// The widest header read, its terminator included: far wider than real ones (103 to 122
// bytes). The README gives the same figure.
constexpr std::size_t kHeaderPeek = 512;
// The most bytes the line ending after a header holds.
constexpr std::size_t kLineEndingPeek = 4;
// The line space that detection after an IEA looks through at once for an ISA; more is handed
// out first, and detection looks again after it, so that any amount of it may stand before a
// later header. Test models of the scanner know this figure.
constexpr std::size_t kLineSpaceBeforeHeader = 64;
static_assert(kLineSpaceBeforeHeader + kHeaderPeek + kLineEndingPeek == 580, "test models know what detection reads");
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Old DOS tools end a file with this byte.
constexpr char kEndOfFile = '\x1A';

bool Is(char c, std::uint8_t kinds) { return (kKinds[static_cast<unsigned char>(c)] & kinds) != 0; }
bool IsLineSpace(char c) { return Is(c, kLineSpace); }
bool IsAlnum(char c) { return Is(c, kUpper | kDigit | kLower); }

std::string_view TrimLineSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsLineSpace(s[i])) ++i;
  return s.substr(i);
}

// What may trail the last terminator of a file without being a segment.
bool IsTrailer(std::string_view s) {
  for (const char c : s) {
    if (!IsLineSpace(c) && c != kEndOfFile) return false;
  }
  return true;
}

}  // namespace

X12::X12(platform::ByteSource& source) {
  // A reader's buffer is never smaller than the 4096 bytes the scanner wants.
  auto* buffered = dynamic_cast<platform::BufferedReader*>(&source);
  if (buffered == nullptr) {
    ownReader_ = std::make_unique<platform::BufferedReader>(source);
    buffered = ownReader_.get();
  }
  reader = buffered;
  kinds_ = kKinds;
}

Error X12::detect() {
  const auto peek = reader->Peek(kBom.size() + kHeaderPeek + kLineEndingPeek);
  // Separators and line breaks read from part of the header would cut the rest wrongly, so
  // a failure while it is gathered is a failure to detect, as for a file that is too short;
  // a cancel while it waits for the header is a cancel.
  if (!peek.error.ok()) return reader->Cancelled() ? peek.error : ErrNoX12Seps;
  std::string_view head(peek.bytes.data(), peek.bytes.size());
  const bool bom = head.starts_with(kBom);
  if (bom) head.remove_prefix(kBom.size());
  head = head.substr(0, kHeaderPeek + kLineEndingPeek);
  if (head.size() < kHeaderBytes) return ErrNoX12Seps;
  if (!head.starts_with("ISA")) return ErrNoISA;
  if (Error e = DetectSeparators(head); !e.ok()) return e;
  headerNext_ = true;
  if (bom) {
    // The mark is not part of the header segment: it is taken here and written back by the pass.
    char skipped[kBom.size()];
    consumed_ = reader->Read(skipped).bytes;
    bom_ = kBom;
  }
  return {};
}

Error X12::DetectNext() {
  constexpr std::size_t kPeek = kLineSpaceBeforeHeader + kHeaderPeek + kLineEndingPeek;
  const auto peek = reader->Peek(kPeek);
  std::string_view ahead(peek.bytes.data(), peek.bytes.size());
  const bool wholeRest = peek.error.ok() && ahead.size() < kPeek;
  // Line space that is no terminator: a terminator in it ends an empty segment, read as such.
  const auto isSpace = [this](char c) { return IsLineSpace(c) && c != seps_.terminator; };
  const auto space = static_cast<std::size_t>(std::find_if_not(ahead.begin(), ahead.end(), isSpace) - ahead.begin());
  ahead.remove_prefix(space);
  // A header may follow the line space where an ISA stands after it, or where the peek ends
  // before the bytes that would tell.
  constexpr std::string_view kIsa = "ISA";
  const bool mayBeHeader =
      ahead.size() >= kIsa.size() ? ahead.starts_with(kIsa) : !wholeRest && kIsa.starts_with(ahead);
  if (!mayBeHeader) return {};
  // Unlike the first header's, a failure here is the source's, after a whole interchange.
  if (!peek.error.ok()) return peek.error;
  if (space > kLineSpaceBeforeHeader) {
    // More than a whole header could be read after: the line space goes out on its own, and
    // detection looks again where it ends, however much of it comes.
    leadBeforeHeader_ = space;
    return {};
  }
  ahead = ahead.substr(0, kHeaderPeek + kLineEndingPeek);
  if (ahead.size() < kHeaderBytes) return ErrNoX12Seps;
  if (Error e = DetectSeparators(ahead); !e.ok()) return e;
  headerNext_ = true;
  leadBeforeHeader_ = space;
  return {};
}

Error X12::DetectSeparators(std::string_view head) {
  const std::string_view header = head.substr(0, kHeaderPeek);
  const char elem = header[3];
  std::size_t at = 3;
  for (int seen = 1; seen < 16; ++seen) {
    at = header.find(elem, at + 1);
    if (at == std::string_view::npos) {
      return ErrNoX12Seps.WithMessage(
          "parser: failed detect EDI X12 separators, the ISA header has fewer than 16 element separators in its "
          "first 512 bytes");
    }
  }
  // After the sixteenth separator: ISA16, which is the component separator, then the terminator.
  if (at + 2 >= header.size()) {
    return ErrNoX12Seps.WithMessage(
        "parser: failed detect EDI X12 separators, the ISA header has no terminator within its first 512 bytes");
  }
  const char sub = head[at + 1];
  const char term = head[at + 2];
  // Line space splits names and addresses wherever a space stands; only a line break may end
  // segments.
  if (IsLineSpace(elem) || IsLineSpace(sub) || term == ' ' || term == '\t') {
    return ErrNoX12Seps.WithMessage(
        "parser: failed detect EDI X12 separators, the ISA header's separators are line space, which only a "
        "terminator of CR or LF may be");
  }
  if (IsAlnum(elem) || IsAlnum(sub) || IsAlnum(term) || elem == sub || elem == term || sub == term) {
    return ErrNoX12Seps.WithMessage(
        "parser: failed detect EDI X12 separators, the ISA header's separators are letters, digits or the same byte");
  }
  // The header is cut at its first terminator, so a terminator among its elements would end it
  // early and leave the rest of it to be read as segments of their own.
  if (header.substr(0, at).find(term) != std::string_view::npos) {
    return ErrNoX12Seps.WithMessage(
        "parser: failed detect EDI X12 separators, the ISA header holds its terminator before its 16th element");
  }
  seps_ = {term, elem, sub};
  kinds_ = KindsWith(seps_);
  DetectLineBreaks(head.substr(at + 3));
  return {};
}

void X12::DetectLineBreaks(std::string_view afterTerminator) {
  // Line space alone, up to the group or whatever segment follows: any other byte begins that
  // segment, and read as a line ending it would be cut away unread.
  std::size_t n = 0;
  while (n < kLineEndingPeek && n < afterTerminator.size() && IsLineSpace(afterTerminator[n])) ++n;
  crlfBytes.assign(afterTerminator.substr(0, n));
  crlfCount = static_cast<std::int64_t>(n);
}

inline std::string_view X12::Cut(std::string_view piece, bool terminated) const {
  if (terminated) piece.remove_suffix(1);
  if (index == 0) return piece;
  // Line breaks are often not uniform (blank lines, indents, CR LF next to LF), so cut any
  // line space, which is all a line ending holds, never a letter.
  return TrimLineSpace(piece);
}

Error X12::At(const Error& kind, std::string_view what, std::size_t byte) const {
  return kind.WithMessage("parser: segment " + std::to_string(index + 1) + " at byte offset " + std::to_string(byte) +
                              " " + std::string(what),
                          {byte, index + 1});
}

bool X12::NoSegmentId(std::uint64_t byte) {
  err = At(ErrNoSegmentID, "does not begin with a segment ID", byte);
  return false;
}

bool X12::TakeFiller(std::string_view piece, bool inReader) {
  consumed_ += piece.size();
  if (!inReader) current_ = 1 - current_;
  inReader_ = inReader;
  piece_ = piece;
  raw_ = piece.substr(piece.size());
  filler_ = true;
  atHeader_ = false;
  return true;
}

inline bool X12::Take(std::string_view piece, bool terminated, bool inReader) {
  // What trails the last terminator is the file's closing line break (the detected line
  // ending, which need not be line space, and line space), not a segment; a last segment
  // that lacks its terminator is still handed out, so nothing is lost.
  const std::string_view bytes = Cut(piece, terminated);
  if (!terminated && IsTrailer(bytes)) return piece.empty() ? false : TakeFiller(piece, inReader);
  const std::uint64_t start = consumed_;
  consumed_ += piece.size();
  if (!bytes.empty() && !BeginsWithSegmentID(bytes, kinds_, terminated)) {
    return NoSegmentId(start + static_cast<std::uint64_t>(bytes.data() - piece.data()));
  }

  if (!inReader) current_ = 1 - current_;
  inReader_ = inReader;
  piece_ = piece;
  raw_ = bytes;
  filler_ = false;
  rawAt_ = start + static_cast<std::uint64_t>(bytes.data() - piece.data());
  atHeader_ = headerNext_;
  headerNext_ = false;
  // An empty segment after an IEA leaves a header free to come next.
  if (!bytes.empty()) {
    const bool shortId = bytes.size() == 2 || (kinds_[static_cast<unsigned char>(bytes[2])] & kSeparator) != 0;
    afterTrailer_ = EndsInterchange(bytes.substr(0, shortId ? 2 : 3));
  }
  ++index;
  return true;
}

bool X12::Scan() {
  // The hot path: a segment after the header that stands whole in the reader's buffer is
  // used where it stands.
  if (index > 0 && !afterTrailer_) {
    const std::string_view piece = reader->TakeBuffered(seps_.terminator, kMaxSegmentBytes);
    if (!piece.empty()) return Take(piece, true, true);
  }
  return ScanSlow();
}

bool X12::ScanSlow() {
  if (!ready || afterTrailer_) {
    if (Error e = ready ? DetectNext() : detect(); !e.ok()) {
      err = e;
      return false;
    }
    ready = true;
  }
  if (leadBeforeHeader_ != 0) {
    // The line space before a later header is no part of it: where a line break ends
    // segments, the header's own terminator would end it first.
    const std::string_view lead = reader->Buffered().substr(0, leadBeforeHeader_);
    reader->Skip(lead.size());
    leadBeforeHeader_ = 0;
    return TakeFiller(lead, true);
  }
  const std::string_view piece = reader->TakeBuffered(seps_.terminator, kMaxSegmentBytes);
  if (!piece.empty()) return Take(piece, true, true);
  // The read goes to the string that does not hold the piece in hand, after that piece is
  // moved out of the reader's buffer, so a failed Scan leaves it readable.
  if (inReader_) {
    const std::size_t rawOffset = static_cast<std::size_t>(raw_.data() - piece_.data());
    pieces_[current_].assign(piece_);
    piece_ = pieces_[current_];
    raw_ = piece_.substr(rawOffset, raw_.size());
    inReader_ = false;
  }
  std::string& next = pieces_[1 - current_];
  const platform::BufferedReader::UntilResult read = reader->ReadUntil(seps_.terminator, next, kMaxSegmentBytes);
  if (read.stop == platform::BufferedReader::Stop::kError) {
    err = read.error;
    return false;
  }
  if (read.stop == platform::BufferedReader::Stop::kTooLong) {
    // Line space and end-of-file bytes are handed out as they come, however many: after the
    // last segment they end the input, in no more memory than a segment takes.
    if (IsTrailer(next)) return TakeFiller(next, false);
    err = At(ErrSegmentTooLong, "is longer than 4 MiB", consumed_);
    return false;
  }
  return Take(next, read.stop == platform::BufferedReader::Stop::kDelimiter, false);
}

void X12::Skip(std::size_t bytes, std::int64_t segments) {
  reader->Skip(bytes);
  consumed_ += bytes;
  index += segments;
  raw_ = {};
  piece_ = {};
  filler_ = false;
  inReader_ = false;
}

}  // namespace edi::parser
