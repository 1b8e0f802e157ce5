#include "fresh_draws.h"

#include <sodium.h>

#include "scramble.h"

namespace edi::deidentify {

static_assert(crypto_stream_chacha20_KEYBYTES == 32);

bool FreshDraws::Available() { return sodium_init() >= 0; }

FreshDraws::FreshDraws() { randombytes_buf(seed_.data(), seed_.size()); }

FreshDraws::~FreshDraws() {
  sodium_memzero(seed_.data(), seed_.size());
  sodium_memzero(words_.data(), sizeof words_);
}

void FreshDraws::Refill() {
  // One nonce and a 64-bit block counter: no copy draws so much that the counter wraps.
  const unsigned char nonce[crypto_stream_chacha20_NONCEBYTES] = {};
  // The keystream itself: the words are never made again, so their byte order does not matter.
  auto* const bytes = reinterpret_cast<unsigned char*>(words_.data());
  words_.fill(0);
  crypto_stream_chacha20_xor_ic(bytes, bytes, sizeof words_, nonce, block_, seed_.data());
  block_ += kBlocks;
  at_ = 0;
}

void FreshReplacement::Replace(std::span<char> value, ElementKind) { Scramble(value.data(), value.size(), draws_); }

}  // namespace edi::deidentify
