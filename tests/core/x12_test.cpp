#include "edi/pkg/parser/x12.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/interchange.h"
#include "tests/support/memory_io.h"

namespace edi::parser {
namespace {

using edi::testkit::Interchange;
using edi::testkit::Isa;
using edi::testkit::MemorySource;

struct Scanned {
  std::vector<std::string> raws;  // Raw of every segment after the header
  Error err;
  std::string crlf;
};

Scanned ScanAll(std::string_view input, std::size_t chunk = 1 << 20) {
  MemorySource source(input, chunk);
  X12 x12(source);
  Scanned out;
  while (x12.Scan()) {
    if (x12.Segment()->Index > 1) out.raws.push_back(x12.Segment()->Raw);
  }
  out.err = x12.Err();
  out.crlf = x12.Crlf();
  return out;
}

TEST(X12Detect, FindsSeparatorsAndLineBreakRun) {
  const struct {
    int line;
    std::string afterHeader;
    std::string crlf;
  } cases[] = {
      {__LINE__, "GS*A~", ""},
      {__LINE__, "\nGS*A~", "\n"},
      {__LINE__, "\r\nGS*A~", "\r\n"},
      {__LINE__, "\r\n\r\nGS*A~", "\r\n\r\n"},
      {__LINE__, "\n\n\n\n\nGS*A~", "\n\n\n\n"},  // no GS within reach: four bytes are the run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const std::string input = Isa('|', '^', '!') + c.afterHeader + std::string(20, 'X') + "!";
    MemorySource source(input);
    X12 x12(source);
    ASSERT_TRUE(x12.Scan());
    EXPECT_EQ(x12.Separators(), std::make_tuple('!', '|', '^'));
    EXPECT_EQ(x12.Crlf(), c.crlf);
    EXPECT_EQ(x12.Segment()->Index, 1);
    EXPECT_EQ(x12.Segment()->Name, "ISA");
    EXPECT_EQ(x12.Segment()->Elems.size(), 17u);
    EXPECT_EQ(x12.Segment()->Elems.back().Text, "^");
  }
}

TEST(X12Detect, RejectsShortAndForeignInput) {
  const std::string header = Isa() + "\nGS*HC~\n";
  const struct {
    int line;
    std::string input;
    const Error& want;
  } cases[] = {
      {__LINE__, header.substr(0, 124), ErrNoX12Seps},
      {__LINE__, "", ErrNoX12Seps},
      {__LINE__, "isa" + header.substr(3) + std::string(20, ' '), ErrNoISA},
      {__LINE__, "\xEF\xBB\xBF" + header + std::string(20, ' '), ErrNoISA},
      {__LINE__, std::string(200, 'x'), ErrNoISA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    MemorySource source(c.input);
    X12 x12(source);
    EXPECT_FALSE(x12.Scan());
    EXPECT_TRUE(x12.Err().Is(c.want)) << x12.Err().message();
    EXPECT_EQ(x12.Segment(), nullptr);
  }
  EXPECT_EQ(ErrNoX12Seps.message(), "parser: failed detect EDI X12 separators, file is too short");
  EXPECT_EQ(ErrNoISA.message(), "parser: file does not start with ISA");
}

TEST(X12Detect, DefaultsBeforeTheFirstScan) {
  MemorySource source("");
  X12 x12(source);
  EXPECT_EQ(x12.Separators(), std::make_tuple('~', '*', ':'));
  EXPECT_EQ(x12.Crlf(), "");
}

TEST(X12Scan, CutsEverySegmentToItsBytes) {
  const std::vector<std::string> body = {"GS*HC*1", "ST*837*0001", "NM1*IL*1*SMITH", "SE*3*0001", "GE*1*1",
                                         "IEA*1*000000001"};
  const struct {
    int line;
    std::string input;
    std::vector<std::string> want;
  } cases[] = {
      {__LINE__, Interchange(body, "\r\n") + "\r\n", body},
      {__LINE__, Interchange(body, "\r\n"), body},
      {__LINE__, Interchange(body, ""), body},
      {__LINE__, Interchange(body, "\n") + "\n", body},
      // Line breaks that are not uniform lose only line space, never a letter of an ID.
      {__LINE__, Isa() + "\nGS*HC*1~\n\n\nST*837*0001~ \nNM1*IL*1*SMITH~\r\n  SE*3*0001~\n\tGE*1*1~IEA*1*000000001~\n",
       body},
      // Two terminators in a row in the middle: an empty segment, and the scan goes on.
      {__LINE__, Interchange({"GS*HC*1", "", "ST*837*0001"}, "\n"), {"GS*HC*1", "", "ST*837*0001"}},
      {__LINE__, Interchange({"GS*HC*1", "", "ST*837*0001"}, ""), {"GS*HC*1", "", "ST*837*0001"}},
      {__LINE__, Interchange({"GS*HC*1", "", "ST*837*0001"}, "\r\n"), {"GS*HC*1", "", "ST*837*0001"}},
      // A last segment without its terminator is still a segment.
      {__LINE__, Interchange({"GS*HC*1"}, "\n") + "\nIEA*1*000000001", {"GS*HC*1", "IEA*1*000000001"}},
      {__LINE__, Interchange({"GS*HC*1"}, "") + "IEA*1*000000001", {"GS*HC*1", "IEA*1*000000001"}},
      // Only line space after the last terminator: the end of the input, not a segment.
      {__LINE__, Interchange({"GS*HC*1*SENDER*RECEIVER"}, "\r\n") + " \r\n\t\n", {"GS*HC*1*SENDER*RECEIVER"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
      const Scanned got = ScanAll(c.input, chunk);
      EXPECT_TRUE(got.err.ok()) << got.err.message();
      EXPECT_EQ(got.raws, c.want);
    }
  }
}

TEST(X12Scan, SegmentsLongerThanTheBuffer) {
  const std::string longValue(10000, 'A');
  const Scanned got = ScanAll(Interchange({"GS*HC*1", "NTE*" + longValue, "IEA*1*1"}, "\n"), 1000);
  ASSERT_EQ(got.raws.size(), 3u);
  EXPECT_EQ(got.raws[1], "NTE*" + longValue);
}

TEST(X12Scan, LaterInterchangeHeaderIsAnOrdinarySegment) {
  const std::string second = Isa().substr(0, 105);
  const std::string input = Interchange({"GS*HC*1", second, "GS*HC*2"}, "\n");
  MemorySource source(input);
  X12 x12(source);
  ASSERT_TRUE(x12.Scan() && x12.Scan() && x12.Scan());
  const auto& elems = x12.Segment()->Elems;
  ASSERT_EQ(elems.size(), 18u);
  EXPECT_EQ(elems[16].Name, "16:0");
  EXPECT_TRUE(elems[16].Sub);
  EXPECT_EQ(elems[17].Name, "16:1");
  EXPECT_EQ(elems[17].Text, "");
}

TEST(X12Scan, SourceFailingPartWayKeepsItsError) {
  const std::string input = Interchange({"GS*HC*1", "ST*837*0001", "SE*2*0001"}, "\n");
  const Error failure = Error::Make("read in.x12: input/output error");
  const std::size_t failAt = input.find("SE*");
  MemorySource source(input, 5, failAt, failure);
  X12 x12(source);
  std::vector<std::string> names;
  while (x12.Scan()) names.push_back(x12.Segment()->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"ISA", "GS", "ST"}));
  EXPECT_TRUE(x12.Err().Is(failure));
  EXPECT_EQ(x12.Segment()->Name, "ST");  // a failed Scan keeps the last segment
}

TEST(X12Scan, SourceFailingInsideTheHeaderGivesTooShort) {
  const std::string input = Interchange({"GS*HC*1"}, "\n");
  MemorySource source(input, 16, 60);
  X12 x12(source);
  EXPECT_FALSE(x12.Scan());
  EXPECT_TRUE(x12.Err().Is(ErrNoX12Seps));
}

}  // namespace
}  // namespace edi::parser
