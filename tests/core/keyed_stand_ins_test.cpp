#include "keyed_stand_ins.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "edi/deidentify/element_kinds.h"
#include "npi.h"
#include "value_rule.h"

namespace edi::deidentify {
namespace {

Key TestKey() {
  std::array<unsigned char, kKeyBytes> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(7 * i + 3);
  return Key(bytes);
}

const Key kKey = TestKey();

std::string StandIn(std::string value) {
  KeyedInPlace(value, kKey);
  return value;
}

// value with 16 bytes after it, as in the writer's buffer, given its stand-in by standIns;
// the bytes after it must come back as they were.
std::string ThroughValue(KeyedStandIns& standIns, const std::string& value) {
  const std::string after = "*0123456789ABCDE";
  std::string buffer = value + after;
  standIns.Value(buffer.data(), value.size());
  EXPECT_EQ(buffer.substr(value.size()), after) << value;
  return buffer.substr(0, value.size());
}

// The stand-in is KeyedInPlace's whether a value was seen before or not, and whether another
// value took its place in between: values of every length around the longest that are kept
// in each table, values that differ in one byte or only in their length, and enough others
// to fill every place many times.
TEST(KeyedStandIns, GiveEachValueItsKeyedStandInWhetherSeenBeforeOrNot) {
  Options opt;
  opt.key = &kKey;
  KeyedStandIns standIns(opt);
  std::vector<std::string> values;
  for (std::size_t size = 1; size <= 70; ++size) {
    values.push_back(std::string("Qx7-").substr(0, size % 4) + std::string(size - size % 4, 'B'));
  }
  values.insert(values.end(), {"SMITH", "SMITG", "SMIT", "SMITH ", "TUB996010208", "TUB99601020", "2409 PINE LN",
                               "1234567893", "ABCD", std::string("ABCD\0", 5), std::string("AB\0CD", 5)});
  const std::string payer = "ALLIANCE HEALTH AND LIFE INSURANCE";
  values.insert(values.end(),
                {payer, payer + " ", "BLLIANCE HEALTH AND LIFE INSURANCE", "ALLIANCE HEALTH AND LIFE INSURANCF",
                 "ALLIANCE HEALTH AND_LIFE INSURANCE", payer + payer, payer.substr(0, 17)});
  // Every long length of one value: with 256 places, some of its shorter forms share a place
  // with a longer one and must not take its stand-in's first bytes.
  for (std::size_t size = 64; size > 16; --size) values.push_back((payer + payer).substr(0, size));
  // Long values that share their first and last 16 bytes, which tell their place.
  for (char c = '0'; c <= '9'; ++c)
    values.push_back("ALLIANCE HEALTH PLAN " + std::string(1, c) + " AND LIFE INSURANCE");
  for (int i = 0; i < 20000; ++i) {
    values.push_back("M" + std::to_string(1000000 + 7919 * i));
    if (i % 4 == 0) values.push_back("NORTHSIDE PEDIATRICS " + std::to_string(7919 * i));
  }
  for (int round = 0; round < 3; ++round) {
    for (const std::string& v : values) {
      ASSERT_EQ(ThroughValue(standIns, v), StandIn(v)) << "round " << round << ": " << v;
    }
  }
}

// The segment's values as KeyedInPlace replaces them, an NPI keeping its first digit and a
// valid check digit where its qualifier says XX, in either segment, in any component.
TEST(KeyedStandIns, ReplaceASegmentsValuesAndKeepNpisValid) {
  Options opt;
  opt.key = &kKey;
  const std::string npi = "1234567893";
  const std::string middle = StandIn(npi.substr(1, 8));
  std::string valid = "1" + middle + "0";
  SetNpiCheckDigit(valid);
  const struct {
    int line;
    std::string segment;
    std::string want;
  } cases[] = {
      {__LINE__, "NM1*85*2*CLINIC*****XX*" + npi, "NM1*85*2*" + StandIn("CLINIC") + "*****XX*" + valid},
      {__LINE__, "N1*PR*PAYER*XX*" + npi, "N1*PR*" + StandIn("PAYER") + "*XX*" + valid},
      {__LINE__, "NM1*85*2*A*****XX*" + npi + ":" + npi, "NM1*85*2*A*****XX*" + valid + ":" + valid},
      // Another qualifier, another place: no NPI.
      {__LINE__, "NM1*IL*1*A****MI*" + npi, "NM1*IL*1*A****MI*" + StandIn(npi)},
      {__LINE__, "N1*PR*PAYER*FI*" + npi, "N1*PR*" + StandIn("PAYER") + "*FI*" + StandIn(npi)},
      {__LINE__, "NM1*85*2*" + npi + "*****XX*ABCDEFGHIJ",
       "NM1*85*2*" + StandIn(npi) + "*****XX*" + StandIn("ABCDEFGHIJ")},
      // Kept values and the ID stay; an escaped separator is data.
      {__LINE__, "NM1*85*2*ABC*****XX*20240101", "NM1*85*2*ABC*****XX*20240101"},
      {__LINE__, std::string("NM1*85*2*AB\0*CD", 15), std::string("NM1*85*2*", 9) + StandIn(std::string("AB\0*CD", 6))},
      // A component separator after the ID: what follows it in the ID's element is values.
      {__LINE__, "NM1:ABCDEF*85*2*A*****XX*" + npi, "NM1:" + StandIn("ABCDEF") + "*85*2*A*****XX*" + valid},
      {__LINE__, "NM1:AB:ABCDEF*85", "NM1:AB:" + StandIn("ABCDEF") + "*85"},
      {__LINE__, "NM1", "NM1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    KeyedStandIns standIns(opt);
    std::string buffer = c.segment + "~" + std::string(64, '#');
    standIns.Segment(buffer.data(), c.segment.size(), parser::Separators{});
    EXPECT_EQ(buffer, c.want + "~" + std::string(64, '#'));
  }
  EXPECT_TRUE(NpiValid(valid)) << valid;
  EXPECT_NE(valid, npi);
}

// The walk finds an NPI's qualifier among the elements before it: every row that decides
// whether an element of a segment is an NPI names a qualifier that stands before that element.
TEST(KeyedStandIns, NpiRowsReadQualifiersBeforeTheirElement) {
  for (const ElementRow& npiRow : ElementTable()) {
    if (npiRow.kind != ElementKind::Npi) continue;
    for (const ElementRow& row : RowsOf(npiRow.segment)) {
      if (row.element != npiRow.element) continue;
      SCOPED_TRACE(testing::Message() << row.segment << " element " << int{row.element});
      EXPECT_LT(row.qualifier, row.element);
      if (&row == &npiRow) break;
    }
  }
}

}  // namespace
}  // namespace edi::deidentify
