#pragma once

// POSIX only: reads and writes on a file descriptor, for files and standard streams alike.

#include <span>
#include <string_view>

#include "edi/pkg/platform/io.h"

namespace edi::platform {

// Reads what fd has, up to buf's size, the end at zero bytes; a signal's interruption is
// retried. An error reads "read PATH: …" with the system's description.
ByteSource::ReadResult ReadFd(int fd, std::span<char> buf, std::string_view path);

// Writes all of data to fd. An error reads "write PATH: …" with the system's description; a
// pipe whose reader went away is one.
Error WriteFd(int fd, std::span<const char> data, std::string_view path);

}  // namespace edi::platform
