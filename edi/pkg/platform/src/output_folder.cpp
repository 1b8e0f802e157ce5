#include "edi/platform/output_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// The folder a thread entered last, held for its next copies.
struct Entered {
  std::string base;
  std::string below;
  std::shared_ptr<const int> fd;
};
thread_local Entered lastEntered;

std::shared_ptr<const int> Held(int fd) {
  return {new int(fd), [](const int* held) {
            ::close(*held);
            delete held;
          }};
}

// A folder that was removed keeps its descriptor but takes no new names; one made again at
// its path is entered anew.
bool StillThere(int folder) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && st.st_nlink != 0;
}

// Whether an open file can surely be given a name: where the kernel does not take its
// descriptor alone, linkat reaches it by its link in /proc, which a system may not have mounted.
bool LinksByDescriptor() {
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  return proc;
}

// The folder of path as the system takes it: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

OutputFolder::~OutputFolder() = default;

Error OutputFolder::Open(const std::string& base, const std::string& below) {
  if (below.empty()) return {};
  Entered& last = lastEntered;
  if (last.fd && last.base == base && last.below == below && StillThere(*last.fd)) {
    held_ = last.fd;
    folder_ = *held_;
    return {};
  }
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
  held_ = Held(fd);
  folder_ = fd;
  last = {base, below, held_};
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

std::optional<File::CreateResult> OutputFolder::CreateUnnamed(const std::string& path, std::uint32_t permissions,
                                                              File& file) const {
  if (!LinksByDescriptor()) return std::nullopt;
  file.Close();
  constexpr int kFlags = O_WRONLY | O_TMPFILE | O_CLOEXEC;
  const auto mode = static_cast<mode_t>(permissions & 0777);
  const int fd =
      folder_ == AT_FDCWD ? ::open(FolderOf(path).c_str(), kFlags, mode) : ::openat(folder_, ".", kFlags, mode);
  // Whatever the cause (no such files there, or a folder that will not take the copy), the
  // hidden name is tried next and reports its own error.
  if (fd < 0) return std::nullopt;
  file.fd_ = fd;
  file.permissions_ = permissions & 0777;
  file.size_ = 0;
  file.path_ = path;
  return File::CreateResult{};
}

File::CreateResult OutputFolder::Link(const File& file, const std::string& path) const {
  // Linux names a file by its descriptor alone since 6.10 (before, only for a process that
  // may read any file), and else through its link in /proc, a path the system walks first.
  static std::atomic<bool> byDescriptor{true};
  int err = 0;
  if (byDescriptor) {
    if (::linkat(file.fd_, "", folder_, At(path), AT_EMPTY_PATH) == 0) return {};
    err = errno;
  }
  if (!byDescriptor || err == ENOENT) {
    char inProc[32];
    std::snprintf(inProc, sizeof inProc, "/proc/self/fd/%d", file.fd_);
    if (::linkat(AT_FDCWD, inProc, folder_, At(path), AT_SYMLINK_FOLLOW) == 0) {
      byDescriptor = false;
      return {};
    }
    err = errno;
  }
  // A new link fails on any name that is taken, a dangling link included, and never follows one.
  return {Error::FromSystem("link", path, err), err == EEXIST};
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
