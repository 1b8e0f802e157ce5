/*
 * Scrambles values with words of one randomly started sequence, which runs on from value to value.
 */
#include "fresh_draws.h"

#include <sodium.h>

#include "scramble.h"

namespace edi::deidentify {

// sodium_init returns 1 when already started, so repeated calls pass.
bool FreshDraws::Available() { return sodium_init() >= 0; }

FreshDraws::FreshDraws() {
  std::uint64_t start = 0;
  randombytes_buf(&start, sizeof start);
  sequence_ = platform::Sequence(start);
  // The start alone would reproduce every draw.
  sodium_memzero(&start, sizeof start);
}

FreshDraws::~FreshDraws() { sodium_memzero(&sequence_, sizeof sequence_); }

void FreshReplacement::Replace(std::span<char> value, ElementKind) { Scramble(value.data(), value.size(), draws_); }

}  // namespace edi::deidentify
