#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "edi/pkg/deidentify/pass.h"
#include "edi/pkg/parser/x12.h"
#include "tests/support/copy_frame.h"
#include "tests/support/files.h"
#include "tests/support/memory_io.h"

// Every real file of the shared corpus through the pass: the copy must keep the
// interchange's structure to the byte and change only letters and digits, each within its class.
namespace edi::deidentify {
namespace {

using edi::testkit::ClassOf;
using edi::testkit::CopyFault;
using edi::testkit::Frame;
using edi::testkit::FrameOf;
using edi::testkit::MemorySource;
using edi::testkit::ReadFile;
using edi::testkit::StringSink;

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(EDI_CORPUS_DIR)) {
    if (entry.path().extension() == ".x12") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, CopiesKeepTheStructureAndChangeOnlyLettersAndDigits) {
  const auto files = CorpusFiles();
  ASSERT_GE(files.size(), 40u) << "the corpus is missing from " << EDI_CORPUS_DIR;
  int checked = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string input = ReadFile(path);
    MemorySource source(input, 4096);
    StringSink sink;
    const PassResult result = deidentify(source, sink, {true, true, true, true}, nullptr);
    if (!input.starts_with("ISA")) {
      EXPECT_TRUE(result.err.Is(parser::ErrNoISA) || result.err.Is(parser::ErrNoX12Seps));
      EXPECT_EQ(sink.str(), "");
      continue;
    }
    ASSERT_TRUE(result.err.ok()) << result.err.message();
    ++checked;
    const Frame frame = FrameOf(input);
    ASSERT_TRUE(frame.err.ok()) << frame.err.message();
    const std::string& out = sink.str();
    EXPECT_EQ(result.count, static_cast<std::int64_t>(frame.ids.size()));
    ASSERT_EQ(out.size(), frame.bytes.size());
    ASSERT_EQ(CopyFault(frame, out), "");
    // An over-long or short ISA puts data bytes where the separators belong; such a file is
    // cut by those bytes, and only the byte rules above hold for it.
    if (input.find("GS", 106) > 109) continue;
    // The copy reads back as the same interchange: the same separators, run and IDs.
    const Frame again = FrameOf(out);
    EXPECT_TRUE(again.err.ok()) << again.err.message();
    EXPECT_EQ(again.ids, frame.ids);
    // Whole IDs: a letter cut away with an uneven line break would leave one like "S" or "M1".
    for (const std::string& id : frame.ids) {
      EXPECT_TRUE(id.size() >= 2 && id.size() <= 3 && ClassOf(id[0]) == 1 &&
                  std::all_of(id.begin(), id.end(), [](char c) { return ClassOf(c) == 1 || ClassOf(c) == 3; }))
          << "segment ID '" << id << "'";
    }
  }
  EXPECT_GE(checked, 35);
}

TEST(Corpus, WithBothFlagsClearTheCopyIsTheFrame) {
  for (const auto& path : CorpusFiles()) {
    SCOPED_TRACE(path.filename().string());
    const std::string input = ReadFile(path);
    if (!input.starts_with("ISA")) continue;
    MemorySource source(input);
    StringSink sink;
    ASSERT_TRUE(deidentify(source, sink, {false, false, true, true}, nullptr).err.ok());
    const Frame frame = FrameOf(input);
    EXPECT_TRUE(frame.err.ok()) << frame.err.message();
    EXPECT_EQ(sink.str(), frame.bytes);
  }
}

}  // namespace
}  // namespace edi::deidentify
