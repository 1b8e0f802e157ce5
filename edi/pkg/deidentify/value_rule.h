#pragma once

#include <span>
#include <string>
#include <string_view>

#include "edi/pkg/deidentify/deidentify.h"

namespace edi::deidentify {

// True when the whole of s reads as a decimal floating-point number within the double
// range (underflow to zero allowed), or as one of the words inf, infinity or nan.
bool numeric(std::string_view s);

// False when the first byte of s already rules out a number: one that is not a digit, sign
// or point, nor the first letter of inf, infinity or nan. Most values are words and codes,
// and this spares them the full test.
inline bool mayBeNumeric(char first) {
  const char lower = static_cast<char>(first | 0x20);
  return (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || lower == 'i' ||
         lower == 'n';
}

// True when the value s of a segment that is not exempt is to be replaced: it is longer
// than 3 bytes, not date-shaped, and its kind (number or text) is switched on.
inline bool mangles(std::string_view s, const Options& opt) {
  if (s.size() <= 3) return false;
  if ((s.size() == 8 || s.size() == 17) && (s.starts_with("19") || s.starts_with("20"))) return false;
  return mayBeNumeric(s[0]) && numeric(s) ? opt.DeNum : opt.DeText;
}

// What to write in place of the value s of a segment that is not exempt: random(s) when
// mangles(s, opt), else s itself.
std::string mangleData(std::string_view s, const Options& opt);

// A copy of s with every ASCII letter and digit replaced by a random one of its class.
std::string random(std::string_view s);

// Replaces every ASCII letter and digit of value, where it stands, by a random one of its
// class, taking the process generator's lock once.
void randomizeInPlace(std::span<char> value);

}  // namespace edi::deidentify
