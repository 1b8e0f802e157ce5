#pragma once

#include <atomic>

namespace edi::platform {

// A bounded queue of cancel requests. Every request is the same "true", so the queue
// is its length; neither end ever waits, which keeps the window thread responsive.
class CancelChannel {
 public:
  static constexpr int kCapacity = 5;

  // Puts one request; returns false (the request is dropped) when the queue is full.
  bool TryPut() {
    int n = size_.load(std::memory_order_relaxed);
    while (n < kCapacity) {
      if (size_.compare_exchange_weak(n, n + 1, std::memory_order_release)) return true;
    }
    return false;
  }

  // Takes one request if one is waiting.
  bool TryTake() {
    int n = size_.load(std::memory_order_acquire);
    while (n > 0) {
      if (size_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

  int Size() const { return size_.load(std::memory_order_acquire); }

 private:
  std::atomic<int> size_{0};
};

}  // namespace edi::platform
