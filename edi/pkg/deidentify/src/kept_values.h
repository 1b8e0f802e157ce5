// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "edi/deidentify/input_end.h"
#include "edi/parser/data.h"
#include "element_dictionary.h"

// Whether the values of a segment whose values are kept (one of kKeptSegments) fit their
// elements as the element dictionary defines them. One that does not says a terminator is
// likely missing, so that the segment swallowed the next, whose values would be copied
// unreplaced: DMG*D8*19730501*MNM1*QC*1*WHITAKER holds MNM1 in DMG03, a code of one byte.
namespace edi::deidentify {

// A segment whose values the pass keeps.
struct KeptSegmentRow {
  std::string_view segment;
  // The envelope segment it is, which the review counts its values under and the input's end
  // follows; kNone for the others.
  Envelope envelope = Envelope::kNone;
  // Its values are held to their elements and types alone, not to lengths and codes: senders
  // fill the interchange's and the group's IDs and control numbers to their own widths, and
  // their dates with zeros.
  bool typesOnly = false;
};

// The segments whose values the pass keeps: the one list the pass, the editor, the check of
// kept values and the input's end read, and the README's lists are tested against.
// clang-format off
inline constexpr std::array<KeptSegmentRow, 13> kKeptSegments = {{
    {.segment = "ISA", .envelope = Envelope::kIsa, .typesOnly = true},
    {.segment = "GS",  .envelope = Envelope::kGs,  .typesOnly = true},
    {.segment = "ST",  .envelope = Envelope::kSt},
    {.segment = "SE",  .envelope = Envelope::kSe},
    {.segment = "GE",  .envelope = Envelope::kGe,  .typesOnly = true},
    {.segment = "IEA", .envelope = Envelope::kIea, .typesOnly = true},
    {.segment = "DTM"},  // service dates
    {.segment = "DTP"},  // service dates
    {.segment = "DMG"},  // birth date and sex
    {.segment = "HL"},
    {.segment = "LX"},
    {.segment = "BHT"},
    {.segment = "HI"},
}};
// clang-format on

// An ID of up to three bytes packed into one number, so that tables of IDs are searched with
// integer compares: this runs once per segment.
constexpr std::uint32_t PackId(std::string_view id) {
  std::uint32_t packed = static_cast<std::uint32_t>(id.size()) << 24;
  const auto byte = [&id](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(id[i])); };
  if (id.size() > 0) packed |= byte(0);
  if (id.size() > 1) packed |= byte(1) << 8;
  if (id.size() > 2) packed |= byte(2) << 16;
  return packed;
}

// The kept segments' table by packed ID: a multiplier, found by search, under which their IDs
// all fall into different slots of 16, so one compare decides.
struct KeptSlot {
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;  // no packed ID: its top byte is a size of at most 3
  std::uint32_t packed = kFree;
  std::uint8_t number = 0;  // in kKeptSegments, from 1
};
constexpr std::size_t KeptSlotOf(std::uint32_t packed) { return (packed * 0x9e377a89u) >> 28; }
inline constexpr std::array<KeptSlot, 16> kKeptSlots = [] {
  std::array<KeptSlot, 16> table{};  // not "slots": Qt takes that word
  for (std::size_t i = 0; i < kKeptSegments.size(); ++i) {
    const std::uint32_t packed = PackId(kKeptSegments[i].segment);
    table[KeptSlotOf(packed)] = {packed, static_cast<std::uint8_t>(i + 1)};
  }
  return table;
}();
static_assert(std::count_if(kKeptSlots.begin(), kKeptSlots.end(),
                            [](const KeptSlot& s) { return s.packed != KeptSlot::kFree; }) == kKeptSegments.size(),
              "two segment IDs share a slot: pick another multiplier");

// The number (from 1) of the kept segment of the packed ID in kKeptSegments; 0 for a segment
// whose values are not kept.
constexpr std::size_t KeptNumber(std::uint32_t packed) {
  const KeptSlot& slot = kKeptSlots[KeptSlotOf(packed)];
  return slot.packed == packed ? slot.number : 0;
}

