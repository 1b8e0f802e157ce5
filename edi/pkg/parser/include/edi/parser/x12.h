#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "edi/parser/data.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/error.h"

namespace edi::parser {

using platform::Error;

// "parser: failed detect EDI X12 separators, file is too short": the first 125 bytes
// cannot be had.
extern const Error ErrNoX12Seps;
// "parser: file does not start with ISA".
extern const Error ErrNoISA;
// A segment does not begin with a segment ID (two or three upper-case letters or digits,
// the first a letter): the file does not use the separators its header gives, and copying
// on would pass its data through unreplaced. The message names the segment and its byte.
extern const Error ErrNoSegmentID;
// A segment is longer than kMaxSegmentBytes. The message names the segment and its byte.
extern const Error ErrSegmentTooLong;
// A segment whose values are kept holds a value that does not fit its element (more elements
// than its definition allows, a value too long or not of its type, a code not listed), or a
// line break inside a value: its terminator is likely missing, and the segments it swallowed
// would be copied unreplaced. The message names the segment, its ID, its byte and the element.
extern const Error ErrSegmentOverrun;

// The error kind at segment number (from 1) with the given ID, whose first byte stands at
// byte of the input: "parser: segment N (ID) at byte offset B " and what, or with no space
// before a what that begins with a colon, with its position {byte, number}.
Error SegmentError(const Error& kind, std::int64_t number, std::string_view id, std::uint64_t byte,
                   std::string_view what);

// The most bytes a segment may hold between two terminators, its line break included. Real segments hold a few
// hundred; the limit keeps a file whose terminator never comes from taking all memory.
inline constexpr std::size_t kMaxSegmentBytes = std::size_t{4} * 1024 * 1024;

// Hands out an X12 interchange one segment at a time, with the separators and the
// line ending detected from its ISA header.
class X12 {
 public:
  // Reads through source directly when it already is a reader with a large enough buffer.
  explicit X12(platform::ByteSource& source);
  // Raw() views into the scanner's own buffers, so a copy or a move would leave it dangling.
  X12(const X12&) = delete;
  X12& operator=(const X12&) = delete;

  // Advances to the next piece of the input; false at the end of the input or on an error
  // (see Err). A piece is a segment with the line space before it and its terminator, or
  // line space and end-of-file bytes that no segment follows (Filler).
  bool Scan();
  // Empty at the end of the input; else the detection error, the source's read error or the
  // error of the segment where the scan stopped.
  const Error& Err() const { return err; }
  // Every byte of the input the last Scan read, in order; Raw stands within it. Valid until
  // the next Scan. The pieces of a scan, after the byte-order mark, are the whole input.
  std::string_view Piece() const { return piece_; }
  // Whether the piece in hand holds no segment: line space or end-of-file bytes after the
  // last terminator, or line space after an IEA. Raw is empty, Index unchanged.
  bool Filler() const { return filler_; }
  // Segment terminator, element separator and component separator; tilde, asterisk and
  // colon until detected.
  parser::Separators Separators() const { return seps_; }
  // The line ending that stands before every segment after the first: the line space after
  // the header, at most 4 bytes; possibly empty.
  const std::string& Crlf() const { return crlfBytes; }
  // The current segment's bytes without its terminator and the line space before it; valid
  // until the next Scan.
  std::string_view Raw() const { return raw_; }
  // The current segment's position, from 1; the first is the interchange header.
  std::int64_t Index() const { return index; }
  // The UTF-8 byte-order mark that stood before ISA, or nothing; a copy begins with it too.
  std::string_view Bom() const { return bom_; }
  // Whether the segment in hand is an interchange header whose separators and line ending
  // were detected from it: the first, and one that follows an IEA. Separators and Crlf hold
  // from it on.
  bool AtHeader() const { return atHeader_; }
  // The offset in the input of the first byte of Raw.
  std::uint64_t Offset() const { return rawAt_; }

  // For a caller that cuts segments itself where they stand in the reader's buffer: the
  // buffered bytes after the piece in hand (a view that holds until the next Scan or Skip),
  // and Skip, which takes the first bytes of them, holding the given number of whole
  // segments, each cut after its line space and ended by its terminator. Raw and Piece then say
  // nothing of those segments. Empty after an IEA, and after line space and empty segments
  // that follow it: a header with other separators may come next, which only Scan reads right.
  std::string_view Ahead() const { return afterTrailer_ ? std::string_view() : reader->Buffered(); }
  void Skip(std::size_t bytes, std::int64_t segments);
  // A request on channel ends the scan with cancelled, as the reader's SetCancel says: between
  // the reads of a piece that does not come at once, and while a source waits for its bytes.
  void CancelOn(platform::CancelChannel* channel, Error cancelled) { reader->SetCancel(channel, std::move(cancelled)); }

 private:
  Error detect();
  // After an IEA: detection again for an ISA that stands next, after line space, so that each
  // interchange is read with its own separators; nothing for any other segment. Line space
  // beyond what it looks through at once is handed out first, and it looks again after it.
  Error DetectNext();
  // Finds ISA16 and the terminator from the header's own element separators, so that a
  // header wider or narrower than the standard 106 bytes is read right.
  Error DetectSeparators(std::string_view head);
  void DetectLineBreaks(std::string_view afterTerminator);
  // The error kind at the segment in hand, named by its number and its first byte, found there.
  Error At(const Error& kind, std::string_view what, std::size_t byte) const;
  // The piece's bytes without its terminator and leading line breaks; the first piece,
  // the ISA header, keeps its front.
  std::string_view Cut(std::string_view piece, bool terminated) const;
  // Makes the piece read the filler in hand; true.
  bool TakeFiller(std::string_view piece, bool inReader);
  // Scan for the header, and for a segment that is not whole in the reader's buffer: it is
  // read into a string.
  bool ScanSlow();
  // Makes the piece read the segment in hand, as the scan that found it returns. Inlined
  // into the hot path.
  [[gnu::always_inline]] bool Take(std::string_view piece, bool terminated, bool inReader);
  // Sets the error of a segment without an ID that starts at byte; false.
  [[gnu::cold, gnu::noinline]] bool NoSegmentId(std::uint64_t byte);

  std::int64_t index = 0;
  bool ready = false;
  Error err;
  std::unique_ptr<platform::BufferedReader> ownReader_;
  platform::BufferedReader* reader;
  parser::Separators seps_;
  std::array<std::uint8_t, 256> kinds_{};  // what each byte is to the scanner, its separators included
  std::int64_t crlfCount = 0;
  std::string crlfBytes;
  std::string pieces_[2];  // pieces read across refills: the one piece_ may view into, and room for the next
  int current_ = 0;        // which of pieces_ piece_ views into, unless it views into the reader's buffer
  bool inReader_ = false;  // piece_ views into the reader's buffer, which its next refill overwrites
  std::string_view raw_;
  std::string_view piece_;
  bool filler_ = false;
  std::string_view bom_;
  std::uint64_t consumed_ = 0;        // bytes of the input read so far
  std::uint64_t rawAt_ = 0;           // the input offset of raw_
  bool atHeader_ = false;             // the segment in hand is a header read by detection
  bool headerNext_ = false;           // detection has just read the header the next piece holds
  std::size_t leadBeforeHeader_ = 0;  // line space before that header, a piece of its own
  bool afterTrailer_ = false;         // the last segment was an IEA, empty ones aside: an ISA may come next
};

}  // namespace edi::parser
