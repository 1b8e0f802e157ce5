#pragma once

#include <chrono>

namespace edi::cli {

// Turns SIGINT and SIGTERM into a wake-up of one waiting thread through a pipe, so that the
// handler makes no call but async-signal-safe ones. The first interrupt is reported by Wait;
// a second ends the process at once with status 130. One instance at a time: it installs the
// handlers and puts the former actions back when destroyed.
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
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace edi::cli
