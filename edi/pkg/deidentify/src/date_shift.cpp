/*
 * Picks a shift in days for the person in effect and applies it to dates where they stand. See
 * needs the segments in file order, and a person's identifier before that person's dates, because
 * Move uses whatever shift See last left in days_. Move itself changes no state.
 */
#include "date_shift.h"

#include "x12_date.h"

namespace edi::deidentify {
namespace {

constexpr int kMaxDays = 365;

// Element `i` of the segment, empty past its end.
std::string_view At(std::span<const std::string_view> elements, std::size_t i) {
  return i < elements.size() ? elements[i] : std::string_view();
}

// The identifier of a person that the segment names, or empty.
std::string_view PersonIn(std::span<const std::string_view> elements) {
  const std::string_view id = At(elements, 0);
  if (id == "REF" && At(elements, 1) == "0F") return At(elements, 2);
  if (id == "NM1" && (At(elements, 1) == "IL" || At(elements, 1) == "QC")) return At(elements, 9);
  return {};
}

bool EndsPerson(std::string_view id) { return id == "ST" || id == "HL" || id == "INS" || id == "CLP"; }

}  // namespace

int ShiftDays(std::uint64_t seed) {
  // 2^64 is so much larger than the 730 choices that the remainder's bias is below 2^-50.
  const int drawn = static_cast<int>(seed % (2 * std::uint64_t{kMaxDays}));
  // Skips 0: 0 to 364 become -365 to -1 and 365 to 729 become 1 to 365, so 364 gives -1 and 365
  // gives 1.
  return drawn < kMaxDays ? drawn - kMaxDays : drawn - kMaxDays + 1;
}

DateShift::DateShift(const Key& key, int pivotYear)
    : key_(key), pivotYear_(pivotYear), keyDays_(ShiftDays(key.PersonSeed({}))) {
  // Not in the initialiser list: days_ is declared before keyDays_ and would read it before it is
  // set.
  days_ = keyDays_;
}

void DateShift::See(std::span<const std::string_view> elements) {
  if (EndsPerson(At(elements, 0))) {
    person_ = false;
    days_ = keyDays_;
    return;
  }
  if (person_) return;
  if (const std::string_view person = PersonIn(elements); !person.empty()) {
    person_ = true;
    days_ = ShiftDays(key_.PersonSeed(person));
  }
}

bool DateShift::Move(std::span<char> value, std::string_view qualifier) const {
  const std::optional<DateForm> form = FormOf(qualifier, value.size());
  if (!form) return false;
  std::optional<DateValue> date = ReadDate({value.data(), value.size()}, *form, pivotYear_);
  if (!date) return false;
  date->start = AddDays(date->start, days_);
  date->end = AddDays(date->end, days_);
  // Both ends are checked before the write, so a range with one end outside the calendar stays
  // untouched.
  if (!Valid(date->start) || !Valid(date->end)) return false;
  WriteDate(*date, value);
  return true;
}

}  // namespace edi::deidentify
