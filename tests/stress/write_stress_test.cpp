// Many threads calling Write at once, each on an input of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "edi/pkg/deidentify/deidentify.h"
#include "tests/support/copy_frame.h"
#include "tests/support/files.h"
#include "tools/claimgen/claimgen.h"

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
  claimgen::Options opt;
  opt.bytes = 24 * 1024 + 1000 * thread;
  opt.seed = 1 + thread;
  opt.lineBreak = thread % 3 == 0 ? "\r\n" : thread % 3 == 1 ? "\n" : "";
  if (thread % 2 == 1) {
    opt.elem = '|';
    opt.comp = '^';
    opt.term = '!';
  }
  return claimgen::GenerateString(opt);
}

// The running number in an output name: the digits after the last underscore.
std::int64_t NumberOf(const std::string& fileOut) {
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

  std::vector<std::vector<WriteResult>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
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
      numbers.insert(NumberOf(r.fileOut));
      const std::string out = ReadFile(r.fileOut);
      ASSERT_EQ(out.size(), frame.bytes.size()) << r.fileOut;
      ASSERT_EQ(CopyFault(frame, out), "") << r.fileOut;
    }
    EXPECT_EQ(ReadFile(dir / ("in-" + std::to_string(t) + ".x12")), inputs[t]);
  }
  EXPECT_EQ(numbers.size(), std::size_t{kThreads * kCallsEach});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace edi::deidentify
