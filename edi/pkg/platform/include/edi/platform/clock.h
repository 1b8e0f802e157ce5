#pragma once

#include <cstdint>

namespace edi::platform {

// A calendar date and time of day in the local time zone.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The clock the de-identification reads; tests hold it still with ScopedClock.
class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since the Unix epoch.
  virtual std::int64_t UnixSeconds() const = 0;
  // The local calendar date and time of the same moment.
  virtual LocalTime Local() const = 0;
};

// The clock in use: the system clock unless a ScopedClock replaces it.
const Clock& CurrentClock();

// Replaces the clock in use for its lifetime.
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace edi::platform
