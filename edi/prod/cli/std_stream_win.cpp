#include <windows.h>

#include <utility>

#include "edi/pkg/platform/handle_io.h"
#include "edi/prod/cli/std_stream.h"

namespace edi::cli {

// The handles themselves, not the C library's streams: those would turn line breaks into
// CR LF and stop at a 0x1A byte.
StdStream::StdStream(Which which, std::string name)
    : handle_(::GetStdHandle(which == Which::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE)),
      name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) { return platform::ReadHandle(handle_, buf, name_); }

platform::Error StdStream::Write(std::span<const char> data) { return platform::WriteHandle(handle_, data, name_); }

}  // namespace edi::cli
