/*
 * Wraps one POSIX descriptor, with -1 for closed. Open and Create close what the File held before
 * and store the new descriptor only on success, so a failure leaves it closed. Read and Write
 * retry when a signal interrupts them.
 */
#include "edi/pkg/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace edi::platform {

Error File::Open(const std::string& path, File& file) {
  file.Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::FromSystem("open", path, errno);
  // Reading a folder opens fine here but not on every system; fail where the user can see why.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // The open itself succeeded, so errno holds no reason; the code is given directly.
    return Error::FromSystem("open", path, EISDIR);
  }
  file.fd_ = fd;
  file.path_ = path;
  return {};
}

Error File::Create(const std::string& path, File& file) {
  file.Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::FromSystem("open", path, errno);
  file.fd_ = fd;
  file.path_ = path;
  return {};
}

File::~File() { Close(); }

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ByteSource::ReadResult File::Read(std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n > 0) return {static_cast<std::size_t>(n), false, {}};
    // An empty buf also gets zero here and so reads as the end.
    if (n == 0) return {0, true, {}};
    if (errno != EINTR) return {0, false, Error::FromSystem("read", path_, errno)};
  }
}

Error File::Write(std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromSystem("write", path_, errno);
    }
    // A write may take only part: of 10 bytes with 4 taken, the last 6 go round again.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace edi::platform
