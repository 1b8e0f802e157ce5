// Many threads, and many processes, calling Write at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "claimgen/claimgen.h"
#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/file_name.h"
#include "support/copy_frame.h"
#include "support/files.h"

namespace edi::deidentify {
namespace {

namespace fs = std::filesystem;
using edi::testkit::CopyFault;
using edi::testkit::Frame;
using edi::testkit::FrameOf;
using edi::testkit::ReadFile;

constexpr int kThreads = 16;
constexpr int kCallsEach = 20;

// Inputs that differ in content, separators and line breaks, each spanning several buffers.
std::string InputOf(int thread) {
  // Thread numbers pick the line break by remainder of 3 and the separators by remainder of 2, so
  // the pairing repeats only after six threads. Thread 4 gets "\n" with the default separators,
  // thread 5 no line break with '|', '^' and '!'.
  claimgen::Options opt;
  opt.bytes = 24 * 1024 + 1000 * thread;
  opt.seed = 1 + thread;
  static const std::string kLineBreaks[] = {"\r\n", "\n", ""};
  opt.lineBreak = kLineBreaks[thread % 3];
  if (thread % 2 == 1) {
    opt.elem = '|';
    opt.comp = '^';
    opt.term = '!';
  }
  return claimgen::GenerateString(opt);
}

// The running number in an output name: the digits after the last underscore.
std::int64_t NumberOf(const std::string& fileOut) {
  // The extension goes first, so a stem ending in "_12" gives 12. A stem whose tail does not start
  // with a number makes stoll throw.
  const std::string name = fs::path(fileOut).stem().string();
  return std::stoll(name.substr(name.rfind('_') + 1));
}

TEST(WriteStress, ThreadsOnDistinctInputsNeverShareANumberNorMixTheirCopies) {
  const fs::path dir = fs::temp_directory_path() / ("edi-write-stress-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> inputs;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(InputOf(t));
    ASSERT_FALSE(inputs.back().empty());
    ASSERT_TRUE(testkit::WriteFile(dir / ("in-" + std::to_string(t) + ".x12"), inputs.back()));
  }

  // Sized before any thread starts and never resized while they run. Each thread appends only to
  // its own element, so no lock is needed.
  std::vector<std::vector<WriteResult>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads still run.
    threads.emplace_back([&results, &dir, t] {
      const std::string in = (dir / ("in-" + std::to_string(t) + ".x12")).string();
      for (int i = 0; i < kCallsEach; ++i) results[t].push_back(Write(in, {true, true, false, false}, nullptr));
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::int64_t> numbers;
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(testing::Message() << "thread " << t);
    const Frame frame = FrameOf(inputs[t]);
    ASSERT_TRUE(frame.err.ok());
    for (const WriteResult& r : results[t]) {
      ASSERT_TRUE(r.err.ok()) << r.err.message();
      EXPECT_EQ(r.count, static_cast<std::int64_t>(frame.ids.size()));
      // The set drops duplicates, so a number used twice, even by different threads, leaves it
      // short of 16 * 20 = 320 entries at the end.
      numbers.insert(NumberOf(r.fileOut));
      const std::string out = ReadFile(r.fileOut);
      // The size is compared first because CopyFault accepts a copy that is only the start of the
      // frame.
      ASSERT_EQ(out.size(), frame.bytes.size()) << r.fileOut;
      ASSERT_EQ(CopyFault(frame, out), "") << r.fileOut;
    }
    EXPECT_EQ(ReadFile(dir / ("in-" + std::to_string(t) + ".x12")), inputs[t]);
  }
  EXPECT_EQ(numbers.size(), std::size_t{kThreads * kCallsEach});
  fs::remove_all(dir);
}

// Separate processes number from 1 each, so their names collide all the time: each copy must
// still land under a name of its own, whole, with no other process's bytes in it.
TEST(WriteStress, ProcessesWritingIntoOneFolderNeverShareAnOutput) {
  constexpr int kProcesses = 8;
  const fs::path dir = fs::temp_directory_path() / ("edi-write-processes-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> inputs;
  for (int p = 0; p < 2; ++p) {
    inputs.push_back(InputOf(p));
    ASSERT_TRUE(testkit::WriteFile(dir / ("in-" + std::to_string(p) + ".x12"), inputs.back()));
  }

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // fork copies the parent's counter, which an earlier test in this process may have advanced.
      // Resetting it makes all children start from the same number.
      fileCount = 0;  // as in a process of its own
      // A child reports through its exit status, as its memory is not shared with the parent. It
      // leaves by _exit, so it never returns into the test runner or flushes stdio buffers copied
      // from the parent.
      int failures = 0;
      for (int i = 0; i < kCallsEach; ++i) {
        const std::string in = (dir / ("in-" + std::to_string(i % 2) + ".x12")).string();
        failures += Write(in, {true, true, false, false}, nullptr).err.ok() ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Waiting starts only after the last fork, so the children can overlap.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const Frame frames[] = {FrameOf(inputs[0]), FrameOf(inputs[1])};
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Skips the two inputs, whose names such as "in-0.x12" have exactly 8 characters.
    if (name.starts_with("in-") && name.size() == 8) continue;
    SCOPED_TRACE(name);
    // Relies on a copy's name starting like its input's: the digit after "in-" selects the frame,
    // so "in-1" gives frames[1].
    const Frame& frame = frames[name[3] - '0'];
    const std::string out = ReadFile(entry.path());
    ASSERT_EQ(out.size(), frame.bytes.size());
    ASSERT_EQ(CopyFault(frame, out), "");
    ++copies;
  }
  // A copy overwritten by another process would leave fewer than 8 * 20 = 160 files.
  EXPECT_EQ(copies, kProcesses * kCallsEach);
  for (int p = 0; p < 2; ++p) EXPECT_EQ(ReadFile(dir / ("in-" + std::to_string(p) + ".x12")), inputs[p]);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace edi::deidentify
