/*
 * Checks generated interchanges by taking them apart again instead of comparing them with stored
 * text. The main test splits the output at the separators it asked for, then walks the segments
 * and compares the trailers with counts kept on the way. The other tests check that the seed fixes
 * the bytes, that ambiguous options are refused before anything is written, and that the sink's
 * error comes back and ends the work.
 */
#include "claimgen/claimgen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_io.h"

namespace edi::claimgen {
namespace {

using Segment = std::vector<std::string>;

// Keeps empty pieces: "a**b" split at "*" gives "a", "" and "b", and text without sep comes back
// as one piece. sep must not be empty, or the loop would never advance.
std::vector<std::string> SplitOn(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(sep);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + sep.size());
  }
}

// The segments of text, each split into elements; every segment must end with the
// terminator and the line break.
std::vector<Segment> Segments(const std::string& text, const Options& opt) {
  const std::string end = opt.term + opt.lineBreak;
  EXPECT_TRUE(text.ends_with(end));
  std::vector<std::string> pieces = SplitOn(text, end);
  pieces.pop_back();  // the empty rest after the last terminator
  std::vector<Segment> segments;
  for (const std::string& p : pieces) segments.push_back(SplitOn(p, std::string(1, opt.elem)));
  return segments;
}

int Number(const std::string& s) { return std::stoi(s); }

