// The splitting rule, through the model's reader (extract), over any bytes with any separators and
// escape byte. The last four input bytes are the element separator, the component separator, the
// escape byte and the header flag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "support/segment_model.h"

namespace {

using edi::fuzz::Require;
using edi::testkit::Element;

std::string NameOf(std::int64_t element, std::int64_t component) {
  return std::to_string(element) + ":" + std::to_string(component);
}

// Outside the header rule the elements are the data cut at every separator byte that does
// not follow the escape byte (the byte before position 0 counts as 0xFF), and nothing else.
void CheckOrdinary(std::string_view data, char sep1, char sep2, char escape, const std::vector<Element>& elems) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char before = i == 0 ? static_cast<char>(0xFF) : data[i - 1];
    if ((data[i] == sep1 || data[i] == sep2) && before != escape) cuts.push_back(i);
  }
  Require(elems.size() == cuts.size() + 1, "one element more than there are separators");

  std::size_t at = 0;
  std::int64_t element = 0;
  for (std::size_t k = 0; k < elems.size(); ++k) {
    const Element& e = elems[k];
    if (k > 0) {
      Require(at == cuts[k - 1], "an element starts right after a separator");
      // An element separator opens the next element (also when it is the component separator's
      // byte as well), a component separator the next component.
      Require((data[at] != sep1) == (e.SubIndex > 0), "the separator before an element is the one its SubIndex names");
      ++at;
      if (e.SubIndex == 0) ++element;
      Require(e.SubIndex == 0 || e.SubIndex == elems[k - 1].SubIndex + 1, "components count up by one");
    } else {
      Require(e.SubIndex == 0, "the segment ID is no component");
    }
    Require(data.substr(at, e.Text.size()) == e.Text, "an element's text is its bytes, as they stand");
    at += e.Text.size();
    Require(e.Name == NameOf(element, e.SubIndex), "the name is element:component");
    // A component separator met in the element, at or before the separator that ends this one.
    const bool endsAtComponentSeparator = k < cuts.size() && data[cuts[k]] == sep2;
    Require(e.Sub == (e.SubIndex > 0 || endsAtComponentSeparator), "Sub marks the components of a composite");
  }
  Require(at == data.size(), "the elements and their separators rebuild the data");
}

// Under the header rule no element is a component, and each holds the data from an element's
// start up to a separator or to the end.
void CheckHeader(std::string_view data, char sep1, char sep2, char escape, const std::vector<Element>& elems) {
  if (data.find(sep2) == std::string_view::npos) {
    std::vector<Element> ordinary = edi::testkit::extract(data, sep1, sep2, escape, false);
    ordinary.pop_back();
    Require(elems.size() == ordinary.size(), "without a component separator the header rule only drops the last");
    for (std::size_t k = 0; k < elems.size(); ++k) {
      Require(elems[k].Name == ordinary[k].Name && elems[k].Text == ordinary[k].Text &&
                  elems[k].Sub == ordinary[k].Sub && elems[k].SubIndex == ordinary[k].SubIndex,
              "without a component separator the header is split like any segment");
    }
  }
  std::vector<std::size_t> starts{0};
  std::size_t separators = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == sep1) starts.push_back(i + 1);
    if (data[i] == sep1 || data[i] == sep2) ++separators;
  }
  Require(elems.size() <= separators, "under the header rule each element needs a separator");
  // Element starts never move back, so one walk over the possible starts places them all.
  std::size_t j = 0;
  for (std::size_t k = 0; k < elems.size(); ++k) {
    const Element& e = elems[k];
    Require(e.Name == NameOf(static_cast<std::int64_t>(k), 0) && !e.Sub && e.SubIndex == 0,
            "header elements are numbered in order and none is a component");
    const auto placed = [&](std::size_t begin) {
      const std::size_t end = begin + e.Text.size();
      return (end == data.size() || (end < data.size() && data[end] == sep1)) && data.substr(begin).starts_with(e.Text);
    };
    while (j < starts.size() && !placed(starts[j])) ++j;
    Require(j < starts.size(), "a header element runs from an element's start to a separator or to the end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size - 4);
  const char sep1 = static_cast<char>(bytes[size - 4]);
  const char sep2 = static_cast<char>(bytes[size - 3]);
  const char escape = static_cast<char>(bytes[size - 2]);
  const bool header = (bytes[size - 1] & 1) != 0;

  const std::vector<Element> elems = edi::testkit::extract(data, sep1, sep2, escape, header);
  if (header) {
    CheckHeader(data, sep1, sep2, escape, elems);
  } else {
    CheckOrdinary(data, sep1, sep2, escape, elems);
  }
  return 0;
}
