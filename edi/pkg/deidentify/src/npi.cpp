#include "npi.h"

#include <algorithm>

namespace edi::deidentify {
namespace {

bool TenDigits(std::string_view value) {
  return value.size() == 10 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The Luhn check digit of the nine digits at p behind 80840: from the right, every other
// digit doubled, starting with the last; the prefix adds 24 whatever the digits.
char CheckDigit(const char* p) {
  int sum = 24;
  for (int i = 8; i >= 0; --i) {
    int d = p[i] - '0';
    if ((8 - i) % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace

bool NpiValid(std::string_view value) { return TenDigits(value) && CheckDigit(value.data()) == value[9]; }

void SetNpiCheckDigit(std::span<char> npi) {
  if (!TenDigits({npi.data(), npi.size()})) return;
  npi[9] = CheckDigit(npi.data());
}

}  // namespace edi::deidentify
