#include "value_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "edi/platform/generator.h"

namespace edi::deidentify {
namespace {

enum class Kind { kKept, kText, kNumber };

// What mangleData gives under opt, compared with random() from the same seed.
std::string Outcome(const std::string& s, const Options& opt) {
  platform::Generator::Process().Seed(42);
  const std::string got = mangleData(s, opt);
  platform::Generator::Process().Seed(42);
  const std::string replaced = random(s);
  if (got == replaced && got != s) return "replaced";
  if (got == s) return "kept";
  return "other: " + got;
}

TEST(MangleData, DecidesByLengthDateShapeAndKind) {
  const struct {
    int line;
    std::string value;
    Kind kind;
    // clang-format off
  } cases[] = {
      {__LINE__, "ABC", Kind::kKept},          {__LINE__, "NAN", Kind::kKept},
      {__LINE__, "123", Kind::kKept},          {__LINE__, "", Kind::kKept},
      {__LINE__, "20180315", Kind::kKept},     {__LINE__, "20180101-20181231", Kind::kKept},
      {__LINE__, "19ABCDEF", Kind::kKept},     {__LINE__, "21180315", Kind::kNumber},
      {__LINE__, "201803150", Kind::kNumber},  {__LINE__, "2018-03-15", Kind::kText},
      {__LINE__, "SMITH", Kind::kText},        {__LINE__, "555-1234", Kind::kText},
      {__LINE__, "125.50", Kind::kNumber},     {__LINE__, "1250", Kind::kNumber},
      {__LINE__, "+125", Kind::kNumber},       {__LINE__, "-0.50", Kind::kNumber},
      {__LINE__, "125.", Kind::kNumber},       {__LINE__, ".125", Kind::kNumber},
      {__LINE__, "1E+05", Kind::kNumber},      {__LINE__, "1e400", Kind::kText},
      {__LINE__, "1e-400", Kind::kNumber},     {__LINE__, "Infinity", Kind::kNumber},
      {__LINE__, "-INF", Kind::kNumber},       {__LINE__, "+inf", Kind::kNumber},
      {__LINE__, "nAn0", Kind::kText},         {__LINE__, "+nan", Kind::kText},
      {__LINE__, "125e", Kind::kText},         {__LINE__, "1,000", Kind::kText},
      {__LINE__, "1_000", Kind::kText},        {__LINE__, "0x1A", Kind::kText},
      {__LINE__, " 125", Kind::kText},         {__LINE__, "125 ", Kind::kText},
      {__LINE__, "1.2.3", Kind::kText},        {__LINE__, "++12", Kind::kText},
      {__LINE__, "1e+-5", Kind::kText},        {__LINE__, "..1.", Kind::kText},
      {__LINE__, "9223372036854775808", Kind::kNumber},  // past int64, still a double
      {__LINE__, "1.7976931348623157e308", Kind::kNumber},
      {__LINE__, "1.7976931348623159e308", Kind::kText},  // rounds past the largest double
      {__LINE__, "17976931348623157" + std::string(292, '0'), Kind::kNumber},
      {__LINE__, std::string(308, '9'), Kind::kNumber},  // below 10^308: plain digits, decided early
      {__LINE__, std::string(309, '9'), Kind::kText},    // past the largest double
      {__LINE__, "0.000e99999999999999999999", Kind::kNumber},
      {__LINE__, "0.001e310", Kind::kNumber},
      {__LINE__, "ABC\xC3\xA9", Kind::kText},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line << " value '" << c.value << "'");
    for (bool deText : {false, true}) {
      for (bool deNum : {false, true}) {
        const bool replaced = (c.kind == Kind::kText && deText) || (c.kind == Kind::kNumber && deNum);
        const std::string got = Outcome(c.value, {deText, deNum, true, true});
        // A replacement can by chance equal its input; these values are long enough not to.
        EXPECT_EQ(got, replaced ? "replaced" : "kept") << "DeText " << deText << " DeNum " << deNum;
      }
    }
  }
}

// The first-byte shortcut never turns a number into text: for every first byte, each
// ending that makes a number with some first byte is tried.
TEST(MangleData, TheFirstByteShortcutMissesNoNumber) {
  for (int b = 0; b < 256; ++b) {
    for (const char* rest : {"", "123", ".5e3", "nf", "NFINITY", "an", "5", "e5", "000"}) {
      const std::string value = std::string(1, static_cast<char>(b)) + rest;
      if (Numeric(value)) {
        EXPECT_TRUE(MayBeNumeric(value[0])) << value;
      }
    }
  }
}

// The shortcut for digits with at most one point takes exactly those, whatever follows them,
// and each is a number. The bytes tried are those and their neighbours, high bit or not.
TEST(MangleData, PlainDecimalsAreNumbersAndNothingElseIs) {
  const std::string alphabet = "0189./:-+eE \xAE\xB0\xB9";
  std::uint64_t state = 11;
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  for (int round = 0; round < 300000; ++round) {
    const std::size_t n = 2 + next() % 15;
    std::string padded(n + 16, round % 2 == 0 ? '.' : '5');  // what follows must not count
    for (std::size_t i = 0; i < n; ++i) padded[i] = alphabet[next() % (round % 3 == 0 ? 5 : alphabet.size())];
    const std::string value = padded.substr(0, n);
    const bool digitsAndPoints = value.find_first_not_of("0123456789.") == std::string::npos;
    const bool want = digitsAndPoints && std::count(value.begin(), value.end(), '.') <= 1;
    ASSERT_EQ(PlainDecimalPadded(padded.data(), n), want) << "'" << value << "'";
    if (want) {
      ASSERT_TRUE(Numeric(value)) << value;
    }
  }
}

TEST(Random, KeepsLengthClassAndEveryOtherByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (int round = 0; round < 50; ++round) {
    const std::string out = random(all);
    ASSERT_EQ(out.size(), all.size());
    for (int b = 0; b < 256; ++b) {
      const char in = all[static_cast<std::size_t>(b)];
      const char got = out[static_cast<std::size_t>(b)];
      if (in >= 'A' && in <= 'Z') {
        EXPECT_TRUE(got >= 'A' && got <= 'Z');
      } else if (in >= 'a' && in <= 'z') {
        EXPECT_TRUE(got >= 'a' && got <= 'z');
      } else if (in >= '0' && in <= '9') {
        EXPECT_TRUE(got >= '0' && got <= '9');
      } else {
        EXPECT_EQ(got, in) << "byte " << b;
      }
    }
  }
}

TEST(Random, InfinityKeepsTheCaseOfEachLetter) {
  const std::string out = random("Infinity");
  EXPECT_TRUE(out[0] >= 'A' && out[0] <= 'Z');
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(out[i] >= 'a' && out[i] <= 'z');
}

}  // namespace
}  // namespace edi::deidentify
