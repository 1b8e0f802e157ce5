#include <windows.h>

#include <cerrno>
#include <string_view>

#include "edi/platform/file.h"
#include "edi/platform/long_path.h"
#include "handle_io.h"
#include "system_error.h"
#include "utf16.h"

namespace edi::platform {
namespace {

// Windows keeps no permission bits; a new file takes the access rules of its folder.
constexpr std::uint32_t kWindowsPermissions = 0666;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Error File::Open(const std::string& path, File& file) {
  file.Close();
  std::wstring wide;
  if (!ToUtf16(path, wide)) return WindowsError("open", path, ERROR_NO_UNICODE_TRANSLATION);
  wide = LongPath(wide);
  // Shared as POSIX systems share, so that a file another program holds open still reads.
  // Without backup semantics a folder does not open; a device or pipe is turned away below.
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // A folder fails as "access denied", which would send the user to look at its permissions;
    // Windows has no error of its own for it, so the C library's words.
    if (err == ERROR_ACCESS_DENIED && IsFolder(wide)) return Error::FromSystem("open", path, EISDIR);
    return WindowsError("open", path, err);
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return Error::OfFile("open", path, "not a regular file");
  }
  LARGE_INTEGER size{};
  ::GetFileSizeEx(handle, &size);
  file.handle_ = handle;
  file.permissions_ = kWindowsPermissions;
  file.size_ = static_cast<std::uint64_t>(size.QuadPart);
  file.path_ = path;
  return {};
}

File::CreateResult File::CreateNew(const std::string& path, std::uint32_t /*permissions*/, File& file) {
  return CreateNewWith(path, FILE_ATTRIBUTE_NORMAL, file);
}

File::CreateResult File::CreateNewWith(const std::string& path, unsigned long attributes, File& file) {
  file.Close();
  std::wstring wide;
  if (!ToUtf16(path, wide)) return {WindowsError("open", path, ERROR_NO_UNICODE_TRANSLATION), false};
  wide = LongPath(wide);
  // CREATE_NEW fails on any name that is taken; a link standing there is the name itself,
  // never followed.
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // A file waiting to be deleted, or a folder, can answer "access denied": the name is taken all the same.
    const bool taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ||
                       (err == ERROR_ACCESS_DENIED && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES);
    return {WindowsError("open", path, err), taken};
  }
  file.handle_ = handle;
  file.permissions_ = kWindowsPermissions;
  file.size_ = 0;
  file.path_ = path;
  return {};
}

File::~File() { Close(); }

void File::Close() {
  if (handle_ != nullptr) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

ByteSource::ReadResult File::Read(std::span<char> buf) { return ReadHandle(handle_, buf, path_); }

Error File::Write(std::span<const char> data) { return WriteHandle(handle_, data, path_); }

}  // namespace edi::platform
