// The Windows file layer: UTF-8 names reach the wide calls whole, bytes pass as they are, a
// copy never replaces anything, and what is not a regular file is refused at the open.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/file_name.h"
#include "edi/platform/file.h"
#include "support/file_error.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"

namespace edi::platform {
namespace {

namespace fs = std::filesystem;
using edi::testkit::IsFileError;
using edi::testkit::ReadFile;
using edi::testkit::WriteFile;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class WindowsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("edi-windows-test-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The path of name in the test's folder, and the same path as UTF-8 text.
  fs::path At(std::u8string_view name) const { return dir_ / fs::path(name); }
  std::string Utf8At(std::u8string_view name) const { return Utf8(At(name)); }

  fs::path dir_;
};

TEST_F(WindowsFileTest, NonAsciiNamesOpenCreateAndCopy) {
  // Letters outside every single-byte code page, so that no narrow call could reach them.
  fs::create_directories(At(u8"données-請求"));
  const std::u8string name = u8"données-請求/Zoë Ünal 診療.x12";
  const std::string input = testkit::Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN", "IEA*1*1"}, "\r\n") + "\r\n";
  ASSERT_TRUE(WriteFile(At(name), input));

  File in;
  ASSERT_TRUE(File::Open(Utf8At(name), in).ok());
  std::string got(input.size() + 10, '\0');
  const auto read = in.Read(got);
  ASSERT_TRUE(read.error.ok()) << read.error.message();
  EXPECT_EQ(got.substr(0, read.bytes), input);

  testkit::FixedClock clock;
  ScopedClock held(clock);
  const std::int64_t n = deidentify::fileCount.load() + 1;
  const deidentify::WriteResult r = deidentify::Write(Utf8At(name), {true, true, false, false}, nullptr);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.fileOut, Utf8At(u8"données-請求") + "\\Zoë Ünal 診療_" + std::to_string(n) + ".x12");
  EXPECT_EQ(ReadFile(FromUtf8(r.fileOut)).size(), input.size());  // the twin of its input
}

TEST_F(WindowsFileTest, BytesPassAsTheyAre) {
  // Line breaks of every kind, the old end-of-file mark and bytes that are no text at all.
  const std::string bytes(
      "a\r\nb\nc\rd\x1a"
      "e\0f\xff\xfe",
      13);
  File out;
  ASSERT_TRUE(File::CreateNew(Utf8At(u8"bytes.bin"), 0600, out).error.ok());
  EXPECT_EQ(out.Permissions(), 0666u);
  ASSERT_TRUE(out.Write(bytes).ok());
  out.Close();
  EXPECT_EQ(ReadFile(At(u8"bytes.bin")), bytes);

  File in;
  ASSERT_TRUE(File::Open(Utf8At(u8"bytes.bin"), in).ok());
  EXPECT_EQ(in.Permissions(), 0666u);
  std::string got(64, '\0');
  const auto first = in.Read(got);
  EXPECT_EQ(got.substr(0, first.bytes), bytes);
  EXPECT_TRUE(in.Read(got).end);
}

TEST_F(WindowsFileTest, CreateNewNeverReplacesAndSaysWhenTheNameIsTaken) {
  ASSERT_TRUE(WriteFile(At(u8"taken.x12"), "keep me"));
  fs::create_directories(At(u8"folder.x12"));
  for (const std::u8string name : {u8"taken.x12", u8"folder.x12"}) {
    SCOPED_TRACE(Utf8(name));
    File file;
    const File::CreateResult r = File::CreateNew(Utf8At(name), 0600, file);
    EXPECT_TRUE(r.nameTaken);
    EXPECT_TRUE(IsFileError(r.error, "open", Utf8At(name)));
  }
  EXPECT_EQ(ReadFile(At(u8"taken.x12")), "keep me");
  EXPECT_TRUE(fs::is_directory(At(u8"folder.x12")));

  // A folder that is not there is an error of its own: no other number would help.
  File file;
  const File::CreateResult missing = File::CreateNew(Utf8At(u8"no-folder/new.x12"), 0600, file);
  EXPECT_FALSE(missing.nameTaken);
  EXPECT_TRUE(IsFileError(missing.error, "open", Utf8At(u8"no-folder/new.x12")));
}

TEST_F(WindowsFileTest, OpenRefusesFoldersDevicesAndPipesAtOnce) {
  File file;
  EXPECT_EQ(File::Open(Utf8(dir_), file).message(), "open " + Utf8(dir_) + ": Is a directory");
  EXPECT_EQ(File::Open("NUL", file).message(), "open NUL: not a regular file");

  // A pipe with a free instance would connect and then wait for its writer for ever.
  const std::string pipe = R"(\\.\pipe\edi-windows-test-)" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(File::Open(pipe, file).message(), "open " + pipe + ": not a regular file");
  ::CloseHandle(server);
}

TEST_F(WindowsFileTest, ErrorsCarryTheSystemsOwnWords) {
  File file;
  const Error missing = File::Open(Utf8At(u8"missing.x12"), file);
  EXPECT_TRUE(IsFileError(missing, "open", Utf8At(u8"missing.x12")));
  EXPECT_FALSE(missing.message().ends_with(": system error 2")) << "no description from the system";

  // Not UTF-8: refused before any call, rather than opening some other name.
  const std::string invalid = Utf8At(u8"bad-") + "\xff\xfe.x12";
  EXPECT_TRUE(IsFileError(File::Open(invalid, file), "open", invalid));
  const File::CreateResult created = File::CreateNew(invalid, 0600, file);
  EXPECT_TRUE(IsFileError(created.error, "open", invalid));
  EXPECT_FALSE(created.nameTaken);
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace edi::platform
