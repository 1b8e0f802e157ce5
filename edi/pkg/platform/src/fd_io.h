// Private to this library: include "edi/platform/io.h".
#pragma once

// POSIX only: reads and writes on a file descriptor, for files and standard streams alike.

#include <sys/types.h>
#include <unistd.h>

#include <span>
#include <string_view>

#include "edi/platform/io.h"

namespace edi::platform {

// Reads what fd has, up to buf's size, the end at zero bytes; a signal's interruption is
// retried. An error reads "read PATH: …" with the system's description.
ByteSource::ReadResult ReadFd(int fd, std::span<char> buf, std::string_view path);

// The same, waiting for fd and for a request on cancel at once: as ByteSource's
// ReadUnlessCancelled says.
ByteSource::ReadResult ReadFdUnlessCancelled(int fd, std::span<char> buf, std::string_view path, CancelChannel& cancel);

// A call of the form of ::write, which tests replace with a fake.
using WriteCall = ssize_t (*)(int fd, const void* bytes, size_t size);

// Writes all of data to fd with call. An error reads "write PATH: …" with the system's
// description; a pipe whose reader went away is one, and so is a call that writes nothing.
Error WriteFd(int fd, std::span<const char> data, std::string_view path, WriteCall call = ::write);

}  // namespace edi::platform
