#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "edi/deidentify/element_kinds.h"

namespace edi::deidentify {

// Why a value stayed as it was. A value counts under the first reason that holds, in this order.
enum class KeptReason : std::uint8_t {
  Envelope,        // a value of GS, ST, SE, GE or IEA (the ISA header is not counted)
  ExemptSegment,   // a value of DTM, DTP, DMG, HL, LX, BHT or HI, under the default rules
  UnknownElement,  // an element the table of kinds does not know, under the default rules
  Organisation,    // an organisation's name or identifier, under the Safe Harbor profile
  Code,            // a code or qualifier, an amount or a quantity that fits its element
  Short,           // any other value of 3 bytes or fewer
  DateShape,       // 8 or 17 bytes beginning with 19 or 20
  NumberKept,      // a number, with numbers not replaced
  TextKept,        // text, with text not replaced
};
inline constexpr std::size_t kKeptReasons = static_cast<std::size_t>(KeptReason::TextKept) + 1;

// What stayed in one copy, for a person who reviews it before handing it on. Values without a
// letter or digit, which have nothing to replace, are not counted.
struct Review {
  bool counted = false;                           // false when the run did not count (the default rules' fast walk)
  std::array<std::int64_t, kKeptReasons> kept{};  // values kept, by reason
  std::array<std::int64_t, kElementKinds> personKept{};  // of those, the ones that may tell who a person is, by kind
  std::int64_t yearsOnly = 0;                            // dates about a person cut to their year
  std::int64_t datesMoved = 0;       // dates about a person moved by the person's days, not counted as kept
  std::int64_t unknownReplaced = 0;  // values of elements the table does not know, replaced whole by the profile

  // Whether any value that may tell who a person is stayed: true with personKept of BirthDate
  // at 3, false with only kept values counted.
  bool PersonKept() const;
};

// Whether a value of this kind may tell who a person is: a name, an address, a date about a
// person, an identifier, a contact, free text. PersonIdentifying(ElementKind::BirthDate) is
// true, PersonIdentifying(ElementKind::Amount) false.
bool PersonIdentifying(ElementKind kind);

// The reason's key in reports: ReasonKey(KeptReason::ExemptSegment) is "exempt_segment".
std::string_view ReasonKey(KeptReason reason);

// The kind's key in reports: KindKey(ElementKind::BirthDate) is "birth_date".
std::string KindKey(ElementKind kind);

// What stayed that may tell who a person is, in words: "kept as specified: 3 birth dates,
// 2 person names"; empty when nothing did.
std::string KeptNote(const Review& review);

}  // namespace edi::deidentify
