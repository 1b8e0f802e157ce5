#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "edi/pkg/parser/data.h"
#include "edi/pkg/platform/buffered_reader.h"
#include "edi/pkg/platform/error.h"

namespace edi::parser {

using platform::Error;

// "parser: failed detect EDI X12 separators, file is too short": the first 125 bytes
// cannot be had.
extern const Error ErrNoX12Seps;
// "parser: file does not start with ISA".
extern const Error ErrNoISA;

// The scanner's position and outcome.
class Iterator {
 public:
  virtual ~Iterator() = default;

  // The segment made by the last Scan that returned true; null before the first.
  const std::shared_ptr<const parser::Segment>& Segment() const {
    if (stale) makeSegment();
    return segm;
  }
  // Empty at the end of the input; else the detection error or the source's read error.
  const Error& Err() const { return err; }

 protected:
  // Makes segm for the segment in hand. Scan leaves this to the first call of Segment, so
  // a reader that works on the bytes alone pays for no element records.
  virtual void makeSegment() const = 0;

  std::int64_t index = 0;
  mutable std::shared_ptr<const parser::Segment> segm;
  mutable bool stale = false;  // segm is older than the segment in hand
  bool ready = false;
  Error err;
};

// Hands out an X12 interchange one segment at a time, with the separators and the
// line-break run detected from its ISA header.
class X12 : public Iterator {
 public:
  // Reads through source directly when it already is a reader with a large enough buffer.
  explicit X12(platform::ByteSource& source);

  // Advances to the next segment; false at the end of the input or on an error (see Err).
  bool Scan();
  // Segment terminator, element separator and component separator; tilde, asterisk and
  // colon until detected.
  std::tuple<char, char, char> Separators() const { return {segmSep, elemSep, subelemSep}; }
  // The line-break run that stands before every segment after the first; possibly empty.
  const std::string& Crlf() const { return crlfBytes; }
  // The current segment's bytes, as its Raw holds them, without making the segment; valid
  // until the next Scan.
  std::string_view Raw() const { return raw_; }
  // The current segment's position, from 1; the first is the interchange header.
  std::int64_t Index() const { return index; }

 private:
  void makeSegment() const override;
  Error detect();
  // The piece's bytes without its terminator and leading line breaks; the first piece,
  // the ISA header, keeps its front.
  std::string_view cut(std::string_view piece, bool terminated) const;

  std::unique_ptr<platform::BufferedReader> ownReader_;
  platform::BufferedReader* reader;
  char segmSep = '~';
  char elemSep = '*';
  char subelemSep = ':';
  std::int64_t crlfCount = 0;
  std::string crlfBytes;
  std::string pieces_[2];  // the last piece read in full, and room for the next read
  int current_ = 0;        // which of pieces_ raw_ views into
  std::string_view raw_;
};

// A new scanner over source; reads nothing yet.
std::unique_ptr<X12> NewX12(platform::ByteSource& source);

}  // namespace edi::parser
