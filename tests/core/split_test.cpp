#include "split.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace edi::parser {
namespace {

// Every byte at every position against the separators and the escape.
TEST(BlockBits, VectorAndPlainFormsAgree) {
#if defined(__SSE2__)
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string block(16, 'x');
      block[at] = static_cast<char>(b);
      block[(at + 5) % 16] = '*';
      const BlockBits plain = FindBlockBitsPlain(block.data(), '*', ':', '\0');
      const BlockBits vector = FindBlockBitsVector(block.data(), '*', ':', '\0');
      ASSERT_EQ(vector.either, plain.either) << b << " at " << at;
      ASSERT_EQ(vector.escape, plain.escape) << b << " at " << at;
    }
  }
#else
  GTEST_SKIP() << "no vector form on this machine";
#endif
  const BlockBits bits = FindBlockBitsPlain("A*B:\0*\0\0:xxxxxxx", '*', ':', '\0');
  EXPECT_EQ(bits.either, 0b1'0010'1010u);
  EXPECT_EQ(bits.escape, 0b1101'0000u);
}

// Every byte at every position against the terminator and the separators, with and
// without an escape carried in.
TEST(StretchBits, VectorAndPlainFormsAgree) {
  const Separators seps{'~', '*', ':'};
  const StretchBlocks blocks(seps);
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 16; ++at) {
      for (const unsigned escapeIn : {0u, 1u}) {
        std::string block(16, 'x');
        block[at] = static_cast<char>(b);
        block[(at + 5) % 16] = '~';
        block[(at + 1) % 16] = '*';
        const StretchBits plain = StretchBitsPlain(block.data(), seps, escapeIn);
        const StretchBits got = blocks.At(block.data(), escapeIn);
        ASSERT_EQ(got.ends, plain.ends) << b << " at " << at;
        ASSERT_EQ(got.terminators, plain.terminators) << b << " at " << at;
        ASSERT_EQ(got.escapeOut, plain.escapeOut) << b << " at " << at;
      }
    }
  }
  // A NUL escapes the separator after it, never a terminator, also across the blocks' edge.
  const StretchBits bits = StretchBitsPlain("*A*B:\0~\0*\0:~xxx\0", seps, 1);
  EXPECT_EQ(bits.ends, 0b1000'0101'0100u);
  EXPECT_EQ(bits.terminators, 0b1000'0100'0000u);
  EXPECT_EQ(bits.escapeOut, 1u);
}

// The positions ForEachSeparator gives are where SplitElements ends its elements, for
// segments of every length around the block size, elements short and longer than a block,
// separators at block edges, and escapes (NUL bytes) before separators, also across a
// block's end.
TEST(ForEachSeparator, EndsElementsWhereSplitElementsDoes) {
  std::uint64_t state = 7;
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  const std::string alphabet = std::string("AB1*:*:\0", 8);
  const std::string sparse = std::string("ABCDEFGHIJKLMN1*:\0", 19);  // elements of 8 bytes on average, some past a block
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = 1 + next() % 90;
    std::string data(n + 16, 'P');  // the padding the walk may read
    const std::string& bytes = round % 2 == 0 ? alphabet : sparse;
    for (std::size_t i = 0; i < n; ++i) data[i] = bytes[next() % bytes.size()];
    if (round % 3 == 0) data[n] = '*';  // a separator past the end is not the data's
    const std::string_view segment(data.data(), n);
    std::vector<std::size_t> want;
    SplitElements(segment, '*', ':', '\0', false, [&](const ElementView& e) {
      const std::size_t end = static_cast<std::size_t>(e.text.data() - segment.data()) + e.text.size();
      if (end < n) want.push_back(end);
    });
    std::vector<std::size_t> got;
    ForEachSeparator(data.data(), n, '*', ':', '\0', [&](std::size_t i) {
      got.push_back(i);
      return true;
    });
    ASSERT_EQ(got, want) << "round " << round;
  }
  // A false return stops the walk.
  const std::string three = "A*B*C*D" + std::string(16, ' ');
  int calls = 0;
  ForEachSeparator(three.data(), 7, '*', ':', '\0', [&](std::size_t) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace edi::parser
