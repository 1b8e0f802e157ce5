#include <windows.h>

#include "edi/platform/long_path.h"
#include "edi/platform/output_folder.h"
#include "system_error.h"
#include "utf16.h"

namespace edi::platform {
namespace {

// The wide long form of a UTF-8 path; false when it is not UTF-8.
bool Wide(const std::string& path, std::wstring& wide) {
  if (!ToUtf16(path, wide)) return false;
  wide = LongPath(wide);
  return true;
}

}  // namespace

OutputFolder::~OutputFolder() {
  for (void* folder : held_) ::CloseHandle(static_cast<HANDLE>(folder));
}

Error OutputFolder::Open(const std::string& base, const std::string& below) {
  std::string path = base;
  for (std::size_t start = 0; start < below.size();) {
    std::size_t end = below.find('/', start);
    if (end == std::string::npos) end = below.size();
    const std::string part = below.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!path.empty() && !path.ends_with('\\') && !path.ends_with('/')) path.push_back('\\');
    path.append(part);
    if (part == "..") return Error::OfFile("open", path, "not a folder below the output folder");
    std::wstring wide;
    if (!Wide(path, wide)) return WindowsError("open", path, ERROR_NO_UNICODE_TRANSLATION);
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return WindowsError("mkdir", path, ::GetLastError());
    }
    // The folder itself, a link or junction included, and never what it leads to; shared
    // without leave to delete, so that nobody can move it or put a link in its place while it is held.
    const HANDLE folder =
        ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return WindowsError("open", path, ::GetLastError());
    held_.push_back(folder);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder, &info)) return WindowsError("open", path, ::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Error::OfFile("open", path, "a link or junction, which copies are never written through");
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return WindowsError("open", path, ERROR_DIRECTORY);
  }
  return {};
}

File::CreateResult OutputFolder::CreateHidden(const std::string& path, std::uint32_t /*permissions*/,
                                              File& file) const {
  return File::CreateNewWith(path, FILE_ATTRIBUTE_HIDDEN, file);
}

std::optional<File::CreateResult> OutputFolder::CreateUnnamed(const std::string& /*path*/,
                                                              std::uint32_t /*permissions*/, File& /*file*/) const {
  return std::nullopt;  // a file on Windows is made with its name
}

File::CreateResult OutputFolder::Link(const File& /*file*/, const std::string& path) const {
  return {WindowsError("link", path, ERROR_NOT_SUPPORTED), false};
}

File::CreateResult OutputFolder::Rename(const std::string& from, const std::string& to) const {
  std::wstring wideFrom, wideTo;
  if (!Wide(from, wideFrom) || !Wide(to, wideTo)) {
    return {WindowsError("rename", to, ERROR_NO_UNICODE_TRANSLATION), false};
  }
  // Shown before it is named: a whole copy is never left hidden.
  ::SetFileAttributesW(wideFrom.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Without MOVEFILE_REPLACE_EXISTING a name that is taken fails, whatever stands there.
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) return {};
  const DWORD err = ::GetLastError();
  const bool taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ||
                     (err == ERROR_ACCESS_DENIED && ::GetFileAttributesW(wideTo.c_str()) != INVALID_FILE_ATTRIBUTES);
  return {WindowsError("rename", to, err), taken};
}

void OutputFolder::Remove(const std::string& path) const {
  std::wstring wide;
  if (Wide(path, wide)) ::DeleteFileW(wide.c_str());
}

}  // namespace edi::platform
