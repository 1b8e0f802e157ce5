// Private to this library: include "edi/platform/io.h".
#pragma once

// Windows only: reads and writes on a system handle, for files and standard streams alike.

#include <span>
#include <string_view>

#include "edi/platform/io.h"

namespace edi::platform {

// Reads what handle has, up to buf's size; the end once it has nothing more, also when it is a
// pipe whose writer has closed it. An error reads "read PATH: …" with the system's description.
ByteSource::ReadResult ReadHandle(void* handle, std::span<char> buf, std::string_view path);

// Writes all of data to handle. An error reads "write PATH: …" with the system's description;
// a pipe whose reader went away is one, and so is a write that writes nothing.
Error WriteHandle(void* handle, std::span<const char> data, std::string_view path);

}  // namespace edi::platform
