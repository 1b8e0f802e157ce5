// A pass whose input stalls, as a producer that sends part of a segment and then nothing: a
// cancel ends it at once, not when the producer's next byte comes. The input is the process's
// standard input, made a pipe that the test writes, so that the real read waits.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "claimgen/claimgen.h"
#include "edi/deidentify/pass.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/std_stream.h"
#include "support/memory_io.h"

namespace edi::deidentify {
namespace {

using namespace std::chrono_literals;

// Standard input from a pipe that the test writes into, while it lasts.
class PipedInput {
 public:
  PipedInput() {
#ifdef _WIN32
    HANDLE read = nullptr;
    EXPECT_TRUE(::CreatePipe(&read, &write_, nullptr, 0));
    saved_ = ::GetStdHandle(STD_INPUT_HANDLE);
    ::SetStdHandle(STD_INPUT_HANDLE, read);  // left open: a read may still wait on it
#else
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    saved_ = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    write_ = fds[1];
#endif
  }
  ~PipedInput() {
    Close();
#ifdef _WIN32
    ::SetStdHandle(STD_INPUT_HANDLE, saved_);
#else
    ::dup2(saved_, 0);
    ::close(saved_);
#endif
  }

  void Give(const std::string& bytes) {
#ifdef _WIN32
    DWORD n = 0;
    EXPECT_TRUE(::WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
#else
    EXPECT_EQ(::write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
#endif
  }
  // The producer's end, closed: a pass still waiting goes on and reads the end.
  void Close() {
#ifdef _WIN32
    if (write_ != nullptr) ::CloseHandle(write_);
    write_ = nullptr;
#else
    if (write_ >= 0) ::close(write_);
    write_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE write_ = nullptr;
  HANDLE saved_ = nullptr;
#else
  int write_ = -1;
  int saved_ = -1;
#endif
};

// The pass over standard input after part, cancelled while it waits for the rest.
void CancelWhileWaitingAfter(const std::string& part) {
  PipedInput input;
  input.Give(part);
  platform::StdStream in(platform::StdStream::Which::kInput, "-");
  platform::BufferedReader reader(in);
  testkit::StringSink sink;
  CancelChannel stopper;
  std::future<PassResult> pass = std::async(std::launch::async, [&] { return deidentify(reader, sink, {}, &stopper); });
  // Time for the pass to take part and wait; if it is slower, the cancel only comes sooner.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(stopper.TryPut());
  const bool ended = pass.wait_for(10s) == std::future_status::ready;
  input.Close();  // the producer's next byte, which a pass that still waits needs to go on
  EXPECT_TRUE(ended) << "the pass still waited for input 10 s after the cancel";
  const PassResult result = pass.get();
  EXPECT_TRUE(result.err.Is(ErrCancel)) << result.err.message();
  EXPECT_EQ(result.count, 0);
}

const std::string kClaims = claimgen::GenerateString({.bytes = 20000});

// Well past the header and what its reading looks ahead, five bytes into a segment.
TEST(StalledInput, ACancelEndsAPassThatWaitsInsideASegment) {
  CancelWhileWaitingAfter(kClaims.substr(0, kClaims.find('~', 3000) + 6));
}

TEST(StalledInput, ACancelEndsAPassThatWaitsInsideTheHeader) { CancelWhileWaitingAfter(kClaims.substr(0, 40)); }

}  // namespace
}  // namespace edi::deidentify
