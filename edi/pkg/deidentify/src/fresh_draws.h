// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "segment_editor.h"

namespace edi::deidentify {

// Words no other copy and no other group of segments repeats, for rules other than the
// default ones: ChaCha20's keystream under a seed from the system's secure source, taken once
// per copy. Each group of segments takes the words after the last group's, so no group's
// repeats another's. The stream is made eight blocks at a time, as many as the library makes
// at once with its widest vector code: a group's own stream, a block at least, cost three
// times as much, since most groups draw far fewer words than a block holds.
class FreshDraws {
 public:
  // Whether the cryptography library started, without which there is no seed.
  static bool Available();

  FreshDraws();
  // Wipes the seed, so that no copy's draws can be made again from freed memory.
  ~FreshDraws();
  FreshDraws(const FreshDraws&) = delete;
  FreshDraws& operator=(const FreshDraws&) = delete;

  std::uint64_t Next() {
    if (at_ == words_.size()) Refill();
    return words_[at_++];
  }

 private:
  static constexpr std::size_t kBlockBytes = 64;  // ChaCha20's
  static constexpr std::size_t kBlocks = 8;

  [[gnu::noinline]] void Refill();

  std::array<unsigned char, 32> seed_{};
  std::uint64_t block_ = 0;  // the stream's next block
  std::array<std::uint64_t, kBlocks * kBlockBytes / 8> words_{};
  std::size_t at_ = words_.size();
};

// Stand-ins drawn from fresh draws.
class FreshReplacement final : public Replacement {
 public:
  void Replace(std::span<char> value, ElementKind kind) override;

 private:
  FreshDraws draws_;
};

}  // namespace edi::deidentify
