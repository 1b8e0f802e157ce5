#pragma once

#include <atomic>
#include <cstdint>

namespace edi::platform {

// A bounded queue of cancel requests. Every request is the same "true", so the queue
// is its length; neither end ever waits, which keeps the window thread responsive. A reader
// that waits for its bytes can wait for a request at the same time (WakeHandle).
class CancelChannel {
 public:
  static constexpr int kCapacity = 5;

  CancelChannel() = default;
  ~CancelChannel();
  CancelChannel(const CancelChannel&) = delete;
  CancelChannel& operator=(const CancelChannel&) = delete;

  // Puts one request; returns false (the request is dropped) when the queue is full.
  bool TryPut() {
    int n = size_.load(std::memory_order_relaxed);
    while (n < kCapacity) {
      // Sequentially consistent with WakeHandle's making: a put either finds the handle and
      // readies it, or comes before the waiter's look at Size.
      if (size_.compare_exchange_weak(n, n + 1, std::memory_order_seq_cst)) {
        if (wake_.load(std::memory_order_seq_cst) != kNoWake) Wake();
        return true;
      }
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

  int Size() const { return size_.load(std::memory_order_seq_cst); }

  // For a reader that waits for its bytes: a handle of the system (on POSIX a descriptor that
  // turns readable, on Windows an event that turns signalled) that is ready whenever a request
  // has been put since the last ClearWake, made at the first call; -1 when the system gave
  // none. A waiter looks at Size after taking it and before each wait, and after a wake-up
  // calls ClearWake and looks again.
  std::intptr_t WakeHandle();
  void ClearWake();

 private:
  static constexpr std::intptr_t kNoWake = -1;
  void Wake();

  std::atomic<int> size_{0};
  std::atomic<std::intptr_t> wake_{kNoWake};
};

}  // namespace edi::platform
