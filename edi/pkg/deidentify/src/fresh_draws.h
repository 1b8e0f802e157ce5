// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <cstdint>
#include <span>

#include "edi/platform/generator.h"
#include "segment_editor.h"

namespace edi::deidentify {

// Words no other copy and no other group of segments repeats, for rules other than the
// default ones: the generator's sequence (a hash of its position, an add and a multiply a
// word, as the default rules' draws cost) from a start taken once per copy from the system's
// secure source. Each group of segments takes the words after the last group's, so no group's
// repeats another's; two copies would share words only if their starts fell within as many
// words of each other as they draw, out of 2^64. No word is made from a value of the input, so
// knowing the words would tell nothing of what they replace: they need no cipher, and
// ChaCha20's keystream in their place cost nearly half as much again as making letters and
// digits of them.
class FreshDraws {
 public:
  // Whether the cryptography library started, without which there is no secure start.
  static bool Available();

  FreshDraws();
  // Wipes the sequence's state, so that no copy's draws can be made again from freed memory.
  ~FreshDraws();
  FreshDraws(const FreshDraws&) = delete;
  FreshDraws& operator=(const FreshDraws&) = delete;

  std::uint64_t Next() { return sequence_.Next(); }

 private:
  platform::Sequence sequence_;
};

// Stand-ins drawn from fresh draws.
class FreshReplacement final : public Replacement {
 public:
  void Replace(std::span<char> value, ElementKind kind) override;

 private:
  FreshDraws draws_;
};

}  // namespace edi::deidentify
