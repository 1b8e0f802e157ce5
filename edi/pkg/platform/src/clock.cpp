/*
 * Keeps one process-wide atomic pointer to the clock in use, at first the system clock.
 */
#include "edi/platform/clock.h"

#include <atomic>
#include <ctime>

namespace edi::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t UnixSeconds() const override { return static_cast<std::int64_t>(std::time(nullptr)); }
  LocalTime Local() const override {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
};

const SystemClock kSystemClock;
std::atomic<const Clock*> current{&kSystemClock};

}  // namespace

const Clock& CurrentClock() { return *current.load(std::memory_order_acquire); }

// Only the address is kept, so clock must outlive this object; nested ones must end in reverse
// order to restore correctly.
ScopedClock::ScopedClock(const Clock& clock) : previous_(current.exchange(&clock)) {}

ScopedClock::~ScopedClock() { current.store(previous_); }

}  // namespace edi::platform
