#include "scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "edi/platform/generator.h"
#include "support/chi_square.h"
#include "value_rule.h"

namespace edi::deidentify {
namespace {

using edi::testkit::ChiSquare;
using edi::testkit::ChiSquareBound;

// Words from a fixed list first, then from a counter mixed well enough to look random;
// counts what it hands out.
class ListedWords {
 public:
  explicit ListedWords(std::vector<std::uint64_t> first = {}, std::uint64_t seed = 1)
      : first_(std::move(first)), state_(seed) {}
  std::uint64_t Next() {
    const std::size_t i = taken_++;
    if (i < first_.size()) return first_[i];
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t taken() const { return taken_; }

 private:
  std::vector<std::uint64_t> first_;
  std::uint64_t state_;
  std::size_t taken_ = 0;
};

// 16 bytes from all kinds: letters, digits, separators, high bytes and NUL.
std::string Chunk(std::uint64_t a, std::uint64_t b) {
  std::string s(16, '\0');
  for (std::size_t i = 0; i < 16; ++i) s[i] = static_cast<char>(((i < 8 ? a : b) >> (8 * (i % 8))) & 0xFF);
  return s;
}

#if defined(__SSE2__)
// The vector form gives the plain form's bytes from the same words, takes as many, and
// leaves every byte from c on as it was, for every chunk length.
TEST(Scramble, VectorAndPlainFormsAgree) {
  ListedWords bytes({}, 99);
  const std::string alnum = "AZaz09MQmq5@[`{/: *~\x80\xff";
  for (int round = 0; round < 20000; ++round) {
    std::string in = Chunk(bytes.Next(), bytes.Next());
    if (round % 2 == 0) {  // mostly letters and digits, as values are
      for (char& c : in) c = alnum[static_cast<unsigned char>(c) % alnum.size()];
    }
    const std::size_t c = 1 + static_cast<std::size_t>(round) % 16;
    std::string plain = in;
    std::string vector = in;
    ListedWords plainWords({}, static_cast<std::uint64_t>(round));
    ListedWords vectorWords({}, static_cast<std::uint64_t>(round));
    ScrambleChunkPlain(plain.data(), c, plainWords);
    ScrambleChunkVector(vector.data(), c, vectorWords);
    ASSERT_EQ(vector, plain) << "round " << round << " length " << c;
    ASSERT_EQ(vectorWords.taken(), plainWords.taken());
    ASSERT_EQ(plain.substr(c), in.substr(c));
  }
}
#endif

using ChunkForm = void (*)(char*, std::size_t, ListedWords&);
const std::initializer_list<ChunkForm> kForms = {
    [](char* p, std::size_t c, ListedWords& w) { ScrambleChunkPlain(p, c, w); },
    [](char* p, std::size_t c, ListedWords& w) { ScrambleChunk(p, c, w); }};

// Every 16 bits x a letter or a digit may draw: those whose low half of x·n falls below the
// class's surplus count are drawn again, and every other gives the class's first plus the
// high half of x·n, so each result comes from the same number of x.
TEST(Scramble, EveryDrawIsKeptOrRedrawnByLemiresRule) {
  for (const ChunkForm scramble : kForms) {
    for (const char byte : {'Q', 'q', '7'}) {
      const ByteClass& k = kByteClasses[static_cast<unsigned char>(byte)];
      std::vector<int> from(k.size);
      for (std::uint32_t x = 0; x < 0x10000; ++x) {
        std::string chunk(16, byte);
        ListedWords words({x, 0x8001});  // x, then a word that is never a surplus one
        scramble(chunk.data(), 1, words);
        const std::uint32_t m = x * k.size;
        const bool surplus = (m & 0xFFFF) < k.surplus;
        ASSERT_EQ(words.taken(), surplus ? 2u : 1u) << "x " << x << " for '" << byte << "'";
        ASSERT_EQ(chunk[0], k.first + (surplus ? (0x8001 * k.size) >> 16 : m >> 16)) << x;
        ASSERT_EQ(chunk.substr(1), std::string(15, byte));
        if (!surplus) ++from[m >> 16];
      }
      for (const int n : from) EXPECT_EQ(n, 0x10000 / k.size) << byte;
    }
  }
}

// A byte of a chunk whose 16 bits land among the surplus values makes the chunk draw all its
// words again: x = 0 gives a low half of 0, below both surplus counts. A chunk of 9 bytes
// takes three words, and its ninth byte takes the low 16 bits of the third.
TEST(Scramble, ASurplusValueRedrawsTheWholeChunk) {
  for (const ChunkForm scramble : kForms) {
    for (const std::string value : {"ABCDEFGHI", "123456789"}) {
      const std::uint64_t good = 0x8001'8001'8001'8001ULL;  // x = 2^15 + 1: the middle of every class
      std::string first(value + std::string(7, '.'));
      ListedWords redrawn({good, good, 0xFFFF'FFFF'FFFF'0000ULL, good, good, good});
      scramble(first.data(), value.size(), redrawn);
      EXPECT_EQ(redrawn.taken(), 6u);
      EXPECT_EQ(first.substr(0, 9), value[0] == 'A' ? "NNNNNNNNN" : "555555555");

      std::string second(value + std::string(7, '.'));
      ListedWords once({good, good, 0xFFFF'FFFF'FFFF'0000ULL});  // x = 0 for a kept byte: no redraw
      second[8] = '-';
      scramble(second.data(), value.size(), once);
      EXPECT_EQ(once.taken(), 3u);
      EXPECT_EQ(second.substr(8), "-.......");
    }
  }
}

// Replaced letters and digits spread evenly, and so do the pairs of neighbours within a
// word, across words and across chunks, so no draw leaks into the next.
TEST(Scramble, ReplacementsAreEvenAndIndependent) {
  platform::Generator::Process().Seed(20240501);
  // Letters and digits at every position of a word and a chunk, a kept byte between.
  const std::string value = "ABCDEFGHIJ-KLMNOPQRS0123456789ab";
  std::vector<std::vector<double>> single(value.size());
  std::vector<std::vector<double>> pairs(value.size());  // with the next byte
  const auto size = [](char c) -> std::size_t { return kByteClasses[static_cast<unsigned char>(c)].size; };
  for (std::size_t i = 0; i < value.size(); ++i) {
    single[i].resize(size(value[i]));
    if (i + 1 < value.size()) pairs[i].resize(size(value[i]) * size(value[i + 1]));
  }
  for (int round = 0; round < 60000; ++round) {
    std::string out = value;
    RandomizeInPlace(out);
    const auto rank = [&](std::size_t i) {
      return static_cast<std::size_t>(out[i] - kByteClasses[static_cast<unsigned char>(value[i])].first);
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (size(value[i]) == 0) continue;
      ASSERT_LT(rank(i), size(value[i]));
      single[i][rank(i)] += 1;
      if (!pairs[i].empty()) pairs[i][rank(i) * size(value[i + 1]) + rank(i + 1)] += 1;
    }
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "byte " << i);
    if (!single[i].empty()) {
      EXPECT_LT(ChiSquare(single[i]), ChiSquareBound(single[i].size()));
    }
    if (!pairs[i].empty()) {
      EXPECT_LT(ChiSquare(pairs[i]), ChiSquareBound(pairs[i].size()));
    }
  }
}

// A value with nothing after it gives the bytes the padded form gives, for every length.
TEST(Scramble, AnyValueAsThePaddedFormDoesIt) {
  const std::string text = "SMITHSONIAN-12345 Apt 4b, 99 MAIN STREET; ZIP 12345-6789";
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::string bare = text.substr(0, n);
    std::string padded = bare + std::string(kChunkBytes, '*');
    ListedWords bareWords;
    ListedWords paddedWords;
    Scramble(bare.data(), n, bareWords);
    ScramblePadded(padded.data(), n, paddedWords);
    EXPECT_EQ(bare, padded.substr(0, n)) << n;
    EXPECT_EQ(padded.substr(n), std::string(kChunkBytes, '*'));
  }
}

}  // namespace
}  // namespace edi::deidentify
