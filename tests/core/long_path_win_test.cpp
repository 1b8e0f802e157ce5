// The long form of Windows paths: made full and normal as Windows makes them, then marked
// \\?\ (\\?\UNC\ for a share), so that no call stops at 260 units.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "edi/platform/long_path.h"

namespace edi::platform {
namespace {

std::wstring CurrentFolder() {
  std::wstring dir(::GetCurrentDirectoryW(0, nullptr), L'\0');
  dir.resize(::GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
  return dir;
}

TEST(LongPath, MarksEveryPathInItsFullForm) {
  const std::wstring deep = std::wstring(70, L'a') + LR"(\)" + std::wstring(70, L'b') + LR"(\)" +
                            std::wstring(70, L'c') + LR"(\)" + std::wstring(70, L'd') + LR"(\claims.x12)";
  const struct {
    int line;
    std::wstring in, want;
  } cases[] = {
      {__LINE__, LR"(C:\data\claims.x12)", LR"(\\?\C:\data\claims.x12)"},
      {__LINE__, LR"(C:/data/sub/claims.x12)", LR"(\\?\C:\data\sub\claims.x12)"},
      {__LINE__, LR"(C:\data\old\..\.\claims.x12)", LR"(\\?\C:\data\claims.x12)"},
      {__LINE__, LR"(C:\données\請求\claims.x12)", LR"(\\?\C:\données\請求\claims.x12)"},
      {__LINE__, LR"(C:\)" + deep, LR"(\\?\C:\)" + deep},
      {__LINE__, LR"(\\server\share\dir\claims.x12)", LR"(\\?\UNC\server\share\dir\claims.x12)"},
      {__LINE__, LR"(//server/share/dir/../claims.x12)", LR"(\\?\UNC\server\share\claims.x12)"},
      {__LINE__, LR"(\\server\share\)" + deep, LR"(\\?\UNC\server\share\)" + deep},
      // Already the system's own forms: passed on exactly, ".." and all.
      {__LINE__, LR"(\\?\C:\data\..\claims.x12)", LR"(\\?\C:\data\..\claims.x12)"},
      {__LINE__, LR"(\\?\UNC\server\share\claims.x12)", LR"(\\?\UNC\server\share\claims.x12)"},
      {__LINE__, LR"(\\.\pipe\claims)", LR"(\\.\pipe\claims)"},
      {__LINE__, L"NUL", LR"(\\.\NUL)"},
      // Relative: below the current folder, long ones too.
      {__LINE__, LR"(sub\claims.x12)", LR"(\\?\)" + CurrentFolder() + LR"(\sub\claims.x12)"},
      {__LINE__, LR"(.\sub/../claims.x12)", LR"(\\?\)" + CurrentFolder() + LR"(\claims.x12)"},
      {__LINE__, deep, LR"(\\?\)" + CurrentFolder() + LR"(\)" + deep},
      {__LINE__, L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    EXPECT_EQ(LongPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace edi::platform
