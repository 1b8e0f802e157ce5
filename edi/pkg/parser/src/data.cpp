/*
 * Turns the views that SplitElements reports into element records that own their text, and builds
 * shared, immutable segments from given fields. The splitting rule itself is left to
 * SplitElements.
 */
#include "edi/parser/data.h"

#include <charconv>

#include "split.h"

namespace edi::parser {
namespace {

std::string ElementName(std::int64_t elemID, std::int64_t sindex) {
  // Two 64-bit numbers of at most 20 characters each and the colon need 41 bytes, so neither
  // conversion can run out of room.
  char buf[48];
  char* p = std::to_chars(buf, buf + 20, elemID).ptr;
  *p++ = ':';
  p = std::to_chars(p, buf + sizeof buf, sindex).ptr;
  return std::string(buf, p);
}

}  // namespace

std::string Element::String() const {
  if (Name.empty()) return Text;
  std::string s;
  // The 3 covers the separator and the two quotes.
  s.reserve(Name.size() + Text.size() + 3);
  s.append(Name).append(SubIndex <= 0 ? "*" : ":").append("'").append(Text).append("'");
  return s;
}

std::vector<Element> extract(std::string_view data, char element, char component, char escape, bool header) {
  std::vector<Element> elems;
  elems.reserve(16);
  // The callback returns nothing, so the split runs to the end of data.
  SplitElements(data, element, component, escape, header, [&elems](const ElementView& e) {
    elems.push_back({ElementName(e.elemID, e.subIndex), std::string(e.text), e.sub, e.subIndex});
  });
  return elems;
}

std::shared_ptr<const Segment> NewSegment(std::int64_t index, std::string name, std::string text, std::string raw,
                                          std::vector<Element> elems) {
  return std::make_shared<const Segment>(
      Segment{index, std::move(name), std::move(text), std::move(raw), std::move(elems)});
}

}  // namespace edi::parser
