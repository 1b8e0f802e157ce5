#pragma once

#include <chrono>

namespace edi::cli {

// Turns interrupts into a wake-up of one waiting thread: on POSIX systems SIGINT, SIGTERM and
// SIGHUP, through a pipe, so that the handler makes no call but async-signal-safe ones; on Windows
// Ctrl+C, Ctrl+Break and the closing of the console, through an event. The first interrupt is
// reported by Wait; a second ends the process at once with status 130. One instance at a
// time: it installs the handlers and puts the former ones back when destroyed.
class Interrupts {
 public:
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // Makes the current or next Wait return; from any thread.
  void Wake();
  // Waits for a Wake, an interrupt or the timeout, whichever comes first. Returns whether an
  // interrupt has come, now or before.
  bool Wait(std::chrono::milliseconds timeout);

 private:
#ifdef _WIN32
  void* event_ = nullptr;
#else
  int readFd_ = -1;
  int writeFd_ = -1;
#endif
};

}  // namespace edi::cli
