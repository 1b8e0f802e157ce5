#include "keyed_stand_ins.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edi/deidentify/element_kinds.h"
#include "edi/deidentify/pass.h"
#include "kept_values.h"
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

std::string StandIn(std::string value, ElementKind kind) {
  KeyedInPlace(value, kind, kKey);
  return value;
}

// value, of kind, with 16 bytes after it, as in the writer's buffer, given its stand-in by
// standIns; the bytes after it must come back as they were.
std::string ThroughValue(KeyedStandIns& standIns, const std::string& value, ElementKind kind) {
  const std::string after = "*0123456789ABCDE";
  std::string buffer = value + after;
  standIns.Value(buffer.data(), value.size(), kind);
  EXPECT_EQ(buffer.substr(value.size()), after) << value;
  return buffer.substr(0, value.size());
}

// The stand-in is KeyedInPlace's whether a value was seen before or not, and whether another
// value took its place in between: values of every length around the longest that are kept
// in each table, values that differ in one byte or only in their length, the same values of
// other kinds, and enough others to fill every place many times.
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
  const ElementKind kinds[] = {ElementKind::Identifier, ElementKind::Postal, ElementKind::Code, ElementKind::Unknown};
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Every value of the first hundred in every kind, the others in one kind each.
      for (const ElementKind kind : kinds) {
        if (i >= 100 && kind != kinds[i % std::size(kinds)]) continue;
        ASSERT_EQ(ThroughValue(standIns, values[i], kind), StandIn(values[i], kind))
            << "round " << round << ", kind " << ElementKindName(kind) << ": " << values[i];
      }
    }
  }
}

