/*
 * Gives waiters an eventfd to poll, made on the first WakeHandle call and closed by the
 * destructor. Wake makes it readable and ClearWake drains it; both use the stored handle, so
 * WakeHandle must have succeeded first.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "edi/platform/cancel_channel.h"

namespace edi::platform {

CancelChannel::~CancelChannel() {
  if (const std::intptr_t wake = wake_.load(); wake != kNoWake) ::close(static_cast<int>(wake));
}

std::intptr_t CancelChannel::WakeHandle() {
  std::intptr_t wake = wake_.load();
  if (wake != kNoWake) return wake;
  const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return kNoWake;
  // A failed exchange loads the handle stored meanwhile into wake, so racing waiters share one.
  if (!wake_.compare_exchange_strong(wake, made)) {
    ::close(made);  // another waiter was first
    return wake;
  }
  return made;
}

void CancelChannel::Wake() {
  const std::uint64_t one = 1;
  // Non-blocking: a counter that is full is ready already.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(wake_.load()), &one, sizeof one);
}

void CancelChannel::ClearWake() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(wake_.load()), &count, sizeof count);
}

}  // namespace edi::platform
