#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edi/parser/x12.h"
#include "split.h"

// The model's reader: a segment as a list of named elements, made from what the scanner hands
// out, for the tests, the benchmarks and the fuzz targets that hold what the core cuts against
// the element-by-element reading. The core itself cuts values where they stand.
namespace edi::testkit {

// One simple element, or one component of a composite element.
struct Element {
  std::string Name;           // "element:component", e.g. "7:2"; the segment ID is "0:0"
  std::string Text;           // the bytes between the enclosing separators, as they stand
  bool Sub = false;           // part of a composite
  std::int64_t SubIndex = 0;  // component number: 0 for a simple element and a first component
};

// One segment of the input with its elements in byte order.
struct Segment {
  std::int64_t Index = 0;  // position among the segments of one scanner, from 1
  std::string Name;        // the segment ID, the first element's text
  std::string Raw;         // the bytes without terminator and line ending
  std::vector<Element> Elems;
};

// Splits one segment's bytes into elements and components by the core's splitting rule: a
// separator byte directly after escape is data. With header set, a component separator ends
// the element list as the interchange header's last field (ISA16) instead of opening a composite.
inline std::vector<Element> extract(std::string_view data, char element, char component, char escape, bool header) {
  std::vector<Element> elems;
  parser::SplitElements(data, element, component, escape, header, [&elems](const parser::ElementView& e) {
    char name[48];
    char* end = std::to_chars(name, name + 20, e.elemID).ptr;
    *end++ = ':';
    end = std::to_chars(end, name + sizeof name, e.subIndex).ptr;
    elems.push_back({std::string(name, end), std::string(e.text), e.sub, e.subIndex});
  });
  return elems;
}

// The segment the scanner has in hand, split as the core reads it: the header by the header
// rule, every segment with the one escape rule.
inline Segment SegmentOf(const parser::X12& x12) {
  Segment s{x12.Index(), "", std::string(x12.Raw()),
            extract(x12.Raw(), x12.Separators().element, x12.Separators().component, parser::kEscape, x12.AtHeader())};
  if (!s.Elems.empty()) s.Name = s.Elems.front().Text;
  return s;
}

}  // namespace edi::testkit
