#include "interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace edi::cli {
namespace {

// What the handler touches: a lock-free atomic and a file descriptor, nothing else.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> interruptCount{0};
int wakeFd = -1;

// SIGHUP too: a terminal that closes under a run is an interrupt, whose files are reported.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction formerActions[std::size(kSignals)];

extern "C" void OnInterrupt(int) {
  if (interruptCount.fetch_add(1) > 0) _exit(130);
  const int saved = errno;
  const char byte = 'i';
  [[maybe_unused]] const ssize_t n = write(wakeFd, &byte, 1);
  errno = saved;
}

}  // namespace

Interrupts::Interrupts() {
  // Both ends non-blocking: Wait drains without blocking, and a full pipe already holds a wake-up.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("x12-deidentify: pipe");
    std::exit(1);
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  wakeFd = writeFd_;
  interruptCount = 0;

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes on other threads go on undisturbed
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &formerActions[i]);
}

Interrupts::~Interrupts() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &formerActions[i], nullptr);
  close(readFd_);
  close(writeFd_);
}

void Interrupts::Wake() {
  const char byte = 'w';
  [[maybe_unused]] const ssize_t n = write(writeFd_, &byte, 1);
}

bool Interrupts::Wait(std::chrono::milliseconds timeout) {
  pollfd wait{readFd_, POLLIN, 0};
  poll(&wait, 1, static_cast<int>(timeout.count()));  // an interrupted poll is a wake-up too
  char drain[64];
  while (read(readFd_, drain, sizeof drain) > 0) {
  }
  return interruptCount.load() > 0;
}

}  // namespace edi::cli
