/*
 * Starts a program with fork and execv, its standard streams joined to pipes or, for standard
 * error, a pseudo-terminal, and drives it from the parent's side. The constructor leaves the
 * parent one end of each stream; Finish serves all three from one poll loop until both outputs
 * close, then reaps the child. A child can be reaped only once, so Ended and Finish share status_,
 * and whichever gets the status first stores it there.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace edi::testkit {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::to_string(errno));
}

// A pipe whose ends both close at exec; dup2 gives the child its own copy without the flag.
void Pipe(int fds[2]) { Check(pipe2(fds, O_CLOEXEC) == 0, "pipe2"); }

// An exit with 3 gives 3; a death by SIGKILL gives -9, so the two kinds cannot be confused.
int StatusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus); }

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                 bool errToTerminal) {
  // A reader that has gone must show as a failed write here, not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  std::string terminal;
  if (errToTerminal) {
    err[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(err[0] >= 0 && grantpt(err[0]) == 0 && unlockpt(err[0]) == 0, "posix_openpt");
    terminal = ptsname(err[0]);
    // The child opens its side of the terminal itself after the fork, so the parent never holds it
    // and reading ends when the child's side closes.
    err[1] = -1;
  } else {
    Pipe(err);
  }
  // These pointers borrow from program and args, and are collected before the fork so that the
  // child allocates nothing between fork and execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_ = fork();
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    if (errToTerminal) err[1] = open(terminal.c_str(), O_WRONLY | O_NOCTTY);
    // The folder changes before execv, so a relative program path is looked up from dir. _exit
    // skips the exit handlers and stream buffers inherited from the test process.
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held the child's output ends, Finish would never see end of file on them.
  close(in[0]);
  close(out[1]);
  if (!errToTerminal) close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

Process::~Process() {
  // Ended comes first because a reaped pid may already belong to another process.
  if (!Ended()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void Process::Signal(int sig) const { kill(pid_, sig); }

namespace {

// Whether a thread of pid is in a system call that blocked says holds, given its number and
// first three arguments as /proc shows them ("NUMBER ARG1 ..." while in a call).
template <typename Blocked>
bool AnyThreadIn(pid_t pid, Blocked blocked) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    std::string a1, a2, a3;
    // The file of a running thread holds a word in place of a number, so extraction fails and the
    // thread is passed over.
    if (syscall >> number >> a1 >> a2 >> a3 && blocked(number, a1, a2, a3)) return true;
  }
  return false;
}

}  // namespace

bool Process::WaitsOnInput() const {
  return AnyThreadIn(pid_,
                     [](long number, const std::string& fd, const std::string& count, const std::string& timeout) {
                       const bool polled = number == SYS_ppoll || number == SYS_poll;
                       // The third argument is a time in poll, where -1 shows as 0xffffffff, but a
                       // pointer in ppoll, where null shows as 0x0.
                       return (number == SYS_read && fd == "0x0") ||
                              (polled && count == "0x2" && (timeout == "0xffffffff" || timeout == "0x0"));
                     });
}

bool Process::WaitsOnOutput() const {
  return AnyThreadIn(pid_, [](long number, const std::string& fd, const std::string&, const std::string&) {
    return number == SYS_write && fd == "0x1";
  });
}

void Process::Give(const std::string& bytes) {
  Check(write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
}

void Process::CloseOutput() {
  close(out_);
  out_ = -1;
}

bool Process::Ended() {
  int waitStatus = 0;
  if (!status_ && waitpid(pid_, &waitStatus, WNOHANG) == pid_) status_ = StatusOf(waitStatus);
  return status_.has_value();
}

Outcome Process::Finish(const std::string& input) {
  Outcome o;
  std::size_t written = 0;
  if (input.empty()) {
    close(in_);
    in_ = -1;
  } else {
    // A blocking write of more than the pipe holds could stall here while the child stalls on its
    // own full output pipe.
    fcntl(in_, F_SETFL, O_NONBLOCK);
  }
  while (out_ >= 0 || err_ >= 0) {
    // poll skips negative descriptors, so a closed stream keeps its slot and its index with
    // revents at 0. An interrupted poll leaves every revents at 0 too, and the pass does nothing.
    pollfd fds[] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
    Check(poll(fds, 3, -1) >= 0 || errno == EINTR, "poll");
    // Any event counts, not just POLLOUT: if the child has closed its input, the write fails and
    // the descriptor is closed below.
    if (fds[0].revents != 0) {
      const ssize_t n = write(in_, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (written == input.size() || (n < 0 && errno != EAGAIN)) {
        close(in_);  // all of it given, or the child stopped reading
        in_ = -1;
      }
    }
    for (auto [index, fd, text] : {std::tuple{1, &out_, &o.out}, std::tuple{2, &err_, &o.err}}) {
      if (fds[index].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(*fd, buf, sizeof buf);
      if (n > 0) {
        text->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a terminal whose other side closed reads as EIO
        close(*fd);
        *fd = -1;
      }
    }
  }
  if (!status_) {
    int waitStatus = 0;
    Check(waitpid(pid_, &waitStatus, 0) == pid_, "waitpid");
    status_ = StatusOf(waitStatus);
  }
  o.status = *status_;
  return o;
}

}  // namespace edi::testkit
