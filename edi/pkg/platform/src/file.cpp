#include "edi/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fd_io.h"

namespace edi::platform {

Error File::Open(const std::string& path, File& file) {
  file.Close();
  // Non-blocking, so that a named pipe without a writer is refused below instead of
  // holding the open for ever; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Error::FromSystem("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::FromSystem("open", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Reading a folder opens fine here but not on every system; fail where the user can see why.
    if (S_ISDIR(st.st_mode)) return Error::FromSystem("open", path, EISDIR);
    return Error::OfFile("open", path, "not a regular file");
  }
  file.fd_ = fd;
  file.permissions_ = static_cast<std::uint32_t>(st.st_mode & 0777);
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  file.read_ = 0;
  file.path_ = path;
  return {};
}

File::CreateResult File::CreateNew(const std::string& path, std::uint32_t permissions, File& file) {
  return CreateNewAt(AT_FDCWD, path.c_str(), path, permissions, file);
}

File::CreateResult File::CreateNewAt(int folder, const char* name, const std::string& path, std::uint32_t permissions,
                                     File& file) {
  file.Close();
  // O_EXCL fails on any name that is taken, a dangling link included, and never follows a link.
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(permissions & 0777));
  if (fd < 0) {
    const int err = errno;
    return {Error::FromSystem("open", path, err), err == EEXIST};
  }
  file.fd_ = fd;
  file.permissions_ = permissions & 0777;
  file.size_ = 0;
  file.path_ = path;
  return {};
}

File::~File() { Close(); }

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ByteSource::ReadResult File::Read(std::span<char> buf) {
  ReadResult result = ReadFd(fd_, buf, path_);
  read_ += result.bytes;
  // A read that falls short at the size the file had when opened is at its end: a copy of a
  // small file saves the read that would find it.
  if (result.bytes != 0 && result.bytes < buf.size() && read_ == size_) result.end = true;
  return result;
}

Error File::Write(std::span<const char> data) { return WriteFd(fd_, data, path_); }

}  // namespace edi::platform
