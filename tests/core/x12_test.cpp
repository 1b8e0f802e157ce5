#include "edi/parser/x12.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/interchange.h"
#include "support/memory_io.h"
#include "support/segment_model.h"

namespace edi::parser {
namespace {

using edi::testkit::Interchange;
using edi::testkit::Isa;
using edi::testkit::MemorySource;
using edi::testkit::SegmentOf;
using platform::Position;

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
    if (x12.Index() > 1 && !x12.Filler()) out.raws.push_back(std::string(x12.Raw()));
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
      // No group follows (an acknowledgment): the run is the line space, never the next ID.
      {__LINE__, "\nTA1*A~", "\n"},
      {__LINE__, "\r\nTA1*A~", "\r\n"},
      {__LINE__, "TA1*A~", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const std::string input = Isa('|', '^', '!') + c.afterHeader + std::string(20, 'X') + "!";
    MemorySource source(input);
    X12 x12(source);
    ASSERT_TRUE(x12.Scan());
    EXPECT_EQ(x12.Separators(), (parser::Separators{'!', '|', '^'}));
    EXPECT_EQ(x12.Crlf(), c.crlf);
    EXPECT_EQ(x12.Index(), 1);
    const testkit::Segment header = SegmentOf(x12);
    EXPECT_EQ(header.Name, "ISA");
    EXPECT_EQ(header.Elems.size(), 17u);
    EXPECT_EQ(header.Elems.back().Text, "^");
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
      {__LINE__, "\xEF\xBB\xBF" + ("isa" + header.substr(3)) + std::string(20, ' '), ErrNoISA},
      {__LINE__, "\xEF\xBB\xBF" + header.substr(0, 121), ErrNoX12Seps},  // the mark does not count
      // Separators that cannot be told apart from data, or from each other.
      {__LINE__, Isa('*', 'A', '~') + "\nGS*HC~" + std::string(20, ' '), ErrNoX12Seps},
      {__LINE__, Isa('*', ':', '7') + "\nGS*HC~" + std::string(20, ' '), ErrNoX12Seps},
      {__LINE__, Isa('*', '*', '~') + "\nGS*HC~" + std::string(20, ' '), ErrNoX12Seps},
      {__LINE__, Isa('*', ':', ':') + "\nGS*HC~" + std::string(20, ' '), ErrNoX12Seps},
      {__LINE__, Isa('*', ':', '*') + "\nGS*HC~" + std::string(20, ' '), ErrNoX12Seps},
      // Fewer than sixteen element separators in reach.
      {__LINE__, "ISA*00*" + std::string(600, ' '), ErrNoX12Seps},
      {__LINE__, std::string(200, 'x'), ErrNoISA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    MemorySource source(c.input);
    X12 x12(source);
    EXPECT_FALSE(x12.Scan());
    EXPECT_TRUE(x12.Err().Is(c.want)) << x12.Err().message();
    EXPECT_EQ(x12.Index(), 0);
  }
  EXPECT_EQ(ErrNoX12Seps.message(), "parser: failed detect EDI X12 separators, file is too short");
  EXPECT_EQ(ErrNoISA.message(), "parser: file does not start with ISA");
}

// What stands between the header and the next segment is a line ending only where it is line
// space: any other byte begins that segment, which is read as it stands, never cut away.
TEST(X12Detect, ALineEndingHoldsLineSpaceOnly) {
  const struct {
    int line;
    std::string afterHeader;
    std::string crlf;
    std::vector<std::string> raws;  // up to the error, if any
    bool noId;                      // the next segment does not begin with an ID
  } cases[] = {
      {__LINE__, "JGS*FA*RECEIVER*SUBMITTER~", "", {"JGS*FA*RECEIVER*SUBMITTER"}, false},
      {__LINE__, "\nJGS*FA*RECEIVER*SUBMITTER~", "\n", {"JGS*FA*RECEIVER*SUBMITTER"}, false},
      {__LINE__, "\r\nJGS*FA*RECEIVER*SUBMITTER~", "\r\n", {"JGS*FA*RECEIVER*SUBMITTER"}, false},
      {__LINE__, "ZZGS*FA*RECEIVER*SUBMITTER~", "", {}, true},
      {__LINE__, "\tZZGS*FA*RECEIVER*SUBMITTER~", "\t", {}, true},
      // Nor is a byte before a later segment cut as the line ending.
      {__LINE__, "GS*FA*RECEIVER*SUBMITTER~ZZNM1*IL*1*SMITH~", "", {"GS*FA*RECEIVER*SUBMITTER"}, true},
      {__LINE__, "\r\nGS*FA*RECEIVER*SUBMITTER~\r\nZZNM1*IL*1*SMITH~", "\r\n", {"GS*FA*RECEIVER*SUBMITTER"}, true},
      {__LINE__,
       " \t\r\nGS*FA*RECEIVER*SUBMITTER~\r\n  NM1*IL*1*SMITH~",
       " \t\r\n",
       {"GS*FA*RECEIVER*SUBMITTER", "NM1*IL*1*SMITH"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
      const Scanned got = ScanAll(Isa() + c.afterHeader, chunk);
      EXPECT_EQ(got.crlf, c.crlf);
      EXPECT_EQ(got.raws, c.raws);
      EXPECT_EQ(got.err.Is(ErrNoSegmentID), c.noId) << got.err.message();
    }
  }
}

// A header whose separators would split values at every space, or whose terminator stands
// among its elements, so that its own bytes would be cut as segments, fails where it stands:
// as the first header, and as one after an IEA.
TEST(X12Detect, RejectsHeadersThatSplitAtLineSpaceOrEndEarly) {
  const std::string lineSpace =
      "parser: failed detect EDI X12 separators, the ISA header's separators are line space, which only a "
      "terminator of CR or LF may be";
  const std::string early =
      "parser: failed detect EDI X12 separators, the ISA header holds its terminator before its 16th element";
  // The sender's qualifier (ISA05) made to begin with the terminator, the width kept.
  std::string cut = Isa();
  cut.replace(cut.find("*ZZ*SUBMITTER") + 1, 2, "~Z");
  std::string cutLate = Isa();
  cutLate.replace(cutLate.find("*0*T*") + 3, 1, "~");  // ISA15
  const struct {
    int line;
    std::string header;
    std::string message;  // empty: the header is read
  } cases[] = {
      {__LINE__, Isa(' ', ':', '~'), lineSpace},
      {__LINE__, Isa('\t', ':', '~'), lineSpace},
      {__LINE__, Isa('\n', ':', '~'), lineSpace},
      {__LINE__, Isa('*', ' ', '~'), lineSpace},
      {__LINE__, Isa('*', '\t', '~'), lineSpace},
      {__LINE__, Isa('*', '\r', '~'), lineSpace},
      {__LINE__, Isa('*', '\n', '~'), lineSpace},
      {__LINE__, Isa('*', ':', ' '), lineSpace},
      {__LINE__, Isa('*', ':', '\t'), lineSpace},
      {__LINE__, cut, early},
      {__LINE__, cutLate, early},
      // A line break stays a terminator.
      {__LINE__, Isa('*', ':', '\n'), ""},
      {__LINE__, Isa('*', ':', '\r'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const char term = c.header.back();
    const std::string rest = std::string("GS*HC*SENDER*RECEIVER") + term + "NM1*IL*1*SMITH*JOHN" + term;
    for (const bool later : {false, true}) {
      SCOPED_TRACE(later ? "after an IEA" : "first");
      const std::string first = Interchange({"GS*HC*1", "IEA*1*1"}, "\n") + "\n";
      const Scanned got = ScanAll((later ? first : "") + c.header + rest, 7);
      if (c.message.empty()) {
        EXPECT_TRUE(got.err.ok()) << got.err.message();
        EXPECT_EQ(got.raws.back(), "NM1*IL*1*SMITH*JOHN");
        continue;
      }
      EXPECT_TRUE(got.err.Is(ErrNoX12Seps));
      EXPECT_EQ(got.err.message(), c.message);
      const std::vector<std::string> before{"GS*HC*1", "IEA*1*1"};
      EXPECT_EQ(got.raws, later ? before : std::vector<std::string>());
    }
  }
}

// A standard header made narrower or wider in its sender ID, as real files have them.
std::string IsaOfWidth(std::size_t width, char elem = '*', char comp = ':', char term = '~') {
  std::string isa = Isa(elem, comp, term);
  const std::size_t sender = isa.find("SUBMITTER");
  if (width < isa.size()) {
    isa.erase(sender + 9, isa.size() - width);  // the sender ID's padding
  } else {
    isa.insert(sender + 9, width - isa.size(), ' ');
  }
  return isa;
}

TEST(X12Detect, HeadersOfAnyWidthGiveTheirOwnSeparators) {
  // Up to 512 bytes, the line ending after the widest seen in full.
  for (const std::size_t width : {103u, 105u, 106u, 107u, 122u, 509u, 512u}) {
    SCOPED_TRACE(testing::Message() << "header of " << width << " bytes");
    const std::string isa = IsaOfWidth(width, '|', '^', '~');
    ASSERT_EQ(isa.size(), width);
    const std::string input = isa + "\r\nGS|HC|1~\r\nNM1|IL|1|SMITH^JOHN|DOE~\r\nIEA|1|1~\r\n";
    MemorySource source(input);
    X12 x12(source);
    std::vector<std::string> raws;
    while (x12.Scan()) {
      if (!x12.Filler()) raws.push_back(std::string(x12.Raw()));
    }
    EXPECT_TRUE(x12.Err().ok()) << x12.Err().message();
    EXPECT_EQ(x12.Separators(), (parser::Separators{'~', '|', '^'}));
    EXPECT_EQ(x12.Crlf(), "\r\n");
    EXPECT_EQ(raws,
              (std::vector<std::string>{isa.substr(0, width - 1), "GS|HC|1", "NM1|IL|1|SMITH^JOHN|DOE", "IEA|1|1"}));
  }
  const std::string wide = IsaOfWidth(513) + "\r\nGS*HC*1~\r\n";
  MemorySource source(wide);
  X12 x12(source);
  EXPECT_FALSE(x12.Scan());
  EXPECT_EQ(x12.Err().message(),
            "parser: failed detect EDI X12 separators, the ISA header has no terminator within its first 512 bytes");
}

TEST(X12Detect, AByteOrderMarkIsSetAsideAndKept) {
  const std::string input = "\xEF\xBB\xBF" + Interchange({"GS*HC*1*SENDER", "IEA*1*000000001"}, "\n");
  const Scanned got = ScanAll(input, 7);
  EXPECT_TRUE(got.err.ok()) << got.err.message();
  EXPECT_EQ(got.raws, (std::vector<std::string>{"GS*HC*1*SENDER", "IEA*1*000000001"}));
  MemorySource source(input);
  X12 x12(source);
  ASSERT_TRUE(x12.Scan());
  EXPECT_EQ(x12.Raw(), Isa().substr(0, 105));
  EXPECT_EQ(x12.Bom(), "\xEF\xBB\xBF");
  const std::string noMark = Interchange({"GS*HC*1*SENDER*RECEIVER"});
  MemorySource plain(noMark);
  X12 without(plain);
  ASSERT_TRUE(without.Scan());
  EXPECT_EQ(without.Bom(), "");
}

TEST(X12Detect, DefaultsBeforeTheFirstScan) {
  MemorySource source("");
  X12 x12(source);
  EXPECT_EQ(x12.Separators(), (parser::Separators{'~', '*', ':'}));
  EXPECT_EQ(x12.Crlf(), "");
}

TEST(X12Scan, CutsEverySegmentToItsBytes) {
  const std::vector<std::string> body = {"GS*HC*1",   "ST*837*0001", "NM1*IL*1*SMITH",
                                         "SE*3*0001", "GE*1*1",      "IEA*1*000000001"};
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
      // Its ID alone, which the input's end closes.
      {__LINE__, Interchange({"GS*HC*1*SENDER*RECEIVER"}, "\n") + "\nLQ", {"GS*HC*1*SENDER*RECEIVER", "LQ"}},
      {__LINE__, Interchange({"GS*HC*1*SENDER*RECEIVER"}, "") + "IEA", {"GS*HC*1*SENDER*RECEIVER", "IEA"}},
      // Only line space after the last terminator: the end of the input, not a segment.
      {__LINE__, Interchange({"GS*HC*1*SENDER*RECEIVER"}, "\r\n") + " \r\n\t\n", {"GS*HC*1*SENDER*RECEIVER"}},
      // Nor is the end-of-file byte that old DOS tools append.
      {__LINE__, Interchange({"GS*HC*1*SENDER*RECEIVER"}, "\r\n") + "\r\n\x1A", {"GS*HC*1*SENDER*RECEIVER"}},
      {__LINE__, Interchange({"GS*HC*1*SENDER*RECEIVER"}, "") + "\x1A", {"GS*HC*1*SENDER*RECEIVER"}},
      // IDs of two and three letters and digits.
      {__LINE__,
       Interchange({"GS*HC*1", "N1*PR*ACME", "N3*1 MAIN", "K3*X", "LQ"}),
       {"GS*HC*1", "N1*PR*ACME", "N3*1 MAIN", "K3*X", "LQ"}},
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

TEST(X12Scan, ASegmentWithoutAnIdStopsTheFile) {
  const std::string group = "GS*HC*1*SENDER*RECEIVER";
  const struct {
    int line;
    std::string input;
    int segment;      // the number the message gives
    std::string bad;  // the segment's bytes, whose place the message gives
  } cases[] = {
      {__LINE__, Interchange({group, "NM1*IL", "*SMITH*JOHN"}), 4, "*SMITH*JOHN"},
      {__LINE__, Interchange({group, ":SMITH"}), 3, ":SMITH"},
      {__LINE__, Interchange({group, "nm1*IL*SMITH"}), 3, "nm1*IL*SMITH"},
      {__LINE__, Interchange({group, "1NM*IL*SMITH"}), 3, "1NM*IL*SMITH"},
      {__LINE__, Interchange({group, "NM1X*IL*SMITH"}), 3, "NM1X*IL*SMITH"},
      {__LINE__, Interchange({group, "N*IL*SMITH"}), 3, "N*IL*SMITH"},
      {__LINE__, Interchange({group, "JOHN SMITH, 1 MAIN ST"}), 3, "JOHN SMITH, 1 MAIN ST"},
      // Separators that are not the file's: a whole segment would look like one long ID.
      {__LINE__, Interchange({"GS|HC|1|SENDER|RECEIVER"}), 2, "GS|HC"},
      // Indented: the place is that of the ID, after the line space.
      {__LINE__, Interchange({group, "  SMITH*JOHN"}, "\r\n"), 3, "SMITH*JOHN"},
      // A last piece without terminator that is more than line space.
      {__LINE__, Interchange({group}) + "\n\x1ASMITH", 3, "\x1ASMITH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const Scanned got = ScanAll(c.input, 7);
    EXPECT_TRUE(got.err.Is(ErrNoSegmentID)) << got.err.message();
    EXPECT_EQ(got.err.message(), "parser: segment " + std::to_string(c.segment) + " at byte offset " +
                                     std::to_string(c.input.find(c.bad)) + " does not begin with a segment ID");
    EXPECT_EQ(got.err.position(), (Position{c.input.find(c.bad), c.segment}));
  }
}

TEST(X12Scan, ASegmentPastTheLimitStopsTheFileWithoutReadingOn) {
  // The limit counts every byte between two terminators, the line break included.
  std::string input = Interchange({"GS*HC*1", "NTE*" + std::string(kMaxSegmentBytes - 5, 'A')}, "\n");
  const Scanned fits = ScanAll(input);
  EXPECT_TRUE(fits.err.ok()) << fits.err.message();
  ASSERT_EQ(fits.raws.size(), 2u);
  input = Interchange({"GS*HC*1", "NTE*" + std::string(kMaxSegmentBytes - 4, 'A')}, "\n");
  EXPECT_TRUE(ScanAll(input).err.Is(ErrSegmentTooLong));

  input = Interchange({"GS*HC*1"}, "\n") + "\nNTE*" + std::string(3 * kMaxSegmentBytes, 'A') + "~";
  const std::size_t nte = input.find("\nNTE");
  MemorySource source(input, 64 * 1024);
  X12 x12(source);
  while (x12.Scan()) {
  }
  EXPECT_TRUE(x12.Err().Is(ErrSegmentTooLong)) << x12.Err().message();
  EXPECT_EQ(x12.Err().message(), "parser: segment 3 at byte offset " + std::to_string(nte) + " is longer than 4 MiB");
  EXPECT_EQ(x12.Err().position(), (Position{nte, 3}));
  EXPECT_LT(source.offered(), kMaxSegmentBytes + 2 * 64 * 1024);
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
  const std::vector<testkit::Element> elems = SegmentOf(x12).Elems;
  ASSERT_EQ(elems.size(), 18u);
  EXPECT_EQ(elems[16].Name, "16:0");
  EXPECT_TRUE(elems[16].Sub);
  EXPECT_EQ(elems[17].Name, "16:1");
  EXPECT_EQ(elems[17].Text, "");
}

// An ISA after an IEA starts an interchange read by its own header, with the same checks.
TEST(X12Scan, EachInterchangeIsReadWithItsOwnSeparators) {
  const std::string first = Interchange({"GS*HC*1", "IEA*1*1"}, "\r\n") + "\r\n";
  const std::string second = Interchange({"GS|HC|2", "NM1|IL|1|SMITH^JOHN", "IEA|1|2"}, "", '|', '^', '\n');
  const struct {
    int line;
    std::string input;
    std::vector<std::string> want;
    Separators last;
    const Error* err;  // null for none
  } cases[] = {
      {__LINE__,
       first + second,
       {"GS*HC*1", "IEA*1*1", "ISA" + second.substr(3, 102), "GS|HC|2", "NM1|IL|1|SMITH^JOHN", "IEA|1|2"},
       {'\n', '|', '^'},
       nullptr},
      {__LINE__,
       first + first,
       {"GS*HC*1", "IEA*1*1", Isa().substr(0, 105), "GS*HC*1", "IEA*1*1"},
       {'~', '*', ':'},
       nullptr},
      // A header that fails the checks fails the file, as the first would.
      {__LINE__, first + Isa('*', ':', ':') + "GS*HC*2~", {"GS*HC*1", "IEA*1*1"}, {'~', '*', ':'}, &ErrNoX12Seps},
      {__LINE__, first + "ISA*00*", {"GS*HC*1", "IEA*1*1"}, {'~', '*', ':'}, &ErrNoX12Seps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
      MemorySource source(c.input, chunk);
      X12 x12(source);
      std::vector<std::string> raws;
      while (x12.Scan()) {
        if (x12.Index() > 1 && !x12.Filler()) raws.emplace_back(x12.Raw());
      }
      EXPECT_EQ(raws, c.want);
      EXPECT_EQ(x12.Separators(), c.last);
      if (c.err == nullptr) {
        EXPECT_TRUE(x12.Err().ok()) << x12.Err().message();
      } else {
        EXPECT_TRUE(x12.Err().Is(*c.err)) << x12.Err().message();
      }
    }
  }
}

// After an IEA, the next segment that begins with ISA is a header read by its own separators,
// however much line space and however many empty segments come first. Here the second
// interchange's element separator is the first one's component separator, so that read by the
// first one's it would be one kept segment that swallows the rest.
TEST(X12Scan, AHeaderAfterAnIeaIsFoundPastLineSpaceAndEmptySegments) {
  const std::string first = Interchange({"GS*HC*1", "IEA*1*1"}, "\r\n");
  const std::string second = Interchange({"GS:HC:2", "NM1:IL:1:SMITH^JOHN", "IEA:1:2"}, "", ':', '^', '!');
  const std::string spaces = "\r\n \t";
  const struct {
    int line;
    std::string between;
    std::size_t empties;  // empty segments among it
  } cases[] = {
      {__LINE__, "", 0},
      {__LINE__, "~", 1},
      {__LINE__, "~~~", 3},
      {__LINE__, "\r\n~\r\n", 1},
      {__LINE__, std::string(65, ' '), 0},
      {__LINE__, std::string(64, ' ') + "\n", 0},
      {__LINE__, std::string(5000, ' '), 0},
      {__LINE__, std::string(577, '\n') + "~" + std::string(1200, '\t') + "~\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
      const Scanned got = ScanAll(first + c.between + second, chunk);
      EXPECT_TRUE(got.err.ok()) << got.err.message();
      std::vector<std::string> want{"GS*HC*1", "IEA*1*1"};
      want.insert(want.end(), c.empties, "");
      want.insert(want.end(), {second.substr(0, 105), "GS:HC:2", "NM1:IL:1:SMITH^JOHN", "IEA:1:2"});
      EXPECT_EQ(got.raws, want);
    }
  }
}

TEST(X12Scan, SourceFailingPartWayKeepsItsError) {
  // Past the bytes that detection reads at once.
  const std::string input = Interchange({"GS*HC*1", "ST*837*0001", "NTE*" + std::string(600, 'X'), "SE*2*0001"}, "\n");
  const Error failure = Error::Make("read in.x12: input/output error");
  const std::size_t failAt = input.find("SE*");
  MemorySource source(input, 5, failAt, failure);
  X12 x12(source);
  std::vector<std::string> names;
  while (x12.Scan()) names.push_back(SegmentOf(x12).Name);
  EXPECT_EQ(names, (std::vector<std::string>{"ISA", "GS", "ST", "NTE"}));
  EXPECT_TRUE(x12.Err().Is(failure));
  EXPECT_EQ(SegmentOf(x12).Name, "NTE");  // a failed Scan keeps the last segment
}

// Within the first 125 bytes, or later among the bytes that detection reads at once, where
// line breaks guessed from what came before the failure would cut the rest wrongly.
TEST(X12Scan, SourceFailingWhileDetectionReadsGivesTooShort) {
  const std::string input = Interchange({"GS*HC*1", "ST*837*0001", "SE*2*0001"}, "\n");
  ASSERT_GT(input.find("SE"), 126U);
  for (const std::size_t failAt : {60, 126}) {
    SCOPED_TRACE(failAt);
    MemorySource source(input, 16, failAt);
    X12 x12(source);
    EXPECT_FALSE(x12.Scan());
    EXPECT_TRUE(x12.Err().Is(ErrNoX12Seps)) << x12.Err().message();
  }
}

}  // namespace
}  // namespace edi::parser
