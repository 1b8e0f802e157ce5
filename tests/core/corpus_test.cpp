#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "edi/deidentify/pass.h"
#include "edi/parser/x12.h"
#include "support/copy_frame.h"
#include "support/files.h"
#include "support/memory_io.h"

// Every real file of the shared corpus through the pass, with each setting of the flags.
namespace edi::deidentify {
namespace {

using edi::testkit::CopyFault;
using edi::testkit::Frame;
using edi::testkit::FrameOf;
using edi::testkit::MemorySource;
using edi::testkit::ReadFile;
using edi::testkit::StringSink;

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(EDI_CORPUS_DIR)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(EDI_CORPUS_DIR)) {
    if (entry.path().extension() == ".x12") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every file either fails with an error, or gives a copy as long as its input with every byte
// in place, what the rules keep exact, every replaced byte within its class and no long value
// left unreplaced: whatever its header width, mark or separators, never a success that leaks.
TEST(Corpus, EveryFileGivesAValidCopyOrFails) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the shared corpus is not at " << EDI_CORPUS_DIR;
  ASSERT_GE(files.size(), 40u);
  int copied = 0, marked = 0, oddHeaders = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string input = ReadFile(path);
    for (const Options opt : {Options{true, true}, Options{true, false}, Options{false, true}, Options{false, false}}) {
      SCOPED_TRACE(testing::Message() << "DeText " << opt.DeText << ", DeNum " << opt.DeNum);
      MemorySource source(input, 4096);
      StringSink sink;
      const PassResult result = deidentify(source, sink, opt, nullptr);
      const Frame frame = FrameOf(input, opt);
      EXPECT_TRUE(result.err.Is(frame.err)) << result.err.message();
      EXPECT_EQ(result.count, static_cast<std::int64_t>(frame.ids.size()));
      ASSERT_EQ(sink.str().size(), frame.bytes.size());
      ASSERT_EQ(CopyFault(frame, sink.str()), "");
      if (!opt.DeText && !opt.DeNum) {
        EXPECT_EQ(sink.str(), frame.bytes);
      }
      if (result.err.ok()) {
        // The copy is the input's twin: as long, and the same outside replaced letters and digits.
        ASSERT_EQ(sink.str().size(), input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
          if (sink.str()[i] == input[i]) continue;
          ASSERT_NE(testkit::ClassOf(input[i]), 0) << "byte " << i << " changed";
          ASSERT_EQ(testkit::ClassOf(sink.str()[i]), testkit::ClassOf(input[i])) << "byte " << i;
        }
      }
      if (!result.err.ok() || !opt.DeText || !opt.DeNum) continue;
      ++copied;
      if (input.starts_with("\xEF\xBB\xBF")) ++marked;
      if (input.find("GS", 106) > 109 || input[105] != frame.term) ++oddHeaders;
      // The copy reads back as the same interchange: the same separators, run and IDs.
      const Frame again = FrameOf(sink.str(), opt);
      EXPECT_TRUE(again.err.ok()) << again.err.message();
      EXPECT_EQ(again.ids, frame.ids);
    }
  }
  // The files this reader once refused or misread are copied now.
  EXPECT_GE(copied, 45);
  EXPECT_EQ(marked, 9);
  EXPECT_GE(oddHeaders, 3);
}

// Headers of real widths, from the corpus: the 106-byte header of a real file made narrower
// and wider in its sender ID reads the same, so its copy is that of the original but for the padding.
TEST(Corpus, HeadersOfOtherWidthsCopyLikeTheStandardOne) {
  const std::filesystem::path path = std::filesystem::path(EDI_CORPUS_DIR) / "837p-5010-commercial-lf.x12";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the shared corpus is not at " << EDI_CORPUS_DIR;
  const std::string input = ReadFile(path);
  ASSERT_EQ(input.find("GS"), 107u) << "the file no longer has a standard header";
  const std::size_t padding = input.find(' ', input.find("*ZZ*") + 4);
  for (const int width : {103, 105, 107, 122}) {
    SCOPED_TRACE(testing::Message() << "header of " << width << " bytes");
    std::string resized = input;
    if (width < 106) {
      resized.erase(padding, static_cast<std::size_t>(106 - width));
    } else {
      resized.insert(padding, static_cast<std::size_t>(width - 106), ' ');
    }
    const Options keep{false, false};
    MemorySource source(resized);
    StringSink sink;
    const PassResult result = deidentify(source, sink, keep, nullptr);
    ASSERT_TRUE(result.err.ok()) << result.err.message();
    const Frame original = FrameOf(input, keep);
    EXPECT_EQ(result.count, static_cast<std::int64_t>(original.ids.size()));
    EXPECT_EQ(sink.str().substr(static_cast<std::size_t>(width)), original.bytes.substr(106));
  }
}

}  // namespace
}  // namespace edi::deidentify
