#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "edi/platform/error.h"
#ifdef _WIN32
#include "system_error.h"
#endif
#include "claimgen/claimgen.h"
#include "edi/platform/folder.h"
#include "edi/platform/long_path.h"
#include "edi/platform/utf8_path.h"
#include "process.h"
#include "support/copy_frame.h"
#include "support/files.h"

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

// The error of a file that is not there, in the system's own words, as the core gives it.
inline std::string MissingFileError(const std::string& path) {
#ifdef _WIN32
  return platform::WindowsError("open", path, 2 /* ERROR_FILE_NOT_FOUND */).message();
#else
  return platform::Error::FromSystem("open", path, ENOENT).message();
#endif
}

// The program's line for a file that is not there, in the GNU form: the program, the path
// once, and the system's own words.
inline std::string MissingFileLine(const std::string& path) {
  return "x12-deidentify: " + path + ": " + MissingFileError(path).substr(("open " + path + ": ").size());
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

// args after plain names, one job and no progress line, so that names and order are known in
// advance.
inline std::vector<std::string> Plain(std::vector<std::string> args) {
  const std::vector<std::string> plain = {"--no-date", "--no-time", "-j", "1", "-q"};
  args.insert(args.begin(), plain.begin(), plain.end());
  return args;
}

// A test in a folder of its own, where the program runs.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("edi-cli-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { RemoveTree(dir_); }

  // The UTF-8 path of name (UTF-8, with / between folders) below the test's folder.
  std::string Path(const std::string& name) const { return platform::Utf8OfPath(dir_ / platform::PathOfUtf8(name)); }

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
    const std::filesystem::path path = platform::SystemPath(platform::PathOfUtf8(Path(name)));
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(WriteFile(path, bytes)) << name;
    return bytes;
  }

  // Every regular file in the test's folder, by its UTF-8 path below it with / between
  // folders, with its bytes; at any depth.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    AddFiles(dir_, "", files);
    return files;
  }

  Outcome Run(const std::vector<std::string>& args, const std::string& input = {}) const {
    return testkit::Run(kProgram, args, platform::Utf8OfPath(dir_), input);
  }

  std::filesystem::path dir_;

 private:
  static void AddFiles(const std::filesystem::path& folder, const std::string& prefix,
                       std::map<std::string, std::string>& files) {
    std::error_code ec;
    for (const std::filesystem::path& name : platform::NamesIn(folder, ec)) {
      const std::filesystem::path path = platform::SystemPath(folder / name);
      const std::string key = prefix + platform::Utf8OfPath(name);
      if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
        AddFiles(folder / name, key + "/", files);
      } else if (std::filesystem::is_regular_file(path, ec)) {
        files[key] = ReadFile(path);
      }
    }
  }
};

}  // namespace edi::testkit
