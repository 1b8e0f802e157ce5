// A file deep in folders, its path past Windows' limit of 260 units: its copy is written
// beside it, and errors there name the path as the caller gave it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "claimgen/claimgen.h"
#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/file_name.h"
#include "edi/platform/file.h"
#include "edi/platform/long_path.h"
#include "edi/platform/utf8_path.h"
#include "support/copy_frame.h"
#include "support/deep_folders.h"
#include "support/file_error.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/native_path.h"

namespace edi::deidentify {
namespace {

namespace fs = std::filesystem;
using platform::PathOfUtf8;
using platform::SystemPath;
using platform::Utf8OfPath;
using testkit::IsFileError;
using testkit::Native;

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = fs::temp_directory_path() / ("edi-long-path-test-" + std::to_string(::getpid()));
    testkit::RemoveTree(top_);
    folder_ = Native(Utf8OfPath(top_ / PathOfUtf8(testkit::DeepFolders())));
    fs::create_directories(SystemPath(PathOfUtf8(folder_)));
  }
  void TearDown() override { testkit::RemoveTree(top_); }

  std::vector<fs::path> NamesInFolder() const {
    std::error_code ec;
    return platform::NamesIn(PathOfUtf8(folder_), ec);
  }

  fs::path top_;
  std::string folder_;  // the deep folder, in the platform's clean form
  testkit::FixedClock clock_{1521122829, {2018, 3, 15, 14, 7, 9}};
  platform::ScopedClock held_{clock_};
};

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

TEST_F(LongPathTest, WritesAValidCopyBesideTheFile) {
  ASSERT_GT(PathOfUtf8(folder_).native().size(), 260u);
  claimgen::Options gen;
  gen.bytes = 3000;
  const std::string input = claimgen::GenerateString(gen);
  const std::string path = folder_ + kSep + "claims.x12";
  ASSERT_TRUE(testkit::WriteFile(SystemPath(PathOfUtf8(path)), input));

  struct Row {
    int line;
    std::string in;
    std::string wantFolder;  // the copy's, as it is reported
  };
  std::vector<Row> rows = {{__LINE__, path, folder_}};
#ifdef _WIN32
  // Given the system's own long form, the copy's path keeps it.
  rows.push_back({__LINE__, R"(\\?\)" + path, R"(\\?\)" + folder_});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "row at line " << row.line);
    const std::int64_t n = fileCount.load() + 1;
    const WriteResult r = Write(row.in, {true, true, false, false}, nullptr);
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(r.fileOut, row.wantFolder + kSep + "claims_" + std::to_string(n) + ".x12");
    const std::string copy = testkit::ReadFile(SystemPath(PathOfUtf8(r.fileOut)));
    const testkit::Frame frame = testkit::FrameOf(input);
    EXPECT_EQ(copy.size(), frame.bytes.size());
    EXPECT_EQ(testkit::CopyFault(frame, copy), "");
  }
  EXPECT_EQ(testkit::ReadFile(SystemPath(PathOfUtf8(path))), input);
  EXPECT_EQ(NamesInFolder().size(), rows.size() + 1);
}

TEST_F(LongPathTest, ErrorsNameThePathAsGiven) {
  const std::string missing = folder_ + kSep + "missing.x12";
  const WriteResult r = Write(missing, {true, true, false, false}, nullptr);
  EXPECT_TRUE(IsFileError(r.err, "open", missing));
  EXPECT_EQ(r.fileOut, "");

  // A folder that is not there, for a new file.
  const std::string noFolder = folder_ + kSep + "no-folder" + kSep + "new.x12";
  platform::File file;
  const platform::File::CreateResult created = platform::File::CreateNew(noFolder, 0600, file);
  EXPECT_TRUE(IsFileError(created.error, "open", noFolder));
  EXPECT_FALSE(created.nameTaken);
  EXPECT_TRUE(NamesInFolder().empty());
}

}  // namespace
}  // namespace edi::deidentify
