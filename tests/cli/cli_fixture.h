#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/process.h"
#include "tests/support/copy_frame.h"
#include "tests/support/files.h"
#include "tools/claimgen/claimgen.h"

namespace edi::testkit {

// The program under test, as built.
inline const std::string kProgram = X12_DEIDENTIFY;

// Empty when copy is a whole de-identified copy of input under the options; else what is
// wrong with it.
inline std::string WholeCopyFault(const std::string& input, const std::string& copy,
                                  const deidentify::Options& opt = {}) {
  const Frame frame = FrameOf(input, opt);
  if (!frame.err.ok()) return "the input does not scan: " + frame.err.message();
  if (copy.size() != frame.bytes.size()) {
    return "the copy has " + std::to_string(copy.size()) + " bytes, the frame " + std::to_string(frame.bytes.size());
  }
  return CopyFault(frame, copy);
}

// Whether text has the given shape: '#' stands for one digit, '*' for any run of bytes without
// a line break, and every other byte for itself.
inline bool Fits(std::string_view text, std::string_view shape) {
  if (shape.empty()) return text.empty();
  if (shape.front() == '*') {
    for (std::size_t n = 0;; ++n) {
      if (Fits(text.substr(n), shape.substr(1))) return true;
      if (n == text.size() || text[n] == '\n') return false;
    }
  }
  if (text.empty()) return false;
  const bool same = shape.front() == '#' ? text.front() >= '0' && text.front() <= '9' : text.front() == shape.front();
  return same && Fits(text.substr(1), shape.substr(1));
}

// The segments a copy of input holds.
inline std::int64_t SegmentsOf(const std::string& input) {
  return static_cast<std::int64_t>(FrameOf(input).ids.size());
}

// A test in a folder of its own, where the program runs.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("edi-cli-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes a generated claim interchange of about bytes bytes at name, making its folders;
  // returns what it wrote.
  std::string Make(const std::string& name, std::uint64_t bytes, std::uint64_t seed = 1) const {
    claimgen::Options opt;
    opt.bytes = bytes;
    opt.seed = seed;
    return Put(name, claimgen::GenerateString(opt));
  }

  // Writes bytes at name, making its folders; returns them.
  std::string Put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    EXPECT_TRUE(WriteFile(Path(name), bytes)) << name;
    return bytes;
  }

  // Every regular file in the test's folder, by its path below it, with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) files[entry.path().lexically_relative(dir_).string()] = ReadFile(entry.path());
    }
    return files;
  }

  Outcome Run(const std::vector<std::string>& args, const std::string& input = {}) const {
    return testkit::Run(kProgram, args, dir_.string(), input);
  }

  std::filesystem::path dir_;
};

}  // namespace edi::testkit
