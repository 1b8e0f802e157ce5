#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace edi::testkit {

// What a finished program left: its exit status, or minus the signal that ended it, and
// everything it printed.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// A program running as a child process, as a shell would start it: arguments, a working
// folder, and pipes for its standard streams (a terminal for standard error on request, on
// POSIX systems only). Paths and arguments are UTF-8.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
          bool errToTerminal = false);
  ~Process();  // kills the child if it is still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // POSIX systems only (the tests that need them stay with Linux): sends the child sig, and
  // tells whether a thread of the child is blocked reading its standard input (in a read of
  // it, or in a poll of two descriptors, it and a wake-up, with no time limit), or writing
  // its standard output (from /proc).
  void Signal(int sig) const;
  bool WaitsOnInput() const;
  bool WaitsOnOutput() const;
  // Writes bytes to its standard input and keeps it open, as a producer that goes quiet does.
  // bytes must fit in the pipe.
  void Give(const std::string& bytes);
  // Closes our end of its standard output, as a reader that went away does.
  void CloseOutput();
  // Whether the child has ended, without waiting.
  bool Ended();
  // Writes input to its standard input and closes it, reads what it prints until it closes
  // its outputs, and waits for it to end.
  Outcome Finish(const std::string& input = {});

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* in_ = nullptr;  // our ends
  void* out_ = nullptr;
  void* err_ = nullptr;
#else
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;  // our ends
#endif
  std::optional<int> status_;  // once the child is reaped
};

// Runs program to the end in dir with the given standard input.
inline Outcome Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::string& input = {}) {
  return Process(program, args, dir).Finish(input);
}

}  // namespace edi::testkit
