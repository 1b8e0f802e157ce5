/*
 * Backs the wake handle with a Windows event, created on first demand and closed by the
 * destructor. Wake signals it and ClearWake resets it; both act on whatever wake_ holds, so
 * WakeHandle must have succeeded first.
 */
#include <windows.h>

#include <cstdint>

#include "edi/platform/cancel_channel.h"

namespace edi::platform {
namespace {

HANDLE EventOf(std::intptr_t wake) { return reinterpret_cast<HANDLE>(wake); }

}  // namespace

CancelChannel::~CancelChannel() {
  if (const std::intptr_t wake = wake_.load(); wake != kNoWake) ::CloseHandle(EventOf(wake));
}

std::intptr_t CancelChannel::WakeHandle() {
  std::intptr_t wake = wake_.load();
  if (wake != kNoWake) return wake;
  // Manual reset: it stays signalled for every wait until ClearWake.
  const HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (made == nullptr) return kNoWake;
  // If another thread stored its event first, wake now holds that one.
  if (!wake_.compare_exchange_strong(wake, reinterpret_cast<std::intptr_t>(made))) {
    ::CloseHandle(made);  // another waiter was first
    return wake;
  }
  return reinterpret_cast<std::intptr_t>(made);
}

void CancelChannel::Wake() { ::SetEvent(EventOf(wake_.load())); }

void CancelChannel::ClearWake() { ::ResetEvent(EventOf(wake_.load())); }

}  // namespace edi::platform
