// What only Windows folders hold: entries hidden by their attributes, and names that are not
// valid UTF-16, which -r must pass over without ending the run.
#include <windows.h>

#include <set>

#include "cli_fixture.h"
#include "support/native_path.h"

namespace edi::testkit {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, RecursiveSkipsWhatIsHiddenOrSystem) {
  const std::string a = Make("d/a.x12", 2000, 1);
  const struct {
    int line;
    std::string name;  // made under d, a file unless it ends in /
    DWORD attributes;
  } cases[] = {
      {__LINE__, "desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {__LINE__, "hidden.x12", FILE_ATTRIBUTE_HIDDEN},
      {__LINE__, "system.x12", FILE_ATTRIBUTE_SYSTEM},
      {__LINE__, "hidden/", FILE_ATTRIBUTE_HIDDEN},
      {__LINE__, "system/", FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const bool folder = c.name.ends_with('/');
    Make(folder ? "d/" + c.name + "b.x12" : "d/" + c.name, 2000, 2);
    const std::string entry = Path("d/" + (folder ? c.name.substr(0, c.name.size() - 1) : c.name));
    ASSERT_TRUE(::SetFileAttributesW(platform::SystemPath(platform::PathOfUtf8(entry)).c_str(), c.attributes));
  }
  const auto fileNames = [this] {
    std::set<std::string> names;
    for (const auto& [name, bytes] : Files()) names.insert(name);
    return names;
  };
  std::set<std::string> want = fileNames();
  want.insert("d/a_1.x12");

  const Outcome run = Run(Plain({"-r", "d"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Native("d/a_1.x12") + "\t" + std::to_string(SegmentsOf(a)) + "\n");
  EXPECT_EQ(fileNames(), want);  // no other copy made

  // Named on the command line, a hidden file is taken as any other.
  const Outcome named = Run(Plain({"d/hidden.x12"}));
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out.substr(0, named.out.find('\t')), Native("d/hidden_1.x12"));
}

TEST_F(CliTest, RecursiveReportsANameThatIsNotUtf16AndGoesOn) {
  const std::string a = Make("d/a.x12", 2000, 1);
  const std::string z = Make("d/z.x12", 2000, 2);
  // A file and a folder, each named with a lone surrogate; the folder holds a file too.
  const std::wstring d = platform::SystemPath(platform::PathOfUtf8(Path("d"))).native();
  const HANDLE file =
      ::CreateFileW((d + L"\\bad\xD800.x12").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !::CreateDirectoryW((d + L"\\cut\xDC00").c_str(), nullptr)) {
    GTEST_SKIP() << "the file system takes no name with an unpaired surrogate (error " << ::GetLastError() << ")";
  }
  ::CloseHandle(file);
  Make("d/cut-c.x12", 2000, 3);
  ASSERT_TRUE(::MoveFileW((d + L"\\cut-c.x12").c_str(), (d + L"\\cut\xDC00\\c.x12").c_str()));

  const Outcome run = Run(Plain({"-r", "d"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Native("d/a_1.x12") + "\t" + std::to_string(SegmentsOf(a)) + "\n" + Native("d/z_2.x12") + "\t" +
                         std::to_string(SegmentsOf(z)) + "\n");
  const std::string leftOut = ": a name that is not valid UTF-16 (an unpaired surrogate) is left out\n";
  EXPECT_EQ(run.err, "x12-deidentify: " + Native("d/bad\xEF\xBF\xBD.x12") + leftOut +
                         "x12-deidentify: " + Native("d/cut\xEF\xBF\xBD") + leftOut);
}

}  // namespace
}  // namespace edi::testkit
