#include "fd_io.h"

#include <poll.h>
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

ByteSource::ReadResult ReadFdUnlessCancelled(int fd, std::span<char> buf, std::string_view path,
                                             CancelChannel& cancel) {
  const auto wake = static_cast<int>(cancel.WakeHandle());
  if (wake < 0) return ReadFd(fd, buf, path);  // the system gave no handle: a plain read
  for (;;) {
    // A request already waiting outranks bytes that are there: it ends the read at once.
    if (cancel.Size() > 0) return {0, false, {}, true};
    pollfd ready[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {0, false, Error::FromSystem("read", path, errno)};
    }
    // Bytes, the end, or an error: the read tells which.
    if (ready[0].revents != 0) return ReadFd(fd, buf, path);
    cancel.ClearWake();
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