// The segment's values as KeyedInPlace replaces them, each with the kind the table of kinds
// gives its element: an NPI keeps its first digit and a valid check digit where its qualifier
// says XX, in either segment, in any component; the same bytes in elements of two kinds get
// two stand-ins; an element the table does not know is of kind Unknown.
TEST(KeyedStandIns, ReplaceASegmentsValuesByTheirElementsKinds) {
  using enum ElementKind;
  Options opt;
  opt.key = &kKey;
  const std::string npi = "1234567893";
  const std::string middle = StandIn(npi.substr(1, 8), Npi);
  std::string valid = "1" + middle + "0";
  SetNpiCheckDigit(valid);
  const struct {
    int line;
    std::string segment;
    std::string want;
  } cases[] = {
      {__LINE__, "NM1*85*2*CLINIC*****XX*" + npi, "NM1*85*2*" + StandIn("CLINIC", OrgName) + "*****XX*" + valid},
      {__LINE__, "N1*PR*PAYER*XX*" + npi, "N1*PR*" + StandIn("PAYER", OrgName) + "*XX*" + valid},
      {__LINE__, "NM1*85*2*A*****XX*" + npi + ":" + npi, "NM1*85*2*A*****XX*" + valid + ":" + valid},
      // Another qualifier, another place: no NPI.
      {__LINE__, "NM1*IL*1*A*****MI*" + npi, "NM1*IL*1*A*****MI*" + StandIn(npi, Identifier)},
      {__LINE__, "N1*PR*PAYER*FI*" + npi, "N1*PR*" + StandIn("PAYER", OrgName) + "*FI*" + StandIn(npi, OrgId)},
      {__LINE__, "NM1*85*2*" + npi + "*****XX*ABCDEFGHIJ",
       "NM1*85*2*" + StandIn(npi, OrgName) + "*****XX*" + StandIn("ABCDEFGHIJ", Npi)},
      // One value's bytes in a city, a ZIP, a procedure code, a claim's number and an amount.
      {__LINE__, "N4*99213*IL*99213", "N4*" + StandIn("99213", City) + "*IL*" + StandIn("99213", Postal)},
      {__LINE__, "SV1*HC:99213:::::99213*99213",
       "SV1*HC:" + StandIn("99213", Code) + ":::::" + StandIn("99213", Text) + "*" + StandIn("99213", Amount)},
      {__LINE__, "CLM*99213*99213", "CLM*" + StandIn("99213", Identifier) + "*" + StandIn("99213", Amount)},
      {__LINE__, "REF*TJ*99213", "REF*TJ*" + StandIn("99213", OrgId)},
      {__LINE__, "REF*EA*99213", "REF*EA*" + StandIn("99213", Identifier)},
      // Elements and components counted across the scan's blocks of 64 bytes.
      {__LINE__, "NM1*85*2*" + std::string(60, 'Q') + "*B*C*D*E*XX*" + npi,
       "NM1*85*2*" + StandIn(std::string(60, 'Q'), OrgName) + "*B*C*D*E*XX*" + valid},
      // A NUL byte that ends one block makes the separator that starts the next data.
      {__LINE__, "NM1*85*2*" + std::string(54, 'Q') + std::string("\0*CD", 4) + "*B*C*D*E*XX*" + npi,
       "NM1*85*2*" + StandIn(std::string(54, 'Q') + std::string("\0*CD", 4), OrgName) + "*B*C*D*E*XX*" + valid},
      {__LINE__, "SV1*HC:" + std::string(70, '9') + ":::::99213*99213",
       "SV1*HC:" + StandIn(std::string(70, '9'), Code) + ":::::" + StandIn("99213", Text) + "*" +
           StandIn("99213", Amount)},
      {__LINE__, "SV1*HC:" + std::string(50, '9') + ":" + std::string(20, '8') + "::::99213*99213",
       "SV1*HC:" + StandIn(std::string(50, '9'), Code) + ":" + StandIn(std::string(20, '8'), Code) +
           "::::" + StandIn("99213", Text) + "*" + StandIn("99213", Amount)},
      // Past the table's elements, and in a segment it does not know: Unknown.
      {__LINE__, "N4*A*B*C*D*E*99213*G*99213",
       "N4*A*B*C*D*E*" + StandIn("99213", Identifier) + "*G*" + StandIn("99213", Unknown)},
      // Kept values and the ID stay; an escaped separator is data.
      {__LINE__, "NM1*85*2*ABC*****XX*20240101", "NM1*85*2*ABC*****XX*20240101"},
      {__LINE__, std::string("NM1*85*2*AB\0*CD", 15),
       std::string("NM1*85*2*", 9) + StandIn(std::string("AB\0*CD", 6), OrgName)},
      // A component separator after the ID: what follows it in the ID's element is values.
      {__LINE__, "NM1:ABCDEF*85*2*A*****XX*" + npi, "NM1:" + StandIn("ABCDEF", Unknown) + "*85*2*A*****XX*" + valid},
      {__LINE__, "NM1:AB:ABCDEF*85", "NM1:AB:" + StandIn("ABCDEF", Unknown) + "*85"},
      {__LINE__, "NM1", "NM1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    KeyedStandIns standIns(opt);
    std::string buffer = c.segment + "~" + std::string(64, '#');
    const std::string id = c.segment.substr(0, std::min(c.segment.find_first_of("*:"), c.segment.size()));
    standIns.Segment(buffer.data(), c.segment.size(), parser::Separators{}, KeyedStandIns::KindsNumber(PackId(id)));
    EXPECT_EQ(buffer, c.want + "~" + std::string(64, '#'));
  }
  EXPECT_TRUE(NpiValid(valid)) << valid;
  EXPECT_NE(valid, npi);
  EXPECT_EQ(KeyedStandIns::KindsNumber(PackId("ZZZ")), 0);
  EXPECT_NE(StandIn("99213", Postal), StandIn("99213", Code));
}

// A place whose kind hangs on qualifiers gets the rows' own answer whatever the codes met before
// it in the same pass: a name after every entity code of one and two letters, of a person and
// of an organisation, more than the answers kept for such places.
TEST(KeyedStandIns, QualifiersMetBeforeDecideNothingOfTheNextValue) {
  Options opt;
  opt.key = &kKey;
  KeyedStandIns standIns(opt);
  std::vector<std::string> codes;
  for (char a = 'A'; a <= 'Z'; ++a) {
    codes.emplace_back(1, a);
    for (char b = '0'; b <= 'Z'; b = b == '9' ? 'A' : static_cast<char>(b + 1)) codes.push_back({a, b});
  }
  for (int round = 0; round < 2; ++round) {
    for (const std::string& code : codes) {
      for (const std::string type : {"1", "2"}) {
        SCOPED_TRACE(testing::Message() << "NM1*" << code << "*" << type);
        const std::string_view elements[] = {"NM1", code, type, "WHITAKER"};
        const ElementRow* row = RowFor(RowsOf("NM1"), elements, 3, 0);
        ASSERT_NE(row, nullptr);
        std::string segment = "NM1*" + code + "*" + type + "*WHITAKER" + std::string(64, '#');
        standIns.Segment(segment.data(), segment.size() - 64, parser::Separators{},
                         KeyedStandIns::KindsNumber(PackId("NM1")));
        ASSERT_EQ(segment.substr(0, segment.size() - 64),
                  "NM1*" + code + "*" + type + "*" + StandIn("WHITAKER", row->kind));
      }
    }
  }
}

// A trace number is a person's in an eligibility request and its answer, an organisation's
// elsewhere: the transaction set the last ST began decides.
TEST(KeyedStandIns, TheTransactionSetDecidesWhatATraceNumberIs) {
  Options opt;
  opt.key = &kKey;
  KeyedStandIns standIns(opt);
  const auto replaced = [&standIns](std::string segment) {
    segment += std::string(64, '#');
    standIns.Segment(segment.data(), segment.size() - 64, parser::Separators{},
                     KeyedStandIns::KindsNumber(PackId("TRN")));
    return segment.substr(0, segment.size() - 64);
  };
  EXPECT_EQ(replaced("TRN*1*TRACE1234"), "TRN*1*" + StandIn("TRACE1234", ElementKind::OrgId));
  standIns.Enter("ST*270*0001", parser::Separators{});
  EXPECT_EQ(replaced("TRN*1*TRACE1234"), "TRN*1*" + StandIn("TRACE1234", ElementKind::Identifier));
  standIns.Enter("ST*837*0001", parser::Separators{});
  EXPECT_EQ(replaced("TRN*1*TRACE1234"), "TRN*1*" + StandIn("TRACE1234", ElementKind::OrgId));
}

// A segment's values are replaced in one pass, so a row may read only what stands before its
// element, and reads it after the values before it were replaced: every qualifier of a segment
// the default rules replace stands in an earlier element and is a code of at most 3 bytes,
// which they never replace; only kept segments (HI) have rows that hang on a component's code.
// Elements are found by their number up to kNumbered, each reading kQualifiersRead at most.
TEST(KeyedStandIns, RowsReadQualifiersBeforeTheirElementAsTheInputHasThem) {
  std::map<std::pair<std::string_view, int>, std::set<int>> reads;
  for (const ElementRow& row : ElementTable()) {
    EXPECT_LT(row.element, KeyedStandIns::kNumbered) << row.segment;
    if (row.qualifier != 0) reads[{row.segment, row.element}].insert(row.qualifier);
  }
  for (const auto& [place, qualifiers] : reads) {
    EXPECT_LE(qualifiers.size(), KeyedStandIns::kQualifiersRead) << place.first << " element " << place.second;
  }
  for (const ElementRow& row : ElementTable()) {
    if (row.qualifier == 0 || row.qualifier == kTransactionSet || donttouch(row.segment)) continue;
    SCOPED_TRACE(testing::Message() << row.segment << " element " << int{row.element});
    EXPECT_EQ(row.component, 0);
    EXPECT_LT(row.qualifier, row.element);
    for (std::size_t at = 0; at < row.when.size();) {
      const std::size_t end = std::min(row.when.find(' ', at), row.when.size());
      EXPECT_LE(end - at, kLongestKept) << row.when.substr(at, end - at);
      at = end + 1;
    }
  }
}

}  // namespace
}  // namespace edi::deidentify
