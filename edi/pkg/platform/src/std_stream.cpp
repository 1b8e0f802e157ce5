/*
 * Reads and writes the standard streams straight through their POSIX descriptors, past the C
 * library's buffers: a stream picks its descriptor once, and each call hands it on with the name.
 */
#include "edi/platform/std_stream.h"

#include <unistd.h>

#include <utility>

#include "fd_io.h"

namespace edi::platform {

StdStream::StdStream(Which which, std::string name)
    : fd_(which == Which::kInput    ? STDIN_FILENO
          : which == Which::kOutput ? STDOUT_FILENO
                                    : STDERR_FILENO),
      name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) { return ReadFd(fd_, buf, name_); }

StdStream::ReadResult StdStream::ReadUnlessCancelled(std::span<char> buf, CancelChannel& cancel) {
  return ReadFdUnlessCancelled(fd_, buf, name_, cancel);
}

Error StdStream::Write(std::span<const char> data) { return WriteFd(fd_, data, name_); }

// No conversion here: a terminal gets the same bytes as a file.
Error StdStream::WriteText(std::string_view text) { return Write(text); }

}  // namespace edi::platform
