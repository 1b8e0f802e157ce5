#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace edi::parser {

// One simple element, or one component of a composite element.
struct Element {
  std::string Name;           // "element:component", e.g. "7:2"; the segment ID is "0:0"
  std::string Text;           // the bytes between the enclosing separators, as they stand
  bool Sub = false;           // part of a composite
  std::int64_t SubIndex = 0;  // component number: 0 for a simple element and a first component

  // "NAME*'TEXT'" for SubIndex 0 or less, "NAME:'TEXT'" after it; TEXT alone without a name.
  std::string String() const;
};

// One segment of the input with its elements in byte order.
struct Segment {
  std::int64_t Index = 0;  // position among the segments of one scanner, from 1
  std::string Name;        // the segment ID, the first element's text
  std::string Text;        // the segment ID as well; the content is in Raw
  std::string Raw;         // the bytes without terminator and line ending
  std::vector<Element> Elems;

  // The segment's bytes, Raw.
  const std::string& String() const { return Raw; }
};

// The three bytes an interchange's header chooses to end segments and to separate elements
// and the components of composites.
struct Separators {
  char terminator = '~';
  char element = '*';
  char component = ':';
  bool operator==(const Separators&) const = default;
};

// Splits one segment's bytes into elements and components. A separator byte directly after
// escape is data. With header set, a component separator ends the element list as the
// interchange header's last field (ISA16) instead of opening a composite.
std::vector<Element> extract(std::string_view data, char element, char component, char escape, bool header);

// A new segment holding the given fields.
std::shared_ptr<const Segment> NewSegment(std::int64_t index, std::string name, std::string text, std::string raw,
                                          std::vector<Element> elems);

}  // namespace edi::parser
