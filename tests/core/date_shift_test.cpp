#include "date_shift.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace edi::deidentify {
namespace {

namespace chr = std::chrono;

Key TestKey(unsigned char first) {
  std::array<unsigned char, kKeyBytes> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(first + 7 * i);
  return Key(bytes);
}

std::vector<std::string_view> Elements(std::string_view segment) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i <= segment.size(); ++i) {
    if (i == segment.size() || segment[i] == '*') {
      out.push_back(segment.substr(at, i - at));
      at = i + 1;
    }
  }
  return out;
}

// The days from 1970-01-01 of a CCYYMMDD day at `s`, by the standard library's calendar,
// or empty when it is no day.
std::optional<int> Day(std::string_view s) {
  const auto n = [&](std::size_t at, std::size_t len) { return std::stoi(std::string(s.substr(at, len))); };
  const chr::year_month_day ymd{chr::year(n(0, 4)), chr::month(static_cast<unsigned>(n(4, 2))),
                                chr::day(static_cast<unsigned>(n(6, 2)))};
  if (!ymd.ok()) return {};
  return static_cast<int>(chr::sys_days(ymd).time_since_epoch().count());
}

TEST(DateShift, DaysAreWithinAYearAndNeverNone) {
  std::array<int, 731> seen{};
  for (std::uint64_t seed = 0; seed < 100'000; ++seed) {
    for (const std::uint64_t s : std::array<std::uint64_t, 3>{seed, ~seed, seed * 0x9e3779b97f4a7c15ULL}) {
      const int days = ShiftDays(s);
      ASSERT_GE(days, -365);
      ASSERT_LE(days, 365);
      ASSERT_NE(days, 0);
      ++seen[static_cast<std::size_t>(days + 365)];
    }
  }
  for (int days = -365; days <= 365; ++days)
    EXPECT_EQ(seen[static_cast<std::size_t>(days + 365)] == 0, days == 0) << days;
}

// Every form, across month and year ends and 29 February, moved by many people's days: the
// form, the validity and the order of a range stay, and each day moves by exactly the days.
TEST(DateShift, MovesDatesInTheirFormsByTheDaysOfThePerson) {
  const struct {
    int line;
    std::string value;
    std::string qualifier;
    std::size_t day;  // the length of one day: CCYYMMDD, then the time of day if any
  } cases[] = {
      {__LINE__, "20241231", "D8", 8},
      {__LINE__, "20240229", "D8", 8},
      {__LINE__, "20230228", "", 8},
      {__LINE__, "20000301", "D8", 8},
      {__LINE__, "19991231-20000229", "RD8", 8},
      {__LINE__, "20240101-20241231", "RD8", 8},
      {__LINE__, "202402291530", "DT", 12},
      {__LINE__, "202312312359-202401010000", "RDT", 12},
  };
  const Key key = TestKey(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    for (int person = 0; person < 60; ++person) {
      DateShift shift(key, 2026);
      const std::string id = "M" + std::to_string(person);
      const std::string nm1 = "NM1*IL*1*DOE*JOHN****MI*" + id;
      shift.See(Elements(nm1));
      std::string moved = c.value;
      ASSERT_TRUE(shift.Move(moved, c.qualifier));
      ASSERT_EQ(moved.size(), c.value.size());
      for (std::size_t at = 0; at < c.value.size(); at += c.day + 1) {
        EXPECT_EQ(moved.substr(at + 8, c.day - 8), c.value.substr(at + 8, c.day - 8)) << "time of day kept";
        const std::optional<int> before = Day(c.value.substr(at, 8));
        const std::optional<int> after = Day(moved.substr(at, 8));
        ASSERT_TRUE(after) << moved;
        EXPECT_EQ(*after - *before, shift.Days()) << moved;
      }
      if (c.value.size() > c.day) {
        EXPECT_EQ(moved[c.day], '-');
        EXPECT_LE(moved.substr(0, c.day), moved.substr(c.day + 1)) << moved;
      }
    }
  }
}

TEST(DateShift, LeavesWhatIsNoDateAsItIs) {
  const Key key = TestKey(3);
  const DateShift shift(key, 2026);
  for (const auto& [value, qualifier] : std::vector<std::pair<std::string, std::string>>{{"20240230", "D8"},
                                                                                         {"2024", "D8"},
                                                                                         {"ABCDEFGH", ""},
                                                                                         {"20240101", "TM"},
                                                                                         {"20241301-20241231", "RD8"},
                                                                                         {"00010101", "D8"}}) {
    std::string moved = value;
    const bool ok = shift.Move(moved, qualifier);
    // Year 1 moves only forward: the key's days decide.
    if (value == "00010101" && shift.Days() > 0) continue;
    EXPECT_FALSE(ok) << value;
    EXPECT_EQ(moved, value);
  }
}

// The person in effect after each segment: their days, or the key's own with no one.
TEST(DateShift, FollowsThePersonInEffect) {
  const Key key = TestKey(5);
  const int none = ShiftDays(key.PersonSeed({}));
  const auto of = [&](std::string_view id) { return ShiftDays(key.PersonSeed(id)); };
  const struct {
    int line;
    std::vector<std::pair<std::string, int>> segments;  // each, and the days after it
  } cases[] = {
      // clang-format off
      // An 837: the subscriber's loop, then a patient loop whose name carries no identifier.
      {__LINE__, {{"ST*837*0001", none}, {"HL*2*1*22*1", none}, {"NM1*IL*1*DOE*JOHN****MI*M1", of("M1")},
                  {"DMG*D8*19800101*M", of("M1")}, {"CLM*C1*100", of("M1")}, {"DTP*472*D8*20240101", of("M1")},
                  {"HL*3*2*23*0", none}, {"NM1*QC*1*DOE*JANE", none}, {"NM1*IL*1*ROE*RICK****MI*M2", of("M2")}}},
      // An 834: the member's ID in REF*0F names them; the SSN in NM1*IL after it does not.
      {__LINE__, {{"INS*Y*18*021*28*A", none}, {"REF*0F*M1", of("M1")}, {"REF*1L*GROUP7", of("M1")},
                  {"NM1*IL*1*DOE*JOHN****34*123456789", of("M1")}, {"INS*Y*18*021*28*A", none},
                  {"NM1*IL*1*ROE*RICK****34*987654321", of("987654321")}, {"ST*834*0002", none}}},
      // An 835: the patient after CLP, not the insured after them; the next CLP ends them.
      {__LINE__, {{"CLP*C1*1*100*80", none}, {"NM1*QC*1*DOE*JOHN****MI*M1", of("M1")},
                  {"NM1*IL*1*DOE*JANE****MI*M9", of("M1")}, {"DTM*232*20240101", of("M1")},
                  {"CLP*C2*1*100*80", none}, {"NM1*PR*2*PAYER*****PI*M1", none}}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    DateShift shift(key, 2026);
    for (const auto& [segment, days] : c.segments) {
      shift.See(Elements(segment));
      EXPECT_EQ(shift.Days(), days) << segment;
    }
  }
  EXPECT_NE(of("M1"), of("M2"));
  EXPECT_NE(ShiftDays(TestKey(6).PersonSeed("M1")), of("M1")) << "another key, other days";
}

}  // namespace
}  // namespace edi::deidentify
