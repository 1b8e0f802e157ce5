/*
 * Splits one segment's bytes into named elements in a single pass that remembers the previous
 * byte, and wraps finished fields in a shared, immutable segment. The texts are copied, so the
 * elements outlive data.
 */
#include "edi/pkg/parser/data.h"

#include <charconv>

namespace edi::parser {
namespace {

std::string ElementName(std::int64_t elemID, std::int64_t sindex) {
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
  s.reserve(Name.size() + Text.size() + 3);
  s.append(Name).append(SubIndex <= 0 ? "*" : ":").append("'").append(Text).append("'");
  return s;
}

std::vector<Element> extract(std::string_view data, char sep1, char sep2, char escape, bool header) {
  std::vector<Element> elems;
  elems.reserve(16);
  // Stands for the byte before the first, so that a leading separator is not taken as escaped by
  // an ordinary escape byte.
  char ch = static_cast<char>(0xFF);
  std::int64_t elemID = 0;
  std::int64_t sindex = 0;
  bool sub = false;
  std::size_t last = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if ((c != sep1 && c != sep2) || ch == escape) {
      ch = c;
      continue;
    }
    // ISA16 is the component separator itself, so in the header it is a value, not a split;
    // the current element's start stays put, exactly as the header has always been read.
    if (c == sep2 && header) {
      // In the header ISA*x*: the last field is reported as ":" here, and no final element is
      // added after the loop.
      elems.push_back({ElementName(elemID, 0), std::string(data.substr(last)), false, 0});
      ++elemID;
      continue;
    }
    // Set before the push, so that the first component is marked too: A*B:C*D gives 0:0 A, 1:0 B
    // and 1:1 C as parts of a composite, then 2:0 D.
    if (c == sep2) sub = true;
    elems.push_back({ElementName(elemID, sindex), std::string(data.substr(last, i - last)), sub, sindex});
    if (c == sep1) {
      ++elemID;
      sindex = 0;
      sub = false;
    } else {
      ++sindex;
    }
    last = i + 1;
    ch = c;
  }
  // Whatever follows the last separator, even nothing; empty data yields one empty element 0:0.
  if (!header) elems.push_back({ElementName(elemID, sindex), std::string(data.substr(last)), sub, sindex});
  return elems;
}

std::shared_ptr<const Segment> NewSegment(std::int64_t index, std::string name, std::string text,
                                          std::string raw, std::vector<Element> elems) {
  return std::make_shared<const Segment>(
      Segment{index, std::move(name), std::move(text), std::move(raw), std::move(elems)});
}

}  // namespace edi::parser
