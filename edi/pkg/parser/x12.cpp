#include "edi/pkg/parser/x12.h"

namespace edi::parser {

const Error ErrNoX12Seps = Error::Make("parser: failed detect EDI X12 separators, file is too short");
const Error ErrNoISA = Error::Make("parser: file does not start with ISA");

namespace {

constexpr std::size_t kHeaderBytes = 125;

bool IsLineSpace(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// The run is at most four bytes: a plain loop beats a call to compare them.
bool StartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (s[i] != prefix[i]) return false;
  }
  return true;
}

std::string_view TrimLineSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsLineSpace(s[i])) ++i;
  return s.substr(i);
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
}

std::unique_ptr<X12> NewX12(platform::ByteSource& source) { return std::make_unique<X12>(source); }

Error X12::detect() {
  const auto peek = reader->Peek(kHeaderBytes);
  if (peek.bytes.size() < kHeaderBytes) return ErrNoX12Seps;
  const std::string_view head(peek.bytes.data(), peek.bytes.size());
  if (!head.starts_with("ISA")) return ErrNoISA;
  elemSep = head[3];
  subelemSep = head[104];
  segmSep = head[105];
  for (std::size_t p = 106; p < 110; ++p) {
    if (head[p] == 'G' && head[p + 1] == 'S') break;
    ++crlfCount;
    crlfBytes.push_back(head[p]);
  }
  return {};
}

std::string_view X12::cut(std::string_view piece, bool terminated) const {
  if (terminated) piece.remove_suffix(1);
  if (index == 0) return piece;
  // Line breaks are often not uniform (blank lines, indents, CR LF next to LF), so cut
  // the detected run where it stands and then any other line space, never a letter.
  if (StartsWith(piece, crlfBytes)) piece.remove_prefix(crlfBytes.size());
  return TrimLineSpace(piece);
}

bool X12::Scan() {
  if (!ready) {
    if (Error e = detect(); !e.ok()) {
      err = e;
      return false;
    }
    ready = true;
  }
  // Each read goes to the buffer that does not hold the segment in hand, so a failed Scan
  // leaves that segment readable.
  std::string& piece = pieces_[1 - current_];
  const auto read = reader->ReadUntil(segmSep, piece);
  if (read.stop == platform::BufferedReader::Stop::kError) {
    err = read.error;
    return false;
  }
  const bool terminated = read.stop == platform::BufferedReader::Stop::kDelimiter;
  const std::string_view bytes = cut(piece, terminated);
  // What trails the last terminator is the file's closing line break, not a segment; a
  // last segment that lacks its terminator is still handed out, so nothing is lost.
  if (!terminated && bytes.empty()) return false;

  current_ = 1 - current_;
  raw_ = bytes;
  ++index;
  stale = true;
  return true;
}

void X12::makeSegment() const {
  std::vector<Element> elems = extract(raw_, elemSep, subelemSep, 0, index == 1);
  std::string name = elems.empty() ? std::string() : elems.front().Text;
  std::string text = name;
  segm = NewSegment(index, std::move(name), std::move(text), std::string(raw_), std::move(elems));
  stale = false;
}

}  // namespace edi::parser
