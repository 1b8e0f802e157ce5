#include "edi/platform/output_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace edi::platform {
namespace {

static_assert(AT_FDCWD == -100, "OutputFolder starts with the paths' own folders");

// The error of a part that would not open as a folder, in words that say why when a link
// stands there, which the system reports as if no folder were there at all.
Error NotEntered(int parent, const char* part, const std::string& path, int err) {
  struct stat st {};
  if (::fstatat(parent, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return Error::OfFile("open", path, "a symbolic link, which copies are never written through");
  }
  return Error::FromSystem("open", path, err);
}

// Opens part below parent as a folder, never following a link; makes it first when missing.
int EnterFolder(int parent, const std::string& part, const std::string& path, Error& err) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, part.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) {
      err = Error::FromSystem("mkdir", path, errno);
      return -1;
    }
    fd = ::openat(parent, part.c_str(), kFlags);
  }
  if (fd < 0) err = NotEntered(parent, part.c_str(), path, errno);
  return fd;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (folder_ != AT_FDCWD) ::close(folder_);
}

Error OutputFolder::Open(const std::string& base, const std::string& below) {
  if (below.empty()) return {};
  int fd = ::open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::FromSystem("open", base, errno);
  std::string path = base;
  for (std::size_t start = 0; start <= below.size();) {
    std::size_t end = below.find('/', start);
    if (end == std::string::npos) end = below.size();
    const std::string part = below.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!path.empty() && !path.ends_with('/')) path.push_back('/');
    path.append(part);
    Error err = part == ".." ? Error::OfFile("open", path, "not a folder below the output folder") : Error();
    const int next = err.ok() ? EnterFolder(fd, part, path, err) : -1;
    ::close(fd);
    if (next < 0) return err;
    fd = next;
  }
  folder_ = fd;
  return {};
}

const char* OutputFolder::At(const std::string& path) const {
  if (folder_ == AT_FDCWD) return path.c_str();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
}

File::CreateResult OutputFolder::CreateHidden(const std::string& path, std::uint32_t permissions, File& file) const {
  return File::CreateNewAt(folder_, At(path), path, permissions, file);
}

File::CreateResult OutputFolder::Rename(const std::string& from, const std::string& to) const {
  if (::renameat2(folder_, At(from), folder_, At(to), RENAME_NOREPLACE) != 0) {
    int err = errno;
    // A file system without an exclusive rename: a new link fails on a taken name as well.
    if (err != EINVAL && err != ENOSYS) return {Error::FromSystem("rename", to, err), err == EEXIST};
    if (::linkat(folder_, At(from), folder_, At(to), 0) != 0) {
      err = errno;
      return {Error::FromSystem("rename", to, err), err == EEXIST};
    }
    ::unlinkat(folder_, At(from), 0);
  }
  return {};
}

void OutputFolder::Remove(const std::string& path) const { ::unlinkat(folder_, At(path), 0); }

}  // namespace edi::platform
