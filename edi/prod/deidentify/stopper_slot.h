#pragma once

#include <memory>
#include <mutex>

#include "edi/pkg/deidentify/deidentify.h"

namespace edi::gui {

// The current run's cancel channel, shared by the window thread and the run threads. Every
// access holds the mutex only for a pointer copy, so neither side ever waits on the other's
// work. (libstdc++'s std::atomic<std::shared_ptr> guards itself with a lock that race
// checkers cannot see, and is reported as racing.)
class StopperSlot {
 public:
  std::shared_ptr<deidentify::CancelChannel> load() const {
    std::lock_guard lock(mutex_);
    return channel_;
  }

  void store(std::shared_ptr<deidentify::CancelChannel> channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
  }

  // Puts desired in the slot only while it holds expected; otherwise expected gets what it holds.
  bool compare_exchange_strong(std::shared_ptr<deidentify::CancelChannel>& expected,
                               std::shared_ptr<deidentify::CancelChannel> desired) {
    std::lock_guard lock(mutex_);
    if (channel_ != expected) {
      expected = channel_;
      return false;
    }
    channel_ = std::move(desired);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<deidentify::CancelChannel> channel_;
};

}  // namespace edi::gui
