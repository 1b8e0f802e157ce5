#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace edi::platform {

// The process-wide seedable generator. A seed always restarts the same sequence; seeding
// and drawing are serialised inside, so tasks of overlapping runs may share it. The lock is
// held only while drawing, and while a Words lives, never while a sink is written.
class Generator {
 public:
  // The one generator of the process.
  static Generator& Process();

  void Seed(std::uint64_t seed) {
    std::lock_guard lock(lock_);
    state_ = seed;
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
    std::uint64_t Next() { return g_.Next(); }

   private:
    Generator& g_;
  };

  // A single draw, uniform from 0 to n-1; n must be at least 1.
  std::uint32_t Uniform(std::uint32_t n) {
    std::uint64_t drawn = 0;
    Fill(1, [n](std::size_t) { return n; }, [&drawn](std::size_t, std::uint64_t x) { drawn = x; });
    return static_cast<std::uint32_t>(drawn);
  }

  // Under one lock, draws for every i in [0, count) whose rangeOf(i) is not 0 a number
  // uniform from 0 to rangeOf(i)-1 (a range of at most 2^32) and hands it to put(i, number);
  // put may be called again for the same i, and then the last number counts.
  //
  // Several draws come from one 64-bit word w: each multiplies w by its range, keeps the high
  // half as its number and goes on with the low half. For ranges n1..nk of product P < 2^64
  // this gives w·P = 2^64·X + r, where X = floor(w·P / 2^64) has the k numbers as its digits
  // in the mixed base n1..nk, one to one with [0, P), and r is the low half left at the end.
  // Each X is reached by floor(2^64/P) or one more words, and the words with r < 2^64 mod P
  // are exactly those surplus ones (Lemire's argument for one range, with P as the range):
  // redrawing the batch for them leaves every tuple of numbers equally likely. Batches depend
  // only on the ranges asked for, so a seed still restarts the same numbers.
  template <class RangeOf, class Put>
  void Fill(std::size_t count, RangeOf rangeOf, Put put) {
    __extension__ using u128 = unsigned __int128;
    std::lock_guard lock(lock_);
    std::size_t i = 0;
    while (i < count) {
      const std::size_t start = i;
      std::uint64_t word = Next();
      std::uint64_t product = 1;
      for (; i < count; ++i) {
        const std::uint64_t range = rangeOf(i);
        if (range == 0) continue;
        std::uint64_t grown = 0;
        if (__builtin_mul_overflow(product, range, &grown)) break;  // the next word takes it
        product = grown;
        const u128 m = static_cast<u128>(word) * range;
        put(i, static_cast<std::uint64_t>(m >> 64));
        word = static_cast<std::uint64_t>(m);
      }
      // Taken for about one batch in 2^64 / P: the remainder is worked out only then.
      if (word < product && word < (0 - product) % product) i = start;
    }
  }

 private:
  // wyrand: one add and one 64x64 multiply per word. Seeding is a single store, which
  // matters: the pass re-seeds every five segments.
  std::uint64_t Next() {
    state_ += 0xa0761d6478bd642fULL;
    __extension__ using u128 = unsigned __int128;
    const u128 m = static_cast<u128>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
    return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
  }

  // A flag rather than a mutex: it is held for a few dozen instructions at a time, and the
  // pass takes it for most segments, where a mutex's calls cost more than the draws. A
  // thread that finds it taken yields until it is free.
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
  std::uint64_t state_ = 0;
};

}  // namespace edi::platform
