#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "edi/platform/std_stream.h"
#include "handle_io.h"
#include "system_error.h"
#include "utf16.h"

namespace edi::platform {
namespace {

// Old consoles fail a write of more than about 64 KB; a report line is far less.
constexpr std::size_t kMaxConsoleUnits = 16 * 1024;

}  // namespace

// The handles themselves, not the C library's streams: those would turn line breaks into
// CR LF and stop at a 0x1A byte.
StdStream::StdStream(Which which, std::string name)
    : handle_(::GetStdHandle(which == Which::kInput    ? STD_INPUT_HANDLE
                             : which == Which::kOutput ? STD_OUTPUT_HANDLE
                                                       : STD_ERROR_HANDLE)),
      name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) { return ReadHandle(handle_, buf, name_); }

Error StdStream::Write(std::span<const char> data) { return WriteHandle(handle_, data, name_); }

Error StdStream::WriteText(std::string_view text) {
  // Bytes reach a console through its code page, which is seldom UTF-8: there every name
  // beyond ASCII would show garbled. A file or a pipe gets the UTF-8 bytes.
  DWORD mode = 0;
  std::wstring wide;
  if (!::GetConsoleMode(handle_, &mode) || !ToUtf16(text, wide)) return Write(text);
  for (std::wstring_view rest = wide; !rest.empty();) {
    DWORD n = 0;
    if (!::WriteConsoleW(handle_, rest.data(), static_cast<DWORD>(std::min(rest.size(), kMaxConsoleUnits)), &n,
                         nullptr)) {
      return WindowsError("write", name_, ::GetLastError());
    }
    if (n == 0) return Error::OfFile("write", name_, kNothingWritten);
    rest.remove_prefix(n);
  }
  return {};
}

}  // namespace edi::platform
