// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace edi::deidentify {

// Whether `value` is a national provider identifier: ten digits, the last the Luhn check digit
// of the first nine behind the prefix 80840.
bool NpiValid(std::string_view value);

// Sets the last of the ten digits of `npi` to the check digit of the nine before it; a value
// that is not ten digits is left as it is. A replacement keeps its first digit, draws the
// eight after it and calls this, so that validators downstream accept the copy.
void SetNpiCheckDigit(std::span<char> npi);

// Gives an NPI its stand-in where it stands with replace(span): ten digits keep their first,
// have the eight after it replaced and get the check digit of the new ones; any other value
// is replaced whole.
template <class Replace>
void ReplaceNpiBy(std::span<char> npi, Replace&& replace) {
  if (npi.size() != 10 || !std::all_of(npi.begin(), npi.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return replace(npi);
  }
  replace(npi.subspan(1, 8));
  SetNpiCheckDigit(npi);
}

}  // namespace edi::deidentify
