#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace edi::platform {

// A seedable sequence of words for one owner, with no lock: a seed always restarts the same
// sequence. The pass gives each group of five segments one of its own, so that runs that
// overlap never draw from each other's sequence.
class Sequence {
 public:
  Sequence() = default;
  explicit Sequence(std::uint64_t seed) : state_(seed) {}

  // wyrand: one add and one 64x64 multiply per word. Seeding is a single store, which
  // matters: the pass seeds every five segments.
  std::uint64_t Next() {
    state_ += kStep;
    __extension__ using u128 = unsigned __int128;
    const u128 m = static_cast<u128>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
    return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
  }

  // Passes over the next n words at the cost of one: the state only ever grows by a step.
  void Skip(std::uint64_t n) { state_ += n * kStep; }

 private:
  static constexpr std::uint64_t kStep = 0xa0761d6478bd642fULL;
  std::uint64_t state_ = 0;
};

// The process-wide seedable generator, the same sequence behind a lock. Seeding and drawing
// are serialised inside, so tasks of overlapping runs may share it. The lock is held only
// while drawing, and while a Words lives, never while a sink is written.
class Generator {
 public:
  // The one generator of the process.
  static Generator& Process();

  void Seed(std::uint64_t seed) {
    std::lock_guard lock(lock_);
    sequence_ = Sequence(seed);
  }

  // The words of the sequence in order, for a caller that makes its numbers from them itself.
  // The lock is held while a Words lives, so that the draws for several values in a row take
  // it once. Meanwhile its owner must not wait for anything that may draw too, such as a
  // sink it hands a buffer to.
  class Words {
   public:
    explicit Words(Generator& g) : g_(g) { g_.lock_.lock(); }
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    ~Words() { g_.lock_.unlock(); }
    std::uint64_t Next() { return g_.sequence_.Next(); }

   private:
    Generator& g_;
  };

 private:
  // A flag rather than a mutex: it is held for a few dozen instructions at a time. A thread
  // that finds it taken yields until it is free.
  class SpinLock {
   public:
    void lock() {
      if (taken_.exchange(true, std::memory_order_acquire)) wait();
    }
    void unlock() { taken_.store(false, std::memory_order_release); }

   private:
    [[gnu::noinline, gnu::cold]] void wait() {
      do {
        while (taken_.load(std::memory_order_relaxed)) std::this_thread::yield();
      } while (taken_.exchange(true, std::memory_order_acquire));
    }

    std::atomic<bool> taken_{false};
  };

  SpinLock lock_;
  Sequence sequence_;
};

}  // namespace edi::platform
