/*
 * Wraps ReadFile and WriteFile: a read makes one call and may fill only part of buf, while a write
 * loops until all the data is out.
 */
#include "handle_io.h"

#include <windows.h>

#include <algorithm>

#include "system_error.h"

namespace edi::platform {
namespace {

// ReadFile and WriteFile count in 32 bits.
constexpr std::size_t kMaxTransfer = 1u << 30;

}  // namespace

ByteSource::ReadResult ReadHandle(void* handle, std::span<char> buf, std::string_view path) {
  DWORD n = 0;
  // The cap keeps the cast from cutting the size: 4 GiB would become 0, and reading nothing would
  // look like the end.
  if (!::ReadFile(handle, buf.data(), static_cast<DWORD>(std::min(buf.size(), kMaxTransfer)), &n, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE) return {0, true, {}};
    return {0, false, WindowsError("read", path, err)};
  }
  return {n, n == 0, {}};
}

Error WriteHandle(void* handle, std::span<const char> data, std::string_view path) {
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(handle, data.data(), static_cast<DWORD>(std::min(data.size(), kMaxTransfer)), &n, nullptr)) {
      return WindowsError("write", path, ::GetLastError());
    }
    // Without this the loop would never end, since data would not shrink.
    if (n == 0) return Error::OfFile("write", path, kNothingWritten);
    data = data.subspan(n);
  }
  return {};
}

}  // namespace edi::platform
