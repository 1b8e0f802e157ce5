#pragma once

#include <string>
#include <string_view>

#include "edi/pkg/deidentify/deidentify.h"

namespace edi::deidentify {

// True when the whole of s reads as a decimal floating-point number within the double
// range (underflow to zero allowed), or as one of the words inf, infinity or nan.
bool numeric(std::string_view s);

// What to write in place of the value s of a segment that is not exempt: s itself when it
// is short, date-shaped or its kind is switched off, else random(s).
std::string mangleData(std::string_view s, const Options& opt);

// A copy of s with every ASCII letter and digit replaced by a random one of its class.
std::string random(std::string_view s);

}  // namespace edi::deidentify
