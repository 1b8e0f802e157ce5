#include <windows.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "edi/platform/std_stream.h"
#include "handle_io.h"
#include "system_error.h"
#include "utf16.h"

namespace edi::platform {
namespace {

// Old consoles fail a write of more than about 64 KB; a report line is far less.
constexpr std::size_t kMaxConsoleUnits = 16 * 1024;

// Reads of a pipe or a console on a thread of its own, so that the reader can wait for them
// and for a cancel request at once: neither takes overlapped reads. A read that a cancel left
// waiting stays on, and what it brings is handed to the next read. One reader at a time.
class WaitedReads {
 public:
  // One for the process, never destroyed: its thread may still wait in a read when the
  // process ends, and ends with it.
  static WaitedReads& Process() {
    static WaitedReads* const reads = new WaitedReads();
    return *reads;
  }

  ByteSource::ReadResult Read(void* handle, std::span<char> buf, const std::string& name, CancelChannel& cancel) {
    if (taken_ == got_.bytes && !waiting_) {
      handle_ = handle;
      name_ = name;
      bytes_.resize(std::max(buf.size(), bytes_.size()));
      want_ = buf.size();
      waiting_ = true;
      ::SetEvent(start_);
    }
    const auto wake = reinterpret_cast<HANDLE>(cancel.WakeHandle());
    while (waiting_) {
      if (cancel.Size() > 0) return {0, false, {}, true};
      const HANDLE events[] = {done_, wake};
      const DWORD woken = ::WaitForMultipleObjects(wake == INVALID_HANDLE_VALUE ? 1 : 2, events, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0) {
        waiting_ = false;
        taken_ = 0;
      } else {
        cancel.ClearWake();
      }
    }
    const std::size_t n = std::min(buf.size(), got_.bytes - taken_);
    std::copy_n(bytes_.data() + taken_, n, buf.data());
    taken_ += n;
    return {n, got_.end && taken_ == got_.bytes, taken_ == got_.bytes ? got_.error : Error()};
  }

 private:
  WaitedReads()
      : start_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), done_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    ::CloseHandle(::CreateThread(nullptr, 0, &WaitedReads::Run, this, 0, nullptr));
  }
  static DWORD WINAPI Run(void* self) {
    auto& reads = *static_cast<WaitedReads*>(self);
    for (;;) {
      ::WaitForSingleObject(reads.start_, INFINITE);
      reads.got_ = ReadHandle(reads.handle_, {reads.bytes_.data(), reads.want_}, reads.name_);
      ::SetEvent(reads.done_);
    }
  }

  const HANDLE start_;  // the thread is to read: handle_, name_ and want_ are set
  const HANDLE done_;   // the thread has read: got_ and bytes_ are set
  void* handle_ = nullptr;
  std::string name_;
  std::size_t want_ = 0;
  std::vector<char> bytes_;
  ByteSource::ReadResult got_;
  std::size_t taken_ = 0;  // of got_'s bytes, by the reads since
  bool waiting_ = false;   // a read was started and has not been taken
};

}  // namespace

// The handles themselves, not the C library's streams: those would turn line breaks into
// CR LF and stop at a 0x1A byte.
StdStream::StdStream(Which which, std::string name)
    : handle_(::GetStdHandle(which == Which::kInput    ? STD_INPUT_HANDLE
                             : which == Which::kOutput ? STD_OUTPUT_HANDLE
                                                       : STD_ERROR_HANDLE)),
      name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) { return ReadHandle(handle_, buf, name_); }

StdStream::ReadResult StdStream::ReadUnlessCancelled(std::span<char> buf, CancelChannel& cancel) {
  // A file never waits.
  if (::GetFileType(handle_) == FILE_TYPE_DISK) return Read(buf);
  return WaitedReads::Process().Read(handle_, buf, name_, cancel);
}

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
