// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Replaces the ASCII letters and digits of a value by random ones of their class, sixteen
// bytes at a time.
//
// A value is taken in chunks of 16 bytes from its start, the last one possibly shorter. A
// chunk of c bytes takes (c + 3) / 4 words from words.Next(), and its byte j takes the 16 bits
// x of word j / 4 that start at bit 16 * (j % 4). A byte of a class of n members (26 letters
// of a case, 10 digits) becomes the class's first plus the high half of x·n, which is below n.
// The 2^16 values of x fall on each result floor(2^16 / n) times, plus once more for the
// 2^16 mod n values whose low half of x·n is below 2^16 mod n (16 for letters, 6 for digits;
// Lemire's argument). When any byte of a chunk drew one of those, the chunk draws all its
// words again, so every replaced byte is exactly uniform and independent of the others.
namespace edi::deidentify {

inline constexpr std::size_t kChunkBytes = 16;

// A byte's class: its first member and its size, and the count of surplus values of x; all
// 0 for bytes that are kept.
struct ByteClass {
  char first = 0;
  std::uint8_t size = 0;
  std::uint8_t surplus = 0;
};

inline constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = {'A', 26, 16};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = {'a', 26, 16};
  for (int c = '0'; c <= '9'; ++c) t[c] = {'0', 10, 6};
  return t;
}();

// The words of a chunk of c bytes, unused ones 0.
template <class Words>
void DrawChunkWords(std::size_t c, Words& words, std::uint64_t (&w)[4]) {
  w[0] = words.Next();
  w[1] = c > 4 ? words.Next() : 0;
  w[2] = c > 8 ? words.Next() : 0;
  w[3] = c > 12 ? words.Next() : 0;
}

// The chunk of c bytes (1 to 16) at p, a byte at a time: the form for any machine, and the
// reference the vector form is tested against.
template <class Words>
void ScrambleChunkPlain(char* p, std::size_t c, Words& words) {
  std::uint64_t w[4];
  const auto xOf = [&w](std::size_t j) { return static_cast<std::uint32_t>(w[j / 4] >> (16 * (j % 4))) & 0xFFFF; };
  const auto classOf = [p](std::size_t j) -> const ByteClass& {
    return kByteClasses[static_cast<unsigned char>(p[j])];
  };
  for (bool surplus = true; surplus;) {
    DrawChunkWords(c, words, w);
    surplus = false;
    for (std::size_t j = 0; j < c; ++j) surplus |= ((xOf(j) * classOf(j).size) & 0xFFFF) < classOf(j).surplus;
  }
  for (std::size_t j = 0; j < c; ++j) {
    const ByteClass& k = classOf(j);
    if (k.size != 0) p[j] = static_cast<char>(k.first + static_cast<char>((xOf(j) * k.size) >> 16));
  }
}

#if defined(__SSE2__)
// 16 bytes of 0xFF, then 16 of 0: the 16 bytes from 16 - c on mark the first c lanes.
alignas(16) inline constexpr std::array<char, 32> kFirstLanes = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                                 -1, -1, -1, -1, -1, -1, -1, -1};

// The lanes among the first c of the 16 bytes v that hold a letter of either case, and a digit.
struct ClassLanes {
  __m128i letter;
  __m128i digit;
};

[[gnu::always_inline]] inline ClassLanes ClassLanesOf(__m128i v, std::size_t c) {
  const __m128i within = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLanes.data() + 16 - c));
  const auto set = [](int byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  // Bytes from first to first + count - 1, by a signed compare after moving first to -128;
  // a letter of either case is found by its lower-case form: setting bit 5 folds the case.
  const auto in = [&](__m128i bytes, int first, int count) {
    return _mm_and_si128(within, _mm_cmplt_epi8(_mm_add_epi8(bytes, set(-128 - first)), set(-128 + count)));
  };
  return {in(_mm_or_si128(v, set(0x20)), 'a', 26), in(v, '0', 10)};
}

