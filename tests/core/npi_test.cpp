/*
 * Checks NpiValid against fixed values, then uses it to judge the digit SetNpiCheckDigit writes,
 * so the second test relies on the first.
 */
#include "npi.h"

#include <gtest/gtest.h>

#include <string>

namespace edi::deidentify {
namespace {

// For 1234567893 the first nine digits give a Luhn sum of 43 and the prefix adds 24; check digit 3
// makes 70, a multiple of ten.
TEST(Npi, ChecksTheLuhnDigitBehindThePrefix) {
  const struct {
    int line;
    std::string value;
    bool valid;
  } cases[] = {
      {__LINE__, "1234567893", true},  // the example every validator is tested with
      {__LINE__, "1234567890", false},  {__LINE__, "1245319599", true}, {__LINE__, "1245319598", false},
      {__LINE__, "2000000002", true},   {__LINE__, "123456789", false},  // nine digits
      {__LINE__, "12345678930", false},                                  // eleven
      {__LINE__, "12345A7893", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NpiValid(c.value), c.valid) << "line " << c.line << ": " << c.value;
}

TEST(Npi, SetsTheCheckDigitOfAnyNineDigits) {
  for (std::string npi : {"1234567890", "1245319590", "2999999999", "1000000000"}) {
    SetNpiCheckDigit(npi);
    EXPECT_TRUE(NpiValid(npi)) << npi;
  }
  // Too short to be an NPI, so it must come back unchanged.
  std::string notOne = "12345";
  SetNpiCheckDigit(notOne);
  EXPECT_EQ(notOne, "12345");
}

}  // namespace
}  // namespace edi::deidentify
