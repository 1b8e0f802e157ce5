#include "split.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/segment_model.h"

namespace edi::parser {
namespace {

// Every byte at every position of 64 against the separators, the terminator and the escape,
// with and without another escape byte in the block (the scanner gathers escape bits only
// where the block holds one).
TEST(BlockScanner, AgreesWithTheByteAtATimeForm) {
  const Separators seps{'~', '*', ':'};
  for (const char escape : {'\0', '?'}) {
    const BlockScanner scanner(seps, escape);
    for (int b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at < 64; ++at) {
        for (const bool anotherEscape : {false, true}) {
          std::string block(64, 'x');
          block[(at + 5) % 64] = '~';
          block[(at + 1) % 64] = '*';
          if (anotherEscape) block[(at + 33) % 64] = escape;
          block[at] = static_cast<char>(b);
          const BlockBits plain = FindBlockBitsPlain(block.data(), seps, escape);
          const BlockBits got = scanner.At(block.data());
          ASSERT_EQ(got.separators, plain.separators) << b << " at " << at;
          ASSERT_EQ(got.terminators, plain.terminators) << b << " at " << at;
          ASSERT_EQ(got.escapes, plain.escapes) << b << " at " << at;
        }
      }
    }
  }
}

// A NUL escapes the separator after it, never a terminator, also across the edge of 64 bytes.
TEST(BlockBits, AnEscapeMakesTheNextSeparatorData) {
  std::string block(64, 'x');
  const std::string head = std::string("*A*B:\0~\0*\0:~", 13);
  block.replace(0, head.size(), head);
  block[63] = '\0';
  const BlockBits bits = FindBlockBitsPlain(block.data(), {'~', '*', ':'}, '\0');
  EXPECT_EQ(bits.Unescaped(true), 0b1'0100u);  // the first separator follows the last byte before
  EXPECT_EQ(bits.Unescaped(false), 0b1'0101u);
  EXPECT_EQ(bits.terminators, 0b1000'0100'0000u);
  EXPECT_TRUE(bits.EscapeOut());
}

// The elements of data as the splitting rule reads it, a byte at a time: each as
// "elemID:subIndex:sub:first byte:size".
std::vector<std::string> SplitByTheRule(std::string_view data, char element, char component, char escape, bool header) {
  std::vector<std::string> out;
  const auto add = [&out](std::int64_t id, std::int64_t sub, bool isSub, std::size_t first, std::size_t size) {
    out.push_back(std::to_string(id) + ":" + std::to_string(sub) + ":" + (isSub ? "s" : "-") + ":" +
                  std::to_string(first) + ":" + std::to_string(size));
  };
  char ch = static_cast<char>(0xFF);
  std::int64_t elemID = 0;
  std::int64_t sindex = 0;
  bool sub = false;
  std::size_t last = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if ((c != element && c != component) || ch == escape) {
      ch = c;
      continue;
    }
    if (c == component && header) {
      add(elemID++, 0, false, last, data.size() - last);
      continue;
    }
    if (c == component) sub = true;
    add(elemID, sindex, sub, last, i - last);
    if (c == element) {
      ++elemID;
      sindex = 0;
      sub = false;
    } else {
      ++sindex;
    }
    last = i + 1;
    ch = c;
  }
  if (!header) add(elemID, sindex, sub, last, data.size() - last);
  return out;
}

// SplitElements against the rule, for data of every length around one and two blocks of 64,
// elements short and longer than a block, separators at the blocks' edges, and escapes before
// separators, also across an edge; under the header rule too, with the escape byte equal to
// the component separator, where the byte before a header's component separator stays in force.
TEST(SplitElements, CutsWhereTheRuleDoes) {
  std::uint64_t state = 7;
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  const std::string alphabet = std::string("AB1*:*:\0", 8);
  const std::string sparse =
      std::string("ABCDEFGHIJKLMN1*:\0", 19);  // elements of 8 bytes on average, some past a block
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = next() % 160;
    const std::string& bytes = round % 2 == 0 ? alphabet : sparse;
    std::string data(n, ' ');
    for (std::size_t i = 0; i < n; ++i) data[i] = bytes[next() % bytes.size()];
    const bool header = round % 5 == 0;
    const char escape = round % 7 == 0 ? ':' : '\0';
    std::vector<std::string> got;
    SplitElements(data, '*', ':', escape, header, [&](const ElementView& e) {
      got.push_back(std::to_string(e.elemID) + ":" + std::to_string(e.subIndex) + ":" + (e.sub ? "s" : "-") + ":" +
                    std::to_string(e.text.data() - data.data()) + ":" + std::to_string(e.text.size()));
    });
    ASSERT_EQ(got, SplitByTheRule(data, '*', ':', escape, header)) << "round " << round;
  }
  // A callback that returns false stops the split.
  int calls = 0;
  SplitElements("A*B*C*D", '*', ':', '\0', false, [&](const ElementView&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

// Each element as "NAME|TEXT|SUB|SUBINDEX", so a table row reads like the element list.
std::vector<std::string> Describe(const std::vector<testkit::Element>& elems) {
  std::vector<std::string> out;
  for (const testkit::Element& e : elems) {
    out.push_back(e.Name + "|" + e.Text + "|" + (e.Sub ? "sub" : "-") + "|" + std::to_string(e.SubIndex));
  }
  return out;
}

TEST(Extract, SplitsElementsAndComponents) {
  const struct {
    int line;
    std::string data;
    bool header;
    std::vector<std::string> want;
  } cases[] = {
      {__LINE__,
       "SV1*HC:123:25*100*UN*1***1:2",
       false,
       {"0:0|SV1|-|0", "1:0|HC|sub|0", "1:1|123|sub|1", "1:2|25|sub|2", "2:0|100|-|0", "3:0|UN|-|0", "4:0|1|-|0",
        "5:0||-|0", "6:0||-|0", "7:0|1|sub|0", "7:1|2|sub|1"}},
      {__LINE__, "", false, {"0:0||-|0"}},
      {__LINE__, "", true, {}},
      {__LINE__, "NOSEPARATOR", false, {"0:0|NOSEPARATOR|-|0"}},
      {__LINE__, "REF*EA*", false, {"0:0|REF|-|0", "1:0|EA|-|0", "2:0||-|0"}},
      {__LINE__, "REF*A:", false, {"0:0|REF|-|0", "1:0|A|sub|0", "1:1||sub|1"}},
      {__LINE__, std::string("N1*A\0*B*C", 9), false, {"0:0|N1|-|0", std::string("1:0|A\0*B|-|0", 12), "2:0|C|-|0"}},
      {__LINE__,
       "ISA*AB:CD*P*:",
       true,
       {"0:0|ISA|-|0", "1:0|AB:CD*P*:|-|0", "2:0|AB:CD|-|0", "3:0|P|-|0", "4:0|:|-|0"}},
      // Without the header rule the same bytes give an empty composite at the end.
      {__LINE__, "ISA*P*:", false, {"0:0|ISA|-|0", "1:0|P|-|0", "2:0||sub|0", "2:1||sub|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    EXPECT_EQ(Describe(testkit::extract(c.data, '*', ':', 0, c.header)), c.want);
  }
}

TEST(Extract, InterchangeHeaderGivesSeventeenElements) {
  const std::string isa =
      "ISA*00*          *00*          *ZZ*SUBMITTER      *ZZ*RECEIVER       *180315*1407*^*00501*000000001*0*T*:";
  ASSERT_EQ(isa.size(), 105u);
  const auto elems = testkit::extract(isa, '*', ':', 0, true);
  ASSERT_EQ(elems.size(), 17u);
  EXPECT_EQ(elems[0].Text, "ISA");
  EXPECT_EQ(elems[2].Text, "          ");
  EXPECT_EQ(elems[16].Name, "16:0");
  EXPECT_EQ(elems[16].Text, ":");
  EXPECT_FALSE(elems[16].Sub);
}

TEST(Extract, EscapeByteMakesTheNextSeparatorData) {
  const auto elems = testkit::extract("A?*B*C", '*', ':', '?', false);
  EXPECT_EQ(Describe(elems), (std::vector<std::string>{"0:0|A?*B|-|0", "1:0|C|-|0"}));
}

}  // namespace
}  // namespace edi::parser
