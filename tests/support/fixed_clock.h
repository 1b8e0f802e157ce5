#pragma once

#include <atomic>
#include <functional>

#include "edi/platform/clock.h"

namespace edi::testkit {

// A clock held still at one moment. onRead, when set, runs at every read of the seconds,
// which lets a test act at an exact point of a pass (the pass reads them every 5 segments).
class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(std::int64_t seconds = 1521122829, platform::LocalTime local = {2018, 3, 15, 14, 7, 9})
      : seconds_(seconds), local_(local) {}

  std::int64_t UnixSeconds() const override {
    const int n = ++reads_;
    if (onRead) onRead(n);
    return seconds_ + tick_ * (n - 1);
  }
  platform::LocalTime Local() const override { return local_; }

  // Makes every read one second later than the one before.
  void Tick() { tick_ = 1; }

  std::function<void(int readNumber)> onRead;

 private:
  std::int64_t seconds_;
  platform::LocalTime local_;
  std::int64_t tick_ = 0;
  mutable std::atomic<int> reads_{0};
};

}  // namespace edi::testkit
