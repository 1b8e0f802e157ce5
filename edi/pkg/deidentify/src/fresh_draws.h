// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "segment_editor.h"

namespace edi::deidentify {

// Words no other copy and no other group of segments repeats, for rules other than the
// default ones: a seed from the system's secure source, taken once per copy, and for each
// group a stream of its own, ChaCha20's keystream under the seed with the group's number as
// its nonce. The stream is made a few blocks at a time, so that a word costs a read.
class FreshDraws {
 public:
  // Whether the cryptography library started, without which there is no seed.
  static bool Available();

  FreshDraws();
  // Wipes the seed, so that no copy's draws can be made again from freed memory.
  ~FreshDraws();
  FreshDraws(const FreshDraws&) = delete;
  FreshDraws& operator=(const FreshDraws&) = delete;

  // The next group's stream.
  void StartGroup() {
    ++group_;
    block_ = 0;
    at_ = words_.size();
  }

  std::uint64_t Next() {
    if (at_ == words_.size()) Refill();
    return words_[at_++];
  }

 private:
  static constexpr std::size_t kBlockBytes = 64;  // ChaCha20's
  static constexpr std::size_t kBlocks = 1;       // at a time: most groups draw fewer words

  [[gnu::noinline]] void Refill();

  std::array<unsigned char, 32> seed_{};
  std::uint64_t group_ = 0;
  std::uint32_t block_ = 0;  // the group's next block
  std::array<std::uint64_t, kBlocks * kBlockBytes / 8> words_{};
  std::size_t at_ = words_.size();
};

// Stand-ins drawn from fresh draws.
class FreshReplacement final : public Replacement {
 public:
  void Replace(std::span<char> value, ElementKind kind) override;
  void StartGroup() { draws_.StartGroup(); }

 private:
  FreshDraws draws_;
};

}  // namespace edi::deidentify
