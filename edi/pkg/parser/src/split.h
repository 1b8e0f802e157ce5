#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "edi/parser/data.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edi::parser {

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

// The one splitting rule of the reader: calls onElement(const ElementView&) for every
// element of data, until a callback that returns bool returns false. A separator byte directly after escape is data. With header set, a
// component separator does not open a composite: it yields the rest of the data as one
// element (ISA16 is the component separator itself) and no final element follows.
// The position of the first byte at or after i that equals a or b, or n when there is none.
// Elements are short, so sixteen bytes are compared at once where the machine can.
inline std::size_t FindEither(const char* p, std::size_t i, std::size_t n, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const auto matches = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
  };
  for (; i + 16 <= n; i += 16) {
    if (const unsigned mask = matches(i); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, less those already looked at: no load strays past the end.
    const unsigned mask = matches(n - 16) >> (i - (n - 16));
    return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
  }
#endif
  while (i < n && p[i] != a && p[i] != b) ++i;
  return i;
}

// Among the 16 bytes at p, as bits from the lowest: those equal to a or b, and those equal
// to escape.
struct BlockBits {
  unsigned either = 0;
  unsigned escape = 0;
};

// A byte at a time: the form for any machine, and the reference the vector form is tested against.
inline BlockBits FindBlockBitsPlain(const char* p, char a, char b, char escape) {
  BlockBits bits;
  for (unsigned i = 0; i < 16; ++i) {
    bits.either |= static_cast<unsigned>(p[i] == a || p[i] == b) << i;
    bits.escape |= static_cast<unsigned>(p[i] == escape) << i;
  }
  return bits;
}

#if defined(__SSE2__)
inline BlockBits FindBlockBitsVector(const char* p, char a, char b, char escape) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
  return {static_cast<unsigned>(_mm_movemask_epi8(either)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(escape))))};
}
#endif

inline BlockBits FindBlockBits(const char* p, char a, char b, char escape) {
#if defined(__SSE2__)
  return FindBlockBitsVector(p, a, b, escape);
#else
  return FindBlockBitsPlain(p, a, b, escape);
#endif
}

// What a walk over whole segments needs of 16 bytes, as bits from the lowest: where an
// element or component ends (at a separator that no NUL byte escapes, or at a terminator,
// which nothing escapes), and where a segment ends; and whether the last byte is a NUL, which
// escapes the first of the next 16.
struct StretchBits {
  unsigned ends = 0;
  unsigned terminators = 0;
  unsigned escapeOut = 0;
};

// A byte at a time: the form for any machine, and the reference the vector form is tested
// against. escapeIn is the escapeOut of the 16 bytes before.
inline StretchBits StretchBitsPlain(const char* p, const Separators& seps, unsigned escapeIn) {
  StretchBits bits;
  bool escaped = escapeIn != 0;
  for (unsigned i = 0; i < 16; ++i) {
    const bool terminator = p[i] == seps.terminator;
    const bool separator = !escaped && (p[i] == seps.element || p[i] == seps.component);
    bits.ends |= static_cast<unsigned>(terminator || separator) << i;
    bits.terminators |= static_cast<unsigned>(terminator) << i;
    escaped = p[i] == '\0';
  }
  bits.escapeOut = escaped ? 1 : 0;
  return bits;
}

// StretchBits for any 16 bytes of one interchange, with the separators spread over vectors once.
class StretchBlocks {
 public:
  explicit StretchBlocks(const Separators& seps) : seps_(seps) {}

  StretchBits At(const char* p, unsigned escapeIn) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned terminators = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, terminator_)));
    const unsigned separators = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, element_), _mm_cmpeq_epi8(v, component_))));
    const unsigned escapes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return {(separators & ~((escapes << 1) | escapeIn)) | terminators, terminators, escapes >> 15};
#else
    return StretchBitsPlain(p, seps_, escapeIn);
#endif
  }

 private:
  Separators seps_;
#if defined(__SSE2__)
  __m128i terminator_ = _mm_set1_epi8(seps_.terminator);
  __m128i element_ = _mm_set1_epi8(seps_.element);
  __m128i component_ = _mm_set1_epi8(seps_.component);
#endif
};

// The separators SplitElements finds in the n bytes at p, for any segment but the header:
// calls onSeparator(i) with the position of each, element or component, in order, until it
// returns false. The 15 bytes after the data must be there to read: the data is looked at
// sixteen bytes at a time, with no call per element.
template <class OnSeparator>
void ForEachSeparator(const char* p, std::size_t n, char element, char component, char escape,
                      OnSeparator&& onSeparator) {
  // Bit 0 set when the next block's first byte stands after an escape; SplitElements takes
  // the byte before the data for 0xFF.
  unsigned afterEscape = escape == static_cast<char>(0xFF) ? 1 : 0;
  for (std::size_t at = 0; at < n; at += 16) {
    const BlockBits bits = FindBlockBits(p + at, element, component, escape);
    unsigned separators = bits.either & ~((bits.escape << 1) | afterEscape);
    if (n - at < 16) separators &= (1u << (n - at)) - 1;
    afterEscape = bits.escape >> 15;
    for (; separators != 0; separators &= separators - 1) {
      if (!onSeparator(at + static_cast<std::size_t>(__builtin_ctz(separators)))) return;
    }
  }
}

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
  for (std::size_t i = FindEither(p, 0, n, element, component); i < n; i = FindEither(p, i + 1, n, element, component)) {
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
  if (!header) GoOn(onElement, ElementView{elemID, sindex, sub, std::string_view(p + last, n - last)});
}

}  // namespace edi::parser
