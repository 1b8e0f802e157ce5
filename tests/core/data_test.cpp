/*
 * Cuts one segment's text into elements with extract, and turns elements and segments back into
 * text with String. Describe flattens the result to plain strings, so a mismatch shows name, text,
 * composite flag and index together. A name is element:component, both counted from 0, and 0:0 is
 * the segment ID.
 */
#include "edi/parser/data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace edi::parser {
namespace {

// Each element as "NAME|TEXT|SUB|SUBINDEX", so a table row reads like the element list.
std::vector<std::string> Describe(const std::vector<Element>& elems) {
  std::vector<std::string> out;
  for (const Element& e : elems) {
    // The first component of a composite has index 0, as a whole element has, so the flag is what
    // sets HC in HC:123:25 apart from a plain 100.
    out.push_back(e.Name + "|" + e.Text + "|" + (e.Sub ? "sub" : "-") + "|" + std::to_string(e.SubIndex));
  }
  return out;
}

TEST(Extract, SplitsElementsAndComponents) {
  const struct {
    int line;
    std::string data;
    bool header;
    // An empty element keeps its number: the tail *1***1:2 of the first row gives 4:0, empty 5:0
    // and 6:0, then 7:0 and 7:1. An escape of 0 still matches a NUL byte, so the star after one
    // stays in the text.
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
    EXPECT_EQ(Describe(extract(c.data, '*', ':', 0, c.header)), c.want);
  }
}

TEST(Extract, InterchangeHeaderGivesSeventeenElements) {
  const std::string isa =
      "ISA*00*          *00*          *ZZ*SUBMITTER      *ZZ*RECEIVER       *180315*1407*^*00501*000000001*0*T*:";
  ASSERT_EQ(isa.size(), 105u);
  const auto elems = extract(isa, '*', ':', 0, true);
  // Stops here on a wrong count, because index 16 is read below.
  ASSERT_EQ(elems.size(), 17u);
  EXPECT_EQ(elems[0].Text, "ISA");
  EXPECT_EQ(elems[2].Text, "          ");
  EXPECT_EQ(elems[16].Name, "16:0");
  EXPECT_EQ(elems[16].Text, ":");
  EXPECT_FALSE(elems[16].Sub);
}

TEST(Extract, EscapeByteMakesTheNextSeparatorData) {
  const auto elems = extract("A?*B*C", '*', ':', '?', false);
  // The escape byte itself stays in the text.
  EXPECT_EQ(Describe(elems), (std::vector<std::string>{"0:0|A?*B|-|0", "1:0|C|-|0"}));
}

TEST(TextForms, ElementAndSegment) {
  EXPECT_EQ((Element{"1:1", "123", true, 1}).String(), "1:1:'123'");
  EXPECT_EQ((Element{"2:0", "100", false, 0}).String(), "2:0*'100'");
  // A colon marks components from index 1 on; the first one starts its element and so gets the
  // star.
  EXPECT_EQ((Element{"7:0", "1", true, 0}).String(), "7:0*'1'");
  EXPECT_EQ((Element{"", "bare", false, 3}).String(), "bare");
  const auto segm = NewSegment(4, "REF", "REF", "REF*EA*1", extract("REF*EA*1", '*', ':', 0, false));
  EXPECT_EQ(segm->String(), "REF*EA*1");
  EXPECT_EQ(segm->Index, 4);
  EXPECT_EQ(segm->Elems.size(), 3u);
}

}  // namespace
}  // namespace edi::parser