TEST(Claimgen, WritesAWellFormedInterchange) {
  const struct {
    // Each row records its own source line, so a failure message can point to the row.
    int line;
    char elem, comp, term;
    std::string lineBreak;
    std::uint64_t bytes;
  } cases[] = {
      {__LINE__, '*', ':', '~', "\n", 0},  // still one whole claim
      {__LINE__, '*', ':', '~', "", 50'000},
      {__LINE__, '*', ':', '~', "\r\n", 3'000'000},  // several groups
      {__LINE__, '|', '^', '\n', "", 20'000},        // the newline as terminator
      {__LINE__, '+', '>', '\'', "\r", 20'000},
      {__LINE__, '^', '|', '!', "\r\n\r\n", 20'000},  // all repetition candidates but one taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row at line " << c.line);
    const Options opt{.bytes = c.bytes, .elem = c.elem, .comp = c.comp, .term = c.term, .lineBreak = c.lineBreak};
    const std::string text = GenerateString(opt);
    EXPECT_GE(text.size(), c.bytes);
    // Generation stops soon after the size is crossed, so the excess is about one claim and the
    // trailers.
    EXPECT_LT(text.size(), c.bytes + 4096);

    // The fixed-width header: separators at their bytes, the line break right after it.
    ASSERT_GE(text.size(), 106u + c.lineBreak.size());
    EXPECT_EQ(text.substr(0, 3), "ISA");
    EXPECT_EQ(text[3], c.elem);
    EXPECT_EQ(text[104], c.comp);
    EXPECT_EQ(text[105], c.term);
    EXPECT_EQ(text.substr(106, c.lineBreak.size()), c.lineBreak);

    const std::vector<Segment> segs = Segments(text, opt);
    ASSERT_GE(segs.size(), 2u);
    const Segment& isa = segs.front();
    // These widths add up to 89, and the 16 separators between them make 105 bytes. The last
    // element, the component separator, is therefore at byte 104 and the terminator at byte 105,
    // as checked above.
    const std::size_t widths[] = {3, 2, 10, 2, 10, 2, 15, 2, 15, 6, 4, 1, 5, 9, 1, 1, 1};
    ASSERT_EQ(isa.size(), std::size(widths));
    for (std::size_t i = 0; i < isa.size(); ++i) EXPECT_EQ(isa[i].size(), widths[i]) << "ISA" << i;
    EXPECT_NE(isa[11][0], c.elem);
    EXPECT_NE(isa[11][0], c.comp);
    EXPECT_NE(isa[11][0], c.term);

    // Envelopes nest, and every trailer carries its count and control number.
    int groups = 0, transactions = 0;
    std::size_t st = 0;
    std::string gsControl, stControl;
    for (std::size_t i = 1; i < segs.size(); ++i) {
      const Segment& s = segs[i];
      SCOPED_TRACE(::testing::Message() << "segment " << i << " " << s[0]);
      ASSERT_TRUE(s[0].size() == 2 || s[0].size() == 3);
      if (s[0] == "GS") {
        ++groups;
        // GE counts only the transactions of its own group, so the count starts again with each
        // GS.
        transactions = 0;
        gsControl = s.at(6);
      } else if (s[0] == "ST") {
        ++transactions;
        st = i;
        stControl = s.at(2);
      } else if (s[0] == "SE") {
        // Both ends count: with ST at index 2 and SE at index 40, the trailer must say 39.
        EXPECT_EQ(Number(s.at(1)), static_cast<int>(i - st + 1));
        EXPECT_EQ(s.at(2), stControl);
      } else if (s[0] == "GE") {
        EXPECT_EQ(Number(s.at(1)), transactions);
        EXPECT_EQ(s.at(2), gsControl);
      } else if (s[0] == "IEA") {
        EXPECT_EQ(i, segs.size() - 1);
        EXPECT_EQ(Number(s.at(1)), groups);
        EXPECT_EQ(s.at(2), isa[13]);
      }
    }
    // The trailer checks above run only when a trailer turns up, so a missing IEA would go
    // unnoticed without this.
    EXPECT_EQ(segs.back()[0], "IEA");
    // One group holds at most 100 transactions of 20 claims. Those 2000 claims would have to
    // average about 1500 bytes to fill the three-million-byte row alone, so a second group is
    // expected there.
    if (c.bytes > 2'000'000) {
      EXPECT_GT(groups, 1);
    }
  }
}

TEST(Claimgen, SameSeedSameBytes) {
  const Options a{.bytes = 30'000, .seed = 7};
  const Options b{.bytes = 30'000, .seed = 8};
  EXPECT_EQ(GenerateString(a), GenerateString(a));
  EXPECT_NE(GenerateString(a), GenerateString(b));
}

TEST(Claimgen, RejectsAmbiguousSeparators) {
  const struct {
    int line;
    char elem, comp, term;
    std::string lineBreak;
  } cases[] = {
      {__LINE__, '*', '*', '~', "\n"},                                           // two separators alike
      {__LINE__, '*', ':', '*', "\n"},         {__LINE__, 'A', ':', '~', "\n"},  // a letter occurs in values
      {__LINE__, '*', '5', '~', "\n"},         {__LINE__, '*', ':', ' ', "\n"}, {__LINE__, '*', '.', '~', "\n"},
      {__LINE__, '*', ':', '\n', "\n"},         // the terminator inside the line break
      {__LINE__, '*', ':', '~', "\r\n\r\n\r"},  // a line break of five bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row at line " << c.line);
    const Options opt{.bytes = 1000, .elem = c.elem, .comp = c.comp, .term = c.term, .lineBreak = c.lineBreak};
    edi::testkit::StringSink sink;
    const platform::Error err = Generate(opt, sink);
    EXPECT_FALSE(err.ok());
    EXPECT_TRUE(err.message().starts_with("claimgen: ")) << err.message();
    EXPECT_EQ(sink.str(), "");
    EXPECT_EQ(GenerateString(opt), "");
  }
}

TEST(Claimgen, ReturnsTheSinksError) {
  // The first chunk is a little over 65536 bytes and fits within the 100,000; the second takes the
  // total past that, so the failure comes in the middle of generation and not at the final flush.
  edi::testkit::StringSink sink(100'000);
  const platform::Error err = Generate({.bytes = 1'000'000}, sink);
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(err.message(), "write test: no space left");
  EXPECT_EQ(sink.str().size(), 100'000u);
  EXPECT_LT(sink.writes(), 5);  // stops soon after the failure instead of writing on
}

}  // namespace
}  // namespace edi::claimgen
