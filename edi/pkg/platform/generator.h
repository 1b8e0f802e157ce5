#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace edi::platform {

// wyrand: one add and one 64x64 multiply per word, on a state of one word.
inline std::uint64_t NextWord(std::uint64_t& state) {
  state += 0xa0761d6478bd642fULL;
  __extension__ using u128 = unsigned __int128;
  const u128 m = static_cast<u128>(state) * (state ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
}

// A sequence of words of its own, for one caller, from a seed: the process generator's
// sequence for the same seed, with no lock.
class SeededWords {
 public:
  explicit SeededWords(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() { return NextWord(state_); }

 private:
  std::uint64_t state_;
};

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

  // The words of the sequence in order, taken from the generator a batch at a time, for one
  // caller that draws many in a row: the lock is taken once a batch rather than once a value,
  // so that tasks of overlapping runs seldom meet at it. A Seed through it drops what is left
  // of the batch and takes the next under the same hold, so a seed restarts the same sequence
  // as drawing one word at a time does.
  class Batch {
   public:
    explicit Batch(Generator& g) : g_(g) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void Seed(std::uint64_t seed) {
      std::lock_guard lock(g_.lock_);
      g_.state_ = seed;
      Fill();
    }
    std::uint64_t Next() {
      if (at_ == kWords) {
        std::lock_guard lock(g_.lock_);
        Fill();
      }
      return words_[at_++];
    }

   private:
    // About what five segments' replaced values take.
    static constexpr std::size_t kWords = 16;
    void Fill() {
      for (std::uint64_t& word : words_) word = g_.Next();
      at_ = 0;
    }

    Generator& g_;
    std::array<std::uint64_t, kWords> words_{};
    std::size_t at_ = kWords;
  };

 private:
  // Seeding is a single store, which matters: the pass re-seeds every five segments.
  std::uint64_t Next() { return NextWord(state_); }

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
