/*
 * Checks how date values are read by qualifier and length, written back, moved by whole days, and
 * told apart from other text of the same shape. RoundTrip chains the form lookup, the read and the
 * write, so one table covers accepted and refused values alike. The tests share no state, and
 * table rows record their own line number so that a failure points at the row rather than at the
 * loop.
 */
#include "x12_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace edi::deidentify {
namespace {

// The value read in the form its qualifier names and written back: the same bytes when it
// reads, "invalid" when it does not.
std::string RoundTrip(const std::string& value, const std::string& qualifier) {
  // A value can fail in two places, and the results differ: "2018031" under D8 gets a form and
  // then fails to read, while with no qualifier its seven bytes match no form at all.
  const std::optional<DateForm> form = FormOf(qualifier, value.size());
  if (!form) return "no form";
  const std::optional<DateValue> date = ReadDate(value, *form, 2018);
  if (!date) return "invalid";
  // Sized to the input and filled with '?', so a byte that WriteDate leaves untouched shows up as
  // a mismatch.
  std::string out(value.size(), '?');
  WriteDate(*date, out);
  return out;
}

TEST(X12Date, ReadsEachFormWithItsCalendar) {
  const struct {
    int line;
    std::string value;
    std::string qualifier;
    std::string want;
  } cases[] = {
      {__LINE__, "20180315", "D8", "20180315"},
      {__LINE__, "20180315", "", "20180315"},  // no qualifier: eight bytes are CCYYMMDD
      {__LINE__, "180315", "", "180315"},      // six are YYMMDD
      {__LINE__, "180315", "D6", "180315"},
      {__LINE__, "03152018", "DB", "03152018"},
      {__LINE__, "201803151405", "DT", "201803151405"},
      {__LINE__, "20180101-20181231", "RD8", "20180101-20181231"},
      {__LINE__, "201801010800-201801011730", "RDT", "201801010800-201801011730"},
      {__LINE__, "20160229", "D8", "20160229"},
      {__LINE__, "20000229", "D8", "20000229"},  // divisible by 400: a leap year
      {__LINE__, "19000229", "D8", "invalid"},   // by 100 alone: none
      {__LINE__, "20170229", "D8", "invalid"},
      {__LINE__, "20180431", "D8", "invalid"},
      {__LINE__, "20181301", "D8", "invalid"},
      {__LINE__, "20180100", "D8", "invalid"},
      {__LINE__, "2000 ELM", "D8", "invalid"},
      {__LINE__, "201803152405", "DT", "invalid"},
      {__LINE__, "201803151460", "DT", "invalid"},
      {__LINE__, "20180101_20181231", "RD8", "invalid"},
      {__LINE__, "20180101-2018123", "RD8", "invalid"},
      {__LINE__, "2018031", "D8", "invalid"},
      {__LINE__, "1405", "TM", "no form"},
      {__LINE__, "2018031", "", "no form"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.value, c.qualifier), c.want) << "line " << c.line << ": " << c.value << " " << c.qualifier;
  }
}

// With the pivot at 2018 the window runs from 1919 to 2018: 18 gives 2018, but 19 would pass the
// pivot and so gives 1919. RoundTrip cannot show this, since six digits are written back without
// their century.
TEST(X12Date, SixDigitYearsFallInTheCenturyEndingAtThePivot) {
  EXPECT_EQ(ReadDate("180315", DateForm::D6, 2018)->start.year, 2018);
  EXPECT_EQ(ReadDate("190315", DateForm::D6, 2018)->start.year, 1919);
  EXPECT_EQ(ReadDate("991231", DateForm::D6, 2018)->start.year, 1999);
}

TEST(X12Date, AddsDaysAcrossMonthYearAndLeapDays) {
  const struct {
    int line;
    // Rows without an hour and minute leave both at their defaults; the first row shows that a
    // time of day survives the shift.
    DateTime from;
    int days;
    // From 29 February 2016, 365 days end on 28 February 2017, a day short of 1 March, because the
    // leap day is already the starting point.
    DateTime want;
  } cases[] = {
      {__LINE__, {2018, 1, 31, 9, 30}, 1, {2018, 2, 1, 9, 30}},
      {__LINE__, {2018, 12, 31}, 1, {2019, 1, 1}},
      {__LINE__, {2016, 2, 28}, 1, {2016, 2, 29}},
      {__LINE__, {2016, 2, 29}, 365, {2017, 2, 28}},
      {__LINE__, {2019, 3, 1}, -1, {2019, 2, 28}},
      {__LINE__, {2018, 1, 1}, -365, {2017, 1, 1}},
      {__LINE__, {1970, 1, 1}, -1, {1969, 12, 31}},
  };
  for (const auto& c : cases) EXPECT_EQ(AddDays(c.from, c.days), c.want) << "line " << c.line;
}

// The date-shaped values the default rules keep, read strictly.
TEST(X12Date, DateShapesAreValidDaysOrOrderedRanges) {
  // No qualifier is given here, so digits alone must not pass: "20012345" would need a month 23,
  // and "20181231-20180101" holds two real days but ends before it starts.
  const struct {
    int line;
    std::string value;
    bool date;
  } cases[] = {
      {__LINE__, "20180315", true},           {__LINE__, "20180101-20181231", true},
      {__LINE__, "2000 ELM", false},          {__LINE__, "20012345", false},
      {__LINE__, "19876543", false},          {__LINE__, "20181231-20180101", false},
      {__LINE__, "20180101-2018123A", false}, {__LINE__, "1999123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDateOrRange(c.value), c.date) << "line " << c.line << ": " << c.value;
}

}  // namespace
}  // namespace edi::deidentify