// The first value of a kept segment that does not fit its element, and how; kind None when all fit.
struct Misfit {
  enum class Kind : std::uint8_t {
    None,
    LineBreak,       // a line break inside a value
    PastDefinition,  // a value in an element past the last one defined
    Undefined,       // a value where nothing is defined: after the ID in its element, or past a composite's components
    Components,      // components in an element defined as a simple one
    TooLong,         // size > limit
    TooShort,        // size < limit
    NotOfType,       // not a number, date or time as its type says
    NotACode,        // not one of the codes the maps list for it
  };
  Kind kind = Kind::None;
  int element = 0;    // from 1; 0 for components after the segment ID
  int component = 0;  // 0 for a simple element, else from 1
  int size = 0;       // bytes, or digits for a number; for PastDefinition the elements the segment has
  int limit = 0;      // the bound it breaks; for PastDefinition the elements defined
  X12Type type = X12Type::AN;

  bool ok() const { return kind == Kind::None; }
  // What does not fit, to follow "parser: segment 9 (DMG) at byte offset 412": ": element 3
  // holds 4 bytes where at most 1 is defined", or "has 12 elements where at most 11 are
  // defined" after a space. The value itself is never shown.
  std::string Message() const;
};

struct QuickSegment;

// The kept segments' definitions, and the transaction set in hand, whose codes are checked only
// where the maps define it: a group whose GS01 and GS08 a map is chosen for, and a transaction
// set whose ST01 is one of that version's. Elsewhere types and lengths alone are checked:
// files hold transaction sets the maps do not define, whose codes are their own.
class KeptValues {
 public:
  KeptValues();

  // Whether segments of this ID keep their values and are checked here.
  static bool Kept(std::string_view id);

  // Takes the group or the transaction set a GS or ST segment (its ID first) begins; any other
  // segment changes nothing.
  void Enter(std::string_view segment, const parser::Separators& seps);

  // The first misfit of the kept segment's bytes (its ID first, no terminator); header for an
  // interchange header, whose fields are read by its element separators alone. The
  // interchange's and group's envelope (ISA, GS, GE, IEA) is checked for its elements and
  // types only: senders fill its IDs to their own widths.
  Misfit Check(std::string_view segment, parser::Separators seps, bool header) const;

  // Whether Check finds every value of the n bytes at p (a segment after the header, of the
  // kept segment `number` as KeptNumber gives it, 64 bytes readable from p) to fit: told by a
  // quick look at them for the usual kept segment, which runs on the pass's hot path, and by
  // Check for any other.
  bool FitsPadded(std::size_t number, const char* p, std::size_t n, parser::Separators seps) const;

 private:
  // FitsPadded for a segment whose shape the quick look has not accepted lately: a look at each value.
  bool FitsValueByValue(std::size_t number, const char* p, std::size_t n, parser::Separators seps) const;

  // The versions whose codes are checked, numbered: 0 for none, 1 for 004010, 2 for 005010.
  std::size_t groupMode_ = 0;  // GS08's, in a group the maps define
  std::size_t mode_ = 0;       // the same, in a transaction set the maps define
  const QuickSegment* quick_;  // the kept segments' quick checks under mode_, by number from 1 less 1

  // A segment the quick look accepted under mode_: one of the same size, separators at the same
  // places, the same bytes where codes and dates are, digits where digits are, and no space
  // ending a value fits as it did, with no value looked at. Claims repeat their kept segments'
  // shapes (DTP*472*D8*20240101, LX*1, DMG*D8*19800101*F), so the last four of each are held.
  struct Accepted {
    std::array<char, 64> bytes{};
    std::size_t n = 0;         // 0: none
    std::uint64_t digits = 0;  // a bit for each byte that must be a digit
    std::uint64_t matter = 0;  // a bit for each byte that must be as it was: codes, dates, separators
    std::uint64_t last = 0;    // a bit for the last byte of each value, which may not be a space
  };
  // The quick look's memory, which changes no answer: mutable, as a check is a const question.
  static constexpr std::size_t kHeld = 4;
  mutable std::array<std::array<Accepted, kHeld>, kKeptSegments.size()> accepted_{};
  mutable std::array<std::uint8_t, kKeptSegments.size()> nextAccepted_{};
};

}  // namespace edi::deidentify
