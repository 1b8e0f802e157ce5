#include <windows.h>

#include <algorithm>
#include <utility>

#include "edi/pkg/platform/system_error.h"
#include "edi/prod/cli/std_stream.h"

namespace edi::cli {
namespace {

// ReadFile and WriteFile count in 32 bits.
constexpr std::size_t kMaxTransfer = 1u << 30;

}  // namespace

using platform::Error;
using platform::WindowsError;

// The handles themselves, not the C library's streams: those would turn line breaks into
// CR LF and stop at a 0x1A byte.
StdStream::StdStream(Which which, std::string name)
    : handle_(::GetStdHandle(which == Which::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE)),
      name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) {
  DWORD n = 0;
  if (!::ReadFile(static_cast<HANDLE>(handle_), buf.data(), static_cast<DWORD>(std::min(buf.size(), kMaxTransfer)),
                  &n, nullptr)) {
    const DWORD err = ::GetLastError();
    // A pipe whose writer has closed it reads as this error: that is the input's end.
    if (err == ERROR_BROKEN_PIPE) return {0, true, {}};
    return {0, false, WindowsError("read", name_, err)};
  }
  return {n, n == 0, {}};
}

Error StdStream::Write(std::span<const char> data) {
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), data.data(), static_cast<DWORD>(std::min(data.size(), kMaxTransfer)),
                     &n, nullptr)) {
      return WindowsError("write", name_, ::GetLastError());
    }
    data = data.subspan(n);
  }
  return {};
}

}  // namespace edi::cli
