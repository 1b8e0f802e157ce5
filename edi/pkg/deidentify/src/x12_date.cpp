/*
 * Reads fixed-width X12 dates and ranges into calendar fields, shifts them by days and writes them
 * back in the same form. ReadDate settles the length first, so that ReadDay and DigitsAt can index
 * without bounds tests of their own. A non-digit becomes -1 in its field and travels on until
 * Valid refuses it. AddDays goes through a plain day count and back, which leaves month ends and
 * leap years to the calendar arithmetic.
 */
#include "x12_date.h"

#include <cstdint>

namespace edi::deidentify {
namespace {

// The number at value[at, at + n) when all n bytes are digits, else -1.
int DigitsAt(std::string_view value, std::size_t at, std::size_t n) {
  int number = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (value[i] < '0' || value[i] > '9') return -1;
    number = number * 10 + (value[i] - '0');
  }
  return number;
}

// Fills from the right, so short numbers get leading zeros (7 in two places is 07) and digits
// beyond n are dropped. The number must not be negative, or the remainder would give bytes below
// '0'.
void PutDigits(std::span<char> out, std::size_t at, std::size_t n, int number) {
  for (std::size_t i = at + n; i > at; --i) {
    out[i - 1] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
}

bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 and back, by the proleptic Gregorian calendar's 400-year cycle.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // shifted year.
  y -= m <= 2;
  // Division truncates toward zero; taking off 399 first rounds negative years down instead.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Days since 1 March. For 1970-01-01 the shifted year is 1969, so era is 4, yoe 369, doy 306 and
  // doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateTime CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the cycle's final
  // day: doe 146096 would otherwise give 146000 / 365 = 400, one year too many.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d, 0, 0};
}

// The byte length of one day of a form, and whether the form is a range of two.
std::size_t DayLength(DateForm form) {
  switch (form) {
    case DateForm::D6:
      return 6;
    case DateForm::DT:
    case DateForm::RDT:
      return 12;
    default:
      return 8;
  }
}

bool IsRange(DateForm form) { return form == DateForm::RD8 || form == DateForm::RDT; }

std::optional<DateTime> ReadDay(std::string_view s, DateForm form, int pivotYear) {
  DateTime at;
  switch (form) {
    case DateForm::D6: {
      const int yy = DigitsAt(s, 0, 2);
      // Tested here because -1 would turn into a plausible year such as 1999, which Valid accepts.
      if (yy < 0) return {};
      // With pivotYear 2030, 30 reads as 2030 and 31 as 1931.
      at.year = 2000 + yy <= pivotYear ? 2000 + yy : 1900 + yy;
      at.month = DigitsAt(s, 2, 2);
      at.day = DigitsAt(s, 4, 2);
      break;
    }
    case DateForm::DB:
      at = {DigitsAt(s, 4, 4), DigitsAt(s, 0, 2), DigitsAt(s, 2, 2), 0, 0};
      break;
    default:
      at = {DigitsAt(s, 0, 4), DigitsAt(s, 4, 2), DigitsAt(s, 6, 2), 0, 0};
      if (DayLength(form) == 12) {
        at.hour = DigitsAt(s, 8, 2);
        at.minute = DigitsAt(s, 10, 2);
      }
  }
  if (!Valid(at)) return {};
  return at;
}

void WriteDay(const DateTime& at, DateForm form, std::span<char> out) {
  switch (form) {
    case DateForm::D6:
      // The century is lost here; reading the value back depends on pivotYear again.
      PutDigits(out, 0, 2, at.year % 100);
      PutDigits(out, 2, 2, at.month);
      PutDigits(out, 4, 2, at.day);
      return;
    case DateForm::DB:
      PutDigits(out, 0, 2, at.month);
      PutDigits(out, 2, 2, at.day);
      PutDigits(out, 4, 4, at.year);
      return;
    default:
      PutDigits(out, 0, 4, at.year);
      PutDigits(out, 4, 2, at.month);
      PutDigits(out, 6, 2, at.day);
      if (DayLength(form) == 12) {
        PutDigits(out, 8, 2, at.hour);
        PutDigits(out, 10, 2, at.minute);
      }
  }
}

}  // namespace

// Without a qualifier 8 bytes are taken as D8, so a DB date is only recognised by its qualifier.
std::optional<DateForm> FormOf(std::string_view qualifier, std::size_t length) {
  if (qualifier.empty()) {
    if (length == 6) return DateForm::D6;
    if (length == 8) return DateForm::D8;
    return {};
  }
  if (qualifier == "D6") return DateForm::D6;
  if (qualifier == "D8") return DateForm::D8;
  if (qualifier == "DB") return DateForm::DB;
  if (qualifier == "DT") return DateForm::DT;
  if (qualifier == "RD8") return DateForm::RD8;
  if (qualifier == "RDT") return DateForm::RDT;
  return {};
}

bool Valid(const DateTime& at) {
  // The month tests must stand before DaysIn, which the short circuit then calls with a valid
  // month only.
  return at.year >= 1 && at.year <= 9999 && at.month >= 1 && at.month <= 12 && at.day >= 1 &&
         at.day <= DaysIn(at.year, at.month) && at.hour >= 0 && at.hour <= 23 && at.minute >= 0 && at.minute <= 59;
}

std::optional<DateValue> ReadDate(std::string_view value, DateForm form, int pivotYear) {
  const std::size_t day = DayLength(form);
  const bool range = IsRange(form);
  // A range takes 17 bytes for RD8 and 25 for RDT. The size is compared first, so value[day] is in
  // bounds.
  if (value.size() != (range ? 2 * day + 1 : day) || (range && value[day] != '-')) return {};
  const std::optional<DateTime> start = ReadDay(value.substr(0, day), form, pivotYear);
  if (!start) return {};
  if (!range) return DateValue{form, *start, *start};
  const std::optional<DateTime> end = ReadDay(value.substr(day + 1), form, pivotYear);
  if (!end) return {};
  return DateValue{form, *start, *end};
}

void WriteDate(const DateValue& date, std::span<char> out) {
  const std::size_t day = DayLength(date.form);
  WriteDay(date.start, date.form, out.first(day));
  if (!IsRange(date.form)) return;
  out[day] = '-';
  WriteDay(date.end, date.form, out.subspan(day + 1, day));
}

DateTime AddDays(const DateTime& at, int days) {
  // 2024-02-28 plus 2 days gives 2024-03-01. CivilFromDays returns a time of 00:00, hence the two
  // copies below.
  DateTime moved = CivilFromDays(DaysFromCivil(at.year, at.month, at.day) + days);
  moved.hour = at.hour;
  moved.minute = at.minute;
  return moved;
}

bool IsDateOrRange(std::string_view value) {
  // The pivot of 0 has no effect, as D8 and RD8 carry four-digit years.
  if (value.size() == 8) return ReadDate(value, DateForm::D8, 0).has_value();
  const std::optional<DateValue> range = ReadDate(value, DateForm::RD8, 0);
  return range && range->start <= range->end;
}

}  // namespace edi::deidentify
