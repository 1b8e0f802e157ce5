/*
 * Passes the reads and writes of a standard stream straight to the platform's descriptor
 * functions. The constructor picks the descriptor once and nothing here closes it; the name goes
 * along with each call.
 */
#include "edi/prod/cli/std_stream.h"

#include <unistd.h>

#include <utility>

#include "edi/pkg/platform/fd_io.h"

namespace edi::cli {

StdStream::StdStream(Which which, std::string name)
    : fd_(which == Which::kInput ? STDIN_FILENO : which == Which::kOutput ? STDOUT_FILENO : STDERR_FILENO),
      name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) { return platform::ReadFd(fd_, buf, name_); }

platform::Error StdStream::Write(std::span<const char> data) { return platform::WriteFd(fd_, data, name_); }

platform::Error StdStream::WriteText(std::string_view text) { return Write(text); }

}  // namespace edi::cli
