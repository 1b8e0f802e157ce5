// Private to this library: include "edi/parser/x12.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "edi/parser/data.h"

// The scanner's byte kinds and its test that a segment begins with a segment ID, shared with
// code that cuts segments where they stand.
namespace edi::parser {

// What the scanner tells apart, a byte at a time, from a table: the hot path asks for each
// segment. kSeparator is set in a scanner's own copy of the table, for its three separators.
enum ByteKind : std::uint8_t { kLineSpace = 1, kUpper = 2, kDigit = 4, kLower = 8, kSeparator = 16 };
inline constexpr std::array<std::uint8_t, 256> kKinds = [] {
  std::array<std::uint8_t, 256> t{};
  for (const char c : {'\r', '\n', ' ', '\t'}) t[static_cast<unsigned char>(c)] = kLineSpace;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpper;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLower;
  return t;
}();

// What each byte is to the scanner of an interchange with the separators seps: kKinds, with
// kSeparator set for its three separators. The scanner and code that cuts segments where they
// stand each make theirs here, so that both read the bytes alike.
using ByteKinds = std::array<std::uint8_t, 256>;
inline ByteKinds KindsWith(const Separators& seps) {
  ByteKinds kinds = kKinds;
  for (const char c : {seps.terminator, seps.element, seps.component})
    kinds[static_cast<unsigned char>(c)] |= kSeparator;
  return kinds;
}

// Two or three upper-case letters or digits, the first a letter, up to the first separator.
// kinds marks the separators; a terminated piece's terminator stands at s.size() and ends
// the ID by its kind, with no test of the size.
[[gnu::always_inline]] inline bool BeginsWithSegmentID(std::string_view s, const ByteKinds& kinds, bool terminated) {
  const auto is = [&](std::size_t i, std::uint8_t k) { return (kinds[static_cast<unsigned char>(s[i])] & k) != 0; };
  const auto ends = [&](std::size_t i) { return (!terminated && i == s.size()) || is(i, kSeparator); };
  if (s.size() < 2 || !is(0, kUpper) || !is(1, kUpper | kDigit)) return false;
  return ends(2) || (is(2, kUpper | kDigit) && ends(3));
}

// Whether the segment ID is that of the segment that ends an interchange. After it, and after
// any line space and empty segments that follow, another header may come, whose separators
// are its own: only the scanner's detection reads on from there, never code that cuts
// segments by the separators it has.
inline bool EndsInterchange(std::string_view id) { return id == "IEA"; }

// Where the segment that begins at p stands, as the count of bytes before its first: the line
// space, which is all a line ending holds, up to the first separator. A separator must stand
// after p, where the count ends at the latest.
inline std::size_t LeadAt(const ByteKinds& kinds, const char* p) {
  std::size_t n = 0;
  while ((kinds[static_cast<unsigned char>(p[n])] & (kLineSpace | kSeparator)) == kLineSpace) ++n;
  return n;
}

// The size of the segment ID that the bytes at p begin with, ended by a separator as the
// scanner requires of every segment after the header: 2 or 3, or 0 where there is none. Reads
// up to 4 bytes at p.
inline std::size_t SegmentIdSizeAt(const ByteKinds& kinds, const char* p) {
  if (!BeginsWithSegmentID({p, 4}, kinds, /*terminated=*/false)) return 0;
  return (kinds[static_cast<unsigned char>(p[2])] & kSeparator) != 0 ? 2 : 3;
}

}  // namespace edi::parser
