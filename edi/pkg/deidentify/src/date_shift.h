// Private to this library: include "edi/deidentify/deidentify.h".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "edi/deidentify/key.h"

namespace edi::deidentify {

// The days a person's dates move by: one of -365 to -1 and 1 to 365, drawn from a seed.
// Never 0, so that no person keeps the true dates.
int ShiftDays(std::uint64_t seed);

// Moves the dates about a person by days drawn from the key and the identifier of the person
// in effect, so that every interval between one person's dates stays, in every file and
// transaction that names them. It follows the segments of an interchange in order:
// - ST, HL, INS and CLP end the person in effect;
// - the member identifier of an 834's INS loop (REF*0F), and the identifier (NM109) of a
//   subscriber or patient name (NM1*IL, NM1*QC), begin one, unless one is in effect
//   already: within a loop, the first identifier names the person, so that a member's ID
//   and a social security number in the same loop do not split its dates;
// - with no person in effect, dates move by days drawn from the key alone.
class DateShift {
 public:
  // pivotYear reads six-digit dates, as ReadDate does.
  DateShift(const Key& key, int pivotYear);

  // Follows the segment whose ID and elements `elements` holds, the ID at 0.
  void See(std::span<const std::string_view> elements);

  // The days the dates of the person in effect move by.
  int Days() const { return days_; }

  // Moves the date `value`, written in the form the format qualifier names (empty: told by
  // its length), by Days() where it stands: the form, the day's validity and the order of a
  // range are kept. Returns false, with the value as it was, when it does not read as a date
  // of that form or would leave the calendar's years.
  bool Move(std::span<char> value, std::string_view qualifier) const;

 private:
  const Key& key_;
  int pivotYear_;
  bool person_ = false;  // whether a person is in effect
  int days_;
  int keyDays_;  // with no person in effect
};

}  // namespace edi::deidentify
