// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace edi::deidentify {

// A calendar day and a time of day. Years run from 1 to 9999.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  auto operator<=>(const DateTime&) const = default;
};

// The written forms of X12 dates: D6 (YYMMDD, as in 004010's fixed dates), D8 (CCYYMMDD), DB
// (MMDDCCYY), DT (CCYYMMDDHHMM), and the ranges RD8 and RDT of two of them joined by '-'.
enum class DateForm { D6, D8, DB, DT, RD8, RDT };

// The form a date written under the format qualifier `qualifier` (the D8 of DTP02) has; with no
// qualifier the value's length tells: 6 bytes D6, 8 D8. Empty for a form this does not read
// (such as a time alone, TM).
std::optional<DateForm> FormOf(std::string_view qualifier, std::size_t length);

// A date value as it reads: one day, or two for a range.
struct DateValue {
  DateForm form = DateForm::D8;
  DateTime start;
  DateTime end;  // the same as start unless the form is a range
};

// Whether `at` is a day of the proleptic Gregorian calendar with a time of day below 24:00.
bool Valid(const DateTime& at);

// The value read in its form; empty when its length or bytes do not fit the form or it is no
// valid day. A D6 year is taken as the one of the century window ending at `pivotYear`:
// 2000 + YY when that is no later than pivotYear, else 1900 + YY.
std::optional<DateValue> ReadDate(std::string_view value, DateForm form, int pivotYear);

// Writes `date` in its form into `out`, which must be of the form's length (D6 writes the
// year's last two digits).
void WriteDate(const DateValue& date, std::span<char> out);

// The day `days` days after `at` (before it when negative), its time kept.
DateTime AddDays(const DateTime& at, int days);

// Whether `value`, of 8 or 17 bytes, is a valid CCYYMMDD day or a valid CCYYMMDD-CCYYMMDD range
// in order: the stricter reading of the date-shaped values kept by the default rules.
bool IsDateOrRange(std::string_view value);

}  // namespace edi::deidentify
