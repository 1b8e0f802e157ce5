#pragma once

#include <cstdint>
#include <mutex>

namespace edi::platform {

// The process-wide seedable generator. A seed always restarts the same sequence; seeding
// and drawing are serialised inside, so tasks of overlapping runs may share it.
class Generator {
 public:
  // The one generator of the process.
  static Generator& Process();

  void Seed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    state_ = seed;
    spare_ = 0;
    haveSpare_ = false;
  }

  // Holds the lock for a batch of draws, so a value's bytes cost one lock, not one each.
  class Draws {
   public:
    explicit Draws(Generator& g) : g_(g), lock_(g.mutex_) {}
    // A number drawn uniformly from 0 to n-1; n must be at least 1.
    std::uint32_t Uniform(std::uint32_t n) { return g_.UniformLocked(n); }

   private:
    Generator& g_;
    std::lock_guard<std::mutex> lock_;
  };

  // A single draw, uniform from 0 to n-1.
  std::uint32_t Uniform(std::uint32_t n) { return Draws(*this).Uniform(n); }

 private:
  // wyrand: one add and one 64x64 multiply give 64 bits, handed out as two numbers. Seeding
  // is a single store, which matters: the pass re-seeds every five segments.
  std::uint32_t Next32() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    state_ += 0xa0761d6478bd642fULL;
    __extension__ using u128 = unsigned __int128;
    const u128 m = static_cast<u128>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
    const auto bits = static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
    spare_ = static_cast<std::uint32_t>(bits >> 32);
    haveSpare_ = true;
    return static_cast<std::uint32_t>(bits);
  }

  // Lemire's multiply-and-reject: exactly uniform, and the rejection is almost never taken.
  std::uint32_t UniformLocked(std::uint32_t n) {
    std::uint64_t m = static_cast<std::uint64_t>(Next32()) * n;
    if (static_cast<std::uint32_t>(m) < n) {
      const std::uint32_t threshold = static_cast<std::uint32_t>(-n) % n;
      while (static_cast<std::uint32_t>(m) < threshold) m = static_cast<std::uint64_t>(Next32()) * n;
    }
    return static_cast<std::uint32_t>(m >> 32);
  }

  std::mutex mutex_;
  std::uint64_t state_ = 0;
  std::uint32_t spare_ = 0;
  bool haveSpare_ = false;
};

}  // namespace edi::platform
