// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "edi/platform/generator.h"
#include "scramble.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The draws of a group of segments, read from rows made once per seed.
//
// Every group seeded with the same second restarts the same sequence, so what the 16 bits at
// slot s of the sequence (bits 16 * (s % 4) of word s / 4) make of a letter or of a digit is
// the same in all of them. A chunk that starts at word w takes its bytes from slots 4w on, one
// per byte in order, so it is replaced by reading 16 bytes of each class's row from slot 4w
// and blending them by the class of each byte. Where the 16 bits fall in a class's surplus,
// the row's byte has its high bit set: a chunk that meets one draws its words again from the
// next ones, as ScrambleChunk does. Past the rows' end the words are drawn one by one.
namespace edi::deidentify {

class GroupDraws {
 public:
  // Words with rows: enough for the values of nearly every group of five segments.
  static constexpr std::size_t kWords = 1024;

  GroupDraws() : rows_(std::make_unique<Rows>()) {}

  // A new group, whose draws restart the sequence of seed.
  void Start(std::uint64_t seed) {
    if (seed != seed_) {
      seed_ = seed;
      filled_ = 0;
    }
    word_ = 0;
  }

  // The chunk of c bytes (1 to 16) at p, with 16 bytes there to read and rewrite, replaced as
  // ScrambleChunk replaces it from the group's sequence, which it takes as many words of.
  [[gnu::always_inline]] void Chunk(char* p, std::size_t c);

 private:
#if defined(__SSE2__)
  __m128i FromRows(__m128i v, const ClassLanes& lanes) const;
  static void Put(char* p, __m128i v, const ClassLanes& lanes, __m128i drawn);
  // Chunk where the rows are not made yet or a surplus draw is met.
  void ChunkRedrawn(char* p, std::size_t c);
#endif
  // Rows are made this many words at a time, when a group first reaches them: a short input
  // makes few.
  static constexpr std::size_t kFillWords = 16;

  struct Rows {
    // 'A' plus a letter's offset, and '0' plus a digit's, per slot; the 16 bytes after the
    // last slot let any chunk be read whole.
    alignas(16) std::array<char, 4 * kWords + 16> letters{};
    alignas(16) std::array<char, 4 * kWords + 16> digits{};
  };

  // What the 16 bits x make of a byte of the class whose first member is first, with the
  // high bit set where x is one of the class's surplus values.
  static char Drawn(char first, std::uint32_t x) {
    const ByteClass& k = kByteClasses[static_cast<unsigned char>(first)];
    const std::uint32_t product = x * k.size;
    return static_cast<char>((k.first + (product >> 16)) | ((product & 0xFFFF) < k.surplus ? 0x80 : 0));
  }

  // Makes the rows of the first words of the sequence, if there are rows for that many.
  [[gnu::noinline]] bool Fill(std::size_t words) {
    if (words > kWords) return false;
    platform::Sequence sequence(seed_);
    sequence.Skip(filled_);
    for (const std::size_t end = std::min(kWords, (words + kFillWords - 1) / kFillWords * kFillWords); filled_ < end;
         ++filled_) {
      const std::uint64_t word = sequence.Next();
      for (std::size_t q = 0; q < 4; ++q) {
        const auto x = static_cast<std::uint32_t>(word >> (16 * q)) & 0xFFFF;
        rows_->letters[4 * filled_ + q] = Drawn('A', x);
        rows_->digits[4 * filled_ + q] = Drawn('0', x);
      }
    }
    return true;
  }

  // Chunk with the words drawn one by one, from the group's next.
  [[gnu::noinline]] void ChunkFromSequence(char* p, std::size_t c) {
    struct Counted {
      platform::Sequence sequence;
      std::size_t& taken;
      std::uint64_t Next() {
        ++taken;
        return sequence.Next();
      }
    };
    Counted words{platform::Sequence(seed_), word_};
    words.sequence.Skip(word_);
    ScrambleChunk(p, c, words);
  }

  std::unique_ptr<Rows> rows_;
  std::uint64_t seed_ = 0;
  std::size_t filled_ = 0;  // words with rows for seed_
  std::size_t word_ = 0;    // the group's next word
};

#if defined(__SSE2__)
// What the rows from the group's next word give the chunk, its kept bytes 0; a byte with its
// high bit set where a surplus draw was met.
[[gnu::always_inline]] inline __m128i GroupDraws::FromRows(__m128i v, const ClassLanes& lanes) const {
  const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows_->letters.data() + 4 * word_));
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows_->digits.data() + 4 * word_));
  const __m128i lower = _mm_and_si128(v, _mm_set1_epi8(0x20));  // a letter's case bit
  return _mm_or_si128(_mm_and_si128(lanes.letter, _mm_or_si128(letters, lower)), _mm_and_si128(lanes.digit, digits));
}

// Writes the drawn bytes over the replaced ones of the chunk v at p.
[[gnu::always_inline]] inline void GroupDraws::Put(char* p, __m128i v, const ClassLanes& lanes, __m128i drawn) {
  const __m128i replaced = _mm_or_si128(lanes.letter, lanes.digit);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(drawn, _mm_andnot_si128(replaced, v)));
}
#endif

inline void GroupDraws::Chunk(char* p, std::size_t c) {
#if defined(__SSE2__)
  // Most chunks find their rows made and meet no surplus draw; the others go out of line.
  const std::size_t words = (c + 3) / 4;
  if (word_ + words <= filled_) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const ClassLanes lanes = ClassLanesOf(v, c);
    const __m128i drawn = FromRows(v, lanes);
    if (_mm_movemask_epi8(drawn) == 0) {
      word_ += words;
      return Put(p, v, lanes, drawn);
    }
  }
  ChunkRedrawn(p, c);
#else
  ChunkFromSequence(p, c);
#endif
}

#if defined(__SSE2__)
[[gnu::noinline]] inline void GroupDraws::ChunkRedrawn(char* p, std::size_t c) {
  const std::size_t words = (c + 3) / 4;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const ClassLanes lanes = ClassLanesOf(v, c);
  for (;;) {
    if (word_ + words > filled_ && !Fill(word_ + words)) return ChunkFromSequence(p, c);
    const __m128i drawn = FromRows(v, lanes);
    word_ += words;
    if (_mm_movemask_epi8(drawn) == 0) return Put(p, v, lanes, drawn);
  }
}
#endif

// Scramble and its kin draw a group's words through its rows.
[[gnu::always_inline]] inline void ScrambleChunk(char* p, std::size_t c, GroupDraws& draws) { draws.Chunk(p, c); }

}  // namespace edi::deidentify