// The same on all 16 bytes at p at once; bytes from c on are written back as they were.
template <class Words>
[[gnu::always_inline]] inline void ScrambleChunkVector(char* p, std::size_t c, Words& words) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto set = [](int byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  const ClassLanes lanes = ClassLanesOf(v, c);
  const __m128i letter = lanes.letter;
  const __m128i digit = lanes.digit;
  const __m128i replaced = _mm_or_si128(letter, digit);
  // 26 is 16 | 10 and a letter's surplus count is 16, a digit's 6.
  const __m128i letter16 = _mm_and_si128(letter, set(16));
  const __m128i size = _mm_or_si128(letter16, _mm_and_si128(replaced, set(10)));
  const __m128i surplus = _mm_or_si128(letter16, _mm_and_si128(digit, set(6)));
  // 'A' or 'a' as the byte's case bit says, '0' for a digit, 0 for a kept byte.
  const __m128i first = _mm_or_si128(_mm_and_si128(letter, _mm_or_si128(_mm_and_si128(v, set(0x20)), set('A'))),
                                     _mm_and_si128(digit, set('0')));
  const __m128i zero = _mm_setzero_si128();
  const __m128i sizeLo = _mm_unpacklo_epi8(size, zero);
  const __m128i sizeHi = _mm_unpackhi_epi8(size, zero);
  const __m128i surplusLo = _mm_unpacklo_epi8(surplus, zero);
  const __m128i surplusHi = _mm_unpackhi_epi8(surplus, zero);
  __m128i xLo;
  __m128i xHi;
  for (;;) {
    // The words DrawChunkWords draws, in its order.
    const auto word = [&words] { return _mm_cvtsi64_si128(static_cast<long long>(words.Next())); };
    xLo = word();
    if (c > 4) xLo = _mm_unpacklo_epi64(xLo, word());
    xHi = zero;
    if (c > 8) xHi = word();
    if (c > 12) xHi = _mm_unpacklo_epi64(xHi, word());
    // A lane whose low half is below its surplus count leaves a non-zero difference. A chunk
    // of at most 8 bytes, as most values are, has nothing in the high lanes to look at.
    __m128i below = _mm_subs_epu16(surplusLo, _mm_mullo_epi16(xLo, sizeLo));
    if (c > 8) below = _mm_or_si128(below, _mm_subs_epu16(surplusHi, _mm_mullo_epi16(xHi, sizeHi)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(below, zero)) == 0xFFFF) break;
  }
  // A kept byte's size is 0, so its lane draws 0 and adds 0.
  const __m128i drawn = _mm_packus_epi16(_mm_mulhi_epu16(xLo, sizeLo), c > 8 ? _mm_mulhi_epu16(xHi, sizeHi) : zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_or_si128(_mm_add_epi8(drawn, first), _mm_andnot_si128(replaced, v)));
}
#endif

// The chunk of c bytes at p; 16 bytes at p must be there to read and rewrite unchanged.
template <class Words>
[[gnu::always_inline]] inline void ScrambleChunk(char* p, std::size_t c, Words& words) {
#if defined(__SSE2__)
  ScrambleChunkVector(p, c, words);
#else
  ScrambleChunkPlain(p, c, words);
#endif
}

// The chunk of c bytes at p, as ScrambleChunk, kept out of line: inlined into a caller's
// loop, its constants crowd the registers. Most values take just one chunk, and spare
// themselves the loop's set-up.
template <class Words>
[[gnu::noinline]] void ScrambleOneChunk(char* p, std::size_t c, Words& words) {
  ScrambleChunk(p, c, words);
}

// The n bytes at p, more than one chunk, out of line for the same reason.
template <class Words>
[[gnu::noinline]] void ScrambleChunks(char* p, std::size_t n, Words& words) {
  for (std::size_t at = 0; at < n; at += kChunkBytes) ScrambleChunk(p + at, std::min(kChunkBytes, n - at), words);
}

// The n bytes at p, followed by at least 15 bytes that may be read and rewritten unchanged.
template <class Words>
void ScramblePadded(char* p, std::size_t n, Words& words) {
  if (n > kChunkBytes) return ScrambleChunks(p, n, words);
  if (n != 0) ScrambleOneChunk(p, n, words);
}

// The n bytes at p, with nothing after them: a last short chunk is made in a copy.
template <class Words>
void Scramble(char* p, std::size_t n, Words& words) {
  const std::size_t whole = n - n % kChunkBytes;
  ScramblePadded(p, whole, words);
  if (whole == n) return;
  char tail[kChunkBytes] = {};
  std::memcpy(tail, p + whole, n - whole);
  ScrambleChunk(tail, n - whole, words);
  std::memcpy(p + whole, tail, n - whole);
}

}  // namespace edi::deidentify
