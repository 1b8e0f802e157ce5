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

  void Seed(std::uint64_t seed);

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
  std::uint32_t Next32();
  std::uint32_t UniformLocked(std::uint32_t n);

  std::mutex mutex_;
  std::uint64_t state_ = 0;
};

}  // namespace edi::platform
