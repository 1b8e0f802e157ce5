#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "edi/pkg/deidentify/pass.h"
#include "edi/pkg/parser/x12.h"
#include "tests/support/memory_io.h"

// Every real file of the shared corpus through the pass: the copy must keep the
// interchange's structure to the byte and change only letters and digits, each within its class.
namespace edi::deidentify {
namespace {

using edi::testkit::MemorySource;
using edi::testkit::StringSink;

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(EDI_CORPUS_DIR)) {
    if (entry.path().extension() == ".x12") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int ClassOf(char c) {
  if (c >= 'A' && c <= 'Z') return 1;
  if (c >= 'a' && c <= 'z') return 2;
  if (c >= '0' && c <= '9') return 3;
  return 0;
}

// The copy's frame: the header, then for every later segment the line-break run and, unless
// it has no ID, its elements joined by their separators and the terminator. Also the byte
// ranges that must stay exact.
struct Frame {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> exact;  // [begin, end) of IDs and exempt segments
  std::vector<std::string> ids;
};

Frame FrameOf(const std::string& input) {
  MemorySource source(input);
  parser::X12 x12(source);
  Frame f;
  while (x12.Scan()) {
    const auto [term, elem, comp] = x12.Separators();
    const parser::Segment& s = *x12.Segment();
    if (!f.ids.empty()) f.bytes.append(x12.Crlf());  // before every segment after the first written
    if (s.Elems.empty() || s.Elems.front().Text.empty()) continue;
    const std::size_t begin = f.bytes.size();
    f.bytes.append(s.Name);
    for (std::size_t i = 1; i < s.Elems.size(); ++i) {
      f.bytes.push_back(s.Elems[i].SubIndex <= 0 ? elem : comp);
      f.bytes.append(s.Elems[i].Text);
    }
    f.exact.emplace_back(begin, donttouch(s.Name) ? f.bytes.size() : begin + s.Name.size());
    f.bytes.push_back(term);
    f.ids.push_back(s.Name);
  }
  EXPECT_TRUE(x12.Err().ok()) << x12.Err().message();
  return f;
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
    const std::string& out = sink.str();
    EXPECT_EQ(result.count, static_cast<std::int64_t>(frame.ids.size()));
    ASSERT_EQ(out.size(), frame.bytes.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const int cls = ClassOf(frame.bytes[i]);
      if (cls == 0) {
        ASSERT_EQ(out[i], frame.bytes[i]) << "at byte " << i;
      } else {
        ASSERT_EQ(ClassOf(out[i]), cls) << "at byte " << i;
      }
    }
    for (const auto& [begin, end] : frame.exact) {
      ASSERT_EQ(out.substr(begin, end - begin), frame.bytes.substr(begin, end - begin));
    }
    // An over-long or short ISA puts data bytes where the separators belong; such a file is
    // cut by those bytes, and only the byte rules above hold for it.
    if (input.find("GS", 106) > 109) continue;
    // The copy reads back as the same interchange: the same separators, run and IDs.
    const Frame again = FrameOf(out);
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
    EXPECT_EQ(sink.str(), FrameOf(input).bytes);
  }
}

}  // namespace
}  // namespace edi::deidentify
