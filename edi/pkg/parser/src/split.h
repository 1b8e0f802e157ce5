// Private to this library: include "edi/parser/x12.h".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "edi/parser/data.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edi::parser {

// The one escape rule of every splitter, the reader's and the pass's alike, which pass this
// byte as `escape`: an element or component separator directly after a NUL byte is data, and
// both bytes stay in the value. Only the one byte before a separator counts, and a terminator
// is never data: it always ends its segment.
inline constexpr char kEscape = '\0';

// What SplitElements reports for each element or component, in byte order.
struct ElementView {
  std::int64_t elemID = 0;
  std::int64_t subIndex = 0;  // component number; 0 for a simple element and a first component
  bool sub = false;           // part of a composite
  std::string_view text;      // a view into the split data
};

// Calls onElement with e; a callback that returns bool asks with false to stop the split.
template <class OnElement>
bool GoOn(OnElement& onElement, const ElementView& e) {
  if constexpr (std::is_same_v<std::invoke_result_t<OnElement&, const ElementView&>, bool>) {
    return onElement(e);
  } else {
    onElement(e);
    return true;
  }
}

// What a block scanner finds in 64 bytes, as bits from the lowest: the element and component
// separators, the terminators and the escape bytes, each as they stand. A separator that an
// escape byte directly precedes is data; Unescaped leaves it out.
struct BlockBits {
  std::uint64_t separators = 0;
  std::uint64_t terminators = 0;
  std::uint64_t escapes = 0;

  // The separators no escape byte precedes; escapeIn says the byte before the 64 is one.
  std::uint64_t Unescaped(bool escapeIn) const {
    return separators & ~((escapes << 1) | static_cast<std::uint64_t>(escapeIn));
  }
  // Whether the last byte is an escape byte, which makes the next 64's first byte data.
  bool EscapeOut() const { return (escapes >> 63) != 0; }
};

// A byte at a time: the form for any machine, and the reference the vector form is tested against.
inline BlockBits FindBlockBitsPlain(const char* p, const Separators& seps, char escape) {
  BlockBits bits;
  for (unsigned i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == seps.element || p[i] == seps.component) bits.separators |= bit;
    if (p[i] == seps.terminator) bits.terminators |= bit;
    if (p[i] == escape) bits.escapes |= bit;
  }
  return bits;
}

// The one separator scanner: BlockBits for any 64 bytes, with the bytes it looks for spread
// over vectors once. Escape bytes are rare, so their bits are gathered only where 64 bytes
// hold one.
class BlockScanner {
 public:
  static constexpr std::size_t kBytes = 64;

  BlockScanner(const Separators& seps, char escape) : seps_(seps), escapeByte_(escape) {}

  BlockBits At(const char* p) const {
#if defined(__SSE2__)
    BlockBits bits;
    // The escape byte, moved to 0, is found by the least byte of the 64: one compare, not four.
    __m128i least = _mm_set1_epi8(-1);
    for (std::size_t q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      const __m128i separators = _mm_or_si128(_mm_cmpeq_epi8(v, element_), _mm_cmpeq_epi8(v, component_));
      bits.separators |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(separators))} << (16 * q);
      bits.terminators |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, terminator_)))}
                          << (16 * q);
      least = _mm_min_epu8(least, _mm_xor_si128(v, escape_));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0) {
      for (std::size_t q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        bits.escapes |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escape_)))} << (16 * q);
      }
    }
    return bits;
#else
    return FindBlockBitsPlain(p, seps_, escapeByte_);
#endif
  }

 private:
  Separators seps_;
  char escapeByte_;
#if defined(__SSE2__)
  __m128i terminator_ = _mm_set1_epi8(seps_.terminator);
  __m128i element_ = _mm_set1_epi8(seps_.element);
  __m128i component_ = _mm_set1_epi8(seps_.component);
  __m128i escape_ = _mm_set1_epi8(escapeByte_);
#endif
};

// The one splitting rule of the reader: calls onElement(const ElementView&) for every
// element of data, until a callback that returns bool returns false. A separator byte
// directly after escape is data. With header set, a component separator does not open a
// composite: it yields the rest of the data as one element (ISA16 is the component separator
// itself) and no final element follows.
template <class OnElement>
void SplitElements(std::string_view data, char element, char component, char escape, bool header,
                   OnElement&& onElement) {
  std::int64_t elemID = 0;
  std::int64_t sindex = 0;
  bool sub = false;
  std::size_t last = 0;
  const char* p = data.data();
  const std::size_t n = data.size();
  // The byte before a separator decides whether it is escaped. A header-rule separator does
  // not count as that byte: the one before it stays in force.
  std::size_t headerHit = std::string_view::npos;
  char beforeHeaderHit = 0;
  const auto byteBefore = [&](std::size_t i) {
    if (i == 0) return static_cast<char>(0xFF);
    return i - 1 == headerHit ? beforeHeaderHit : p[i - 1];
  };
  // The data holds no terminator: the element separator stands in for one, whose bits go unread.
  const BlockScanner scanner({element, element, component}, escape);
  for (std::size_t at = 0; at < n; at += BlockScanner::kBytes) {
    // The last bytes are looked at in a copy, so that nothing past the data is read.
    const bool whole = n - at >= BlockScanner::kBytes;
    char tail[BlockScanner::kBytes] = {};
    if (!whole) std::memcpy(tail, p + at, n - at);
    std::uint64_t candidates = scanner.At(whole ? p + at : tail).separators;
    if (!whole) candidates &= (std::uint64_t{1} << (n - at)) - 1;
    for (; candidates != 0; candidates &= candidates - 1) {
      const std::size_t i = at + static_cast<std::size_t>(__builtin_ctzll(candidates));
      const char c = p[i];
      const char ch = byteBefore(i);
      if (ch == escape) continue;
      if (c == component && header) {
        // ISA16 is the component separator itself: the rest of the data is one element, and
        // the element's start stays put.
        if (!GoOn(onElement, ElementView{elemID, 0, false, data.substr(last)})) return;
        ++elemID;
        headerHit = i;
        beforeHeaderHit = ch;
        continue;
      }
      if (c == component) sub = true;
      if (!GoOn(onElement, ElementView{elemID, sindex, sub, std::string_view(p + last, i - last)})) return;
      if (c == element) {
        ++elemID;
        sindex = 0;
        sub = false;
      } else {
        ++sindex;
      }
      last = i + 1;
    }
  }
  if (!header) GoOn(onElement, ElementView{elemID, sindex, sub, std::string_view(p + last, n - last)});
}

}  // namespace edi::parser
