// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "edi/deidentify/deidentify.h"

namespace edi::deidentify {

// True when the whole of s reads as a decimal floating-point number within the double
// range (underflow to zero allowed), or as one of the words inf, infinity or nan.
bool Numeric(std::string_view s);

// False when the first byte of s already rules out a number: one that is not a digit, sign
// or point, nor the first letter of inf, infinity or nan. Most values are words and codes,
// and this spares them the full test.
inline bool MayBeNumeric(char first) {
  const char lower = static_cast<char>(first | 0x20);
  return (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || lower == 'i' || lower == 'n';
}

// True when the n bytes at p, 2 to 16 of them, are digits with at most one point among
// them, as most numbers are: such a value is numeric. The bytes after them, up to p + 16,
// must be there to read; they are looked at eight at a time.
inline bool PlainDecimalPadded(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  constexpr std::uint64_t kLow7 = 0x7F * kOnes;
  bool plain = true;
  // The high bits of the point bytes among the count bytes at at; plain is cleared where a
  // byte is neither digit nor point.
  const auto pointsIn = [&plain](const char* at, std::size_t count) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (count < 8) {  // bytes past the value read as '0'
      const std::uint64_t mine = (std::uint64_t{1} << (8 * count)) - 1;
      word = (word & mine) | ('0' * kOnes & ~mine);
    }
    // Per byte, with no carry into the next: a digit's xor with '0' is below 10, and only a
    // point's xor with '.' is 0.
    const std::uint64_t d = word ^ '0' * kOnes;
    const std::uint64_t notDigit = (((d & kLow7) + 0x76 * kOnes) | d) & kHigh;
    const std::uint64_t q = word ^ '.' * kOnes;
    const std::uint64_t notPoint = (((q & kLow7) + kLow7) | q) & kHigh;
    plain &= (notDigit & notPoint) == 0;
    return ~notPoint & kHigh;
  };
  const std::uint64_t first = pointsIn(p, std::min<std::size_t>(n, 8));
  const std::uint64_t second = n > 8 ? pointsIn(p + 8, n - 8) : 0;
  const auto atMostOne = [](std::uint64_t bits) { return (bits & (bits - 1)) == 0; };
  return plain && atMostOne(first) && atMostOne(second) && (first == 0 || second == 0);
}

// Whether s has the shape of a date the rules keep: 8 or 17 bytes beginning with 19 or 20.
inline bool DateShaped(std::string_view s) {
  return (s.size() == 8 || s.size() == 17) && (s.starts_with("19") || s.starts_with("20"));
}

// Whether the kind of s (number or text) is switched on for replacement.
inline bool KindReplaced(std::string_view s, const Options& opt) {
  if (opt.DeNum == opt.DeText) return opt.DeNum;
  return MayBeNumeric(s[0]) && Numeric(s) ? opt.DeNum : opt.DeText;
}

// Values of this many bytes or fewer always stay: most are codes.
inline constexpr std::size_t kLongestKept = 3;

// Whether s is longer than the longest kept value and not date-shaped: all that Mangles asks
// where both kinds are replaced, as by default.
inline bool LongAndNotDate(std::string_view s) { return s.size() > kLongestKept && !DateShaped(s); }

// Mangles with the number test given: isNumber(s) must equal Numeric(s) for every s of
// more than 3 bytes. A caller that knows more of its bytes than a view tells may decide faster.
template <class IsNumber>
[[gnu::always_inline]] inline bool ManglesBy(std::string_view s, const Options& opt, IsNumber isNumber) {
  if (!LongAndNotDate(s)) return false;
  // With both kinds alike, as by default, the kind decides nothing and the number test is spared.
  if (opt.DeNum == opt.DeText) return opt.DeNum;
  return isNumber(s) ? opt.DeNum : opt.DeText;
}

// True when the value s of a segment that is not exempt is to be replaced: it is longer
// than 3 bytes, not date-shaped, and its kind (number or text) is switched on.
inline bool Mangles(std::string_view s, const Options& opt) {
  if (s.size() <= 3 || DateShaped(s)) return false;
  return KindReplaced(s, opt);
}

// What to write in place of the value s of a segment that is not exempt: random(s) when
// Mangles(s, opt), else s itself.
std::string mangleData(std::string_view s, const Options& opt);

// A copy of s with every ASCII letter and digit replaced by a random one of its class.
std::string random(std::string_view s);

// Replaces every ASCII letter and digit of value, where it stands, by a random one of its
// class, taking the process generator's lock once.
void RandomizeInPlace(std::span<char> value);

// Replaces every ASCII letter and digit of value, where it stands, by one of its class drawn
// from the keyed hash of the value's bytes and the kind of its element: the same value of one
// kind always gets the same stand-in under one key, and classes and length are kept as
// random() keeps them.
void KeyedInPlace(std::span<char> value, ElementKind kind, const Key& key);

// KeyedInPlace for the n bytes at p, followed by at least 15 bytes that may be read and
// rewritten unchanged, as in the writer's buffer: the same stand-in, with no copy of the tail.
void KeyedPadded(char* p, std::size_t n, ElementKind kind, const Key& key);

}  // namespace edi::deidentify
