#include "value_rule.h"

#include <charconv>
#include <cstdint>

#include "edi/platform/generator.h"
#include "scramble.h"

namespace edi::deidentify {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (Lower(s[i]) != word[i]) return false;
  }
  return true;
}

// Decides the double-range test from the decimal exponent alone, and asks the library's
// exact conversion only for the narrow band where rounding decides.
bool WithinDoubleRange(std::string_view unsignedText, std::int64_t firstDigitExponent) {
  if (firstDigitExponent <= 308) return true;   // below 1e308 < DBL_MAX
  if (firstDigitExponent >= 310) return false;  // at least 1e309
  double value = 0;
  const auto r = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value);
  return r.ec == std::errc();
}

}  // namespace

bool Numeric(std::string_view s) {
  // Plain digits, the most common numbers, are decided by one short walk: up to 308 of
  // them stay below 10^308, within the double range.
  std::size_t plain = 0;
  while (plain < s.size() && IsDigit(s[plain])) ++plain;
  if (plain == s.size() && plain > 0 && plain <= 308) return true;

  std::string_view body = s;
  const bool hasSign = !body.empty() && (body[0] == '+' || body[0] == '-');
  if (hasSign) body.remove_prefix(1);
  if (EqualsNoCase(body, "inf") || EqualsNoCase(body, "infinity")) return true;
  if (!hasSign && EqualsNoCase(body, "nan")) return true;

  std::size_t i = 0;
  std::int64_t digits = 0;
  std::int64_t exponent = 0;  // decimal exponent of the first significant digit, as 0.d × 10^e
  bool significant = false;
  bool point = false;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (IsDigit(c)) {
      ++digits;
      if (c != '0') significant = true;
      if (significant && !point) ++exponent;
      if (!significant && point) --exponent;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return false;
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    if (i == body.size()) return false;
    std::int64_t e = 0;
    for (; i < body.size(); ++i) {
      if (!IsDigit(body[i])) return false;
      if (e < 1'000'000'000) e = e * 10 + (body[i] - '0');  // saturates far past any range
    }
    exponent += negative ? -e : e;
  }
  if (!significant) return true;  // zero, however it is written
  return WithinDoubleRange(body, exponent);
}

std::string mangleData(std::string_view s, const Options& opt) { return Mangles(s, opt) ? random(s) : std::string(s); }

std::string random(std::string_view s) {
  std::string out(s);
  RandomizeInPlace(out);
  return out;
}

void RandomizeInPlace(std::span<char> value) {
  platform::Generator::Words words(platform::Generator::Process());
  Scramble(value.data(), value.size(), words);
}

void KeyedInPlace(std::span<char> value, ElementKind kind, const Key& key) {
  platform::Sequence words(key.ValueSeed(kind, {value.data(), value.size()}));
  Scramble(value.data(), value.size(), words);
}

void KeyedPadded(char* p, std::size_t n, ElementKind kind, const Key& key) {
  platform::Sequence words(key.ValueSeed(kind, {p, n}));
  // ScramblePadded, with the one chunk most values take made here rather than in another call.
  if (n > kChunkBytes) return ScrambleChunks(p, n, words);
  if (n != 0) ScrambleChunk(p, n, words);
}

}  // namespace edi::deidentify
