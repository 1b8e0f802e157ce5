#pragma once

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

}  // namespace edi::deidentify
