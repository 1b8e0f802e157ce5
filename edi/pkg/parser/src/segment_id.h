#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "edi/parser/x12.h"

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

// Two or three upper-case letters or digits, the first a letter, up to the first separator.
// kinds marks the separators; a terminated piece's terminator stands at s.size() and ends
// the ID by its kind, with no test of the size.
[[gnu::always_inline]] inline bool BeginsWithSegmentID(std::string_view s, const std::array<std::uint8_t, 256>& kinds,
                                                       bool terminated) {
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

// The scanner's inline helpers for that code: they read its table of byte kinds.
std::size_t X12::Lead(const char* p) const {
  std::size_t n = 0;
  while ((kinds_[static_cast<unsigned char>(p[n])] & (kLineSpace | kSeparator)) == kLineSpace) ++n;
  return n;
}

std::size_t X12::SegmentIdSizeAt(const char* p) const {
  if (!BeginsWithSegmentID({p, 4}, kinds_, /*terminated=*/false)) return 0;
  return (kinds_[static_cast<unsigned char>(p[2])] & kSeparator) != 0 ? 2 : 3;
}

}  // namespace edi::parser
