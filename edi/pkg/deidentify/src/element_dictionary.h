// Private to this library: include "edi/deidentify/element_kinds.h".
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

// The X12 element dictionary: what every element and component of every segment the HIPAA
// maps know may hold, generated from an independent validator's maps into
// element_dictionary.cpp by tools/dictionary/make_element_dictionary.py. Constant data, so
// that threads still reading it while the process exits find it whole.
namespace edi::deidentify {

// An element's X12 type: identifier (a code), string, date, time, a number with 0 to 9
// implied decimal places, a decimal number, binary.
enum class X12Type : std::uint8_t { ID, AN, DT, TM, N0, N1, N2, N3, N4, N5, N6, N7, N8, N9, R, B };

// One element or component position as the maps define it, read as a rule:
// {.segment = "DMG", .element = 3, .dataElement = "1068", .type = X12Type::ID, .minLength = 1,
//  .maxLength = 1, .codes = "F M U"} says DMG03 is data element 1068, a code of one byte, F, M or U.
struct ElementDefinition {
  std::string_view segment;
  int element = 0;    // from 1
  int component = 0;  // 0 for a simple element, else the component's place in its composite, from 1
  // "" where every version whose maps hold the position defines it alike; else the version
  // (GS08's first six bytes: "004010", "005010") whose maps define it so.
  std::string_view version;
  std::string_view dataElement;  // its number: "1068", or "I01" for an interchange header's
  X12Type type = X12Type::AN;
  int minLength = 0;  // for a number, in digits
  int maxLength = 0;
  // For an ID element, the codes the maps list for it, in byte order and separated by a space:
  // the union over every place the version's maps define it. Empty where any of them lists
  // none, or names an external list: any code may stand there.
  std::string_view codes;
};

// A functional group the maps hold a map for: its GS01 and its GS08.
struct MappedGroup {
  std::string_view functionalId;
  std::string_view version;
};

// Every definition, ordered by segment, element, component, version and data element.
std::span<const ElementDefinition> ElementDictionary();

// The groups of every transaction set the maps define, ordered by GS01 and GS08.
std::span<const MappedGroup> MappedGroups();

// The definitions of one segment, in the dictionary's order; none for a segment the maps do not know.
inline std::span<const ElementDefinition> DefinitionsOf(std::string_view segment) {
  const std::span<const ElementDefinition> all = ElementDictionary();
  const auto [from, to] = std::equal_range(all.begin(), all.end(), segment, [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, ElementDefinition>) {
      return a.segment < b;
    } else {
      return a < b.segment;
    }
  });
  return {from, to};
}

}  // namespace edi::deidentify
