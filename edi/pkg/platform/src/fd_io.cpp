/*
 * Wraps POSIX reads and writes, retrying after EINTR and turning other failures into errors that
 * name path. A read returns after one successful call; a write loops until data is used up.
 */
#include "fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace edi::platform {

ByteSource::ReadResult ReadFd(int fd, std::span<char> buf, std::string_view path) {
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) return {static_cast<std::size_t>(n), false, {}};
    if (n == 0) return {0, true, {}};
    if (errno != EINTR) return {0, false, Error::FromSystem("read", path, errno)};
  }
}

Error WriteFd(int fd, std::span<const char> data, std::string_view path, WriteCall call) {
  while (!data.empty()) {
    const ssize_t n = call(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromSystem("write", path, errno);
    }
    if (n == 0) return Error::OfFile("write", path, kNothingWritten);
    // A call may take only part: after 60 of 100 bytes, the next gets 40.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace edi::platform
