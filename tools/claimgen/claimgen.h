#pragma once

#include <cstdint>
#include <string>

#include "edi/platform/io.h"

namespace edi::claimgen {

// What to generate: an interchange of professional health-care claims.
struct Options {
  std::uint64_t bytes = 0;       // the output holds at least this many bytes
  char elem = '*';               // element separator
  char comp = ':';               // component separator
  char term = '~';               // segment terminator
  std::string lineBreak = "\n";  // written after every terminator; at most 4 bytes
  std::uint64_t seed = 1;        // the same seed always gives the same bytes
};

// Writes one interchange (a fixed-width ISA header, groups of transactions of claims, and
// trailers whose counts and control numbers match) to sink: at least opt.bytes bytes and
// at most about one claim more. Returns an error for options that would make the
// interchange ambiguous, or the sink's first error.
platform::Error Generate(const Options& opt, platform::ByteSink& sink);

// The interchange of Generate as a string; empty when the options are rejected.
std::string GenerateString(const Options& opt);

}  // namespace edi::claimgen
