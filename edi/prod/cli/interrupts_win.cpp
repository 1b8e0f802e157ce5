#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "interrupts.h"

namespace edi::cli {
namespace {

std::atomic<int> interruptCount{0};
std::atomic<HANDLE> wakeEvent{nullptr};

// Called on a thread of its own that the system starts for each event.
BOOL WINAPI OnInterrupt(DWORD type) {
  if (interruptCount.fetch_add(1) > 0) ::TerminateProcess(::GetCurrentProcess(), 130);
  ::SetEvent(wakeEvent.load());
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // The console is closing, or the session ending: the system ends the process as soon as
  // this returns, so it never does. The run then has the few seconds the system grants to
  // cancel its files and report them, and the process ends when the run does.
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

Interrupts::Interrupts() {
  // Auto-reset: each Wait takes the wake-ups that came before it, and the next waits again.
  event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event_ == nullptr) {
    std::fprintf(stderr, "x12-deidentify: CreateEvent failed with %lu\n", ::GetLastError());
    std::exit(1);
  }
  wakeEvent = static_cast<HANDLE>(event_);
  interruptCount = 0;
  // A process started in a group of its own ignores Ctrl+C until it says otherwise.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

Interrupts::~Interrupts() {
  ::SetConsoleCtrlHandler(OnInterrupt, FALSE);
  wakeEvent = nullptr;
  ::CloseHandle(static_cast<HANDLE>(event_));
}

void Interrupts::Wake() { ::SetEvent(static_cast<HANDLE>(event_)); }

bool Interrupts::Wait(std::chrono::milliseconds timeout) {
  ::WaitForSingleObject(static_cast<HANDLE>(event_), static_cast<DWORD>(timeout.count()));
  return interruptCount.load() > 0;
}

}  // namespace edi::cli
