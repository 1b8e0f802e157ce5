/*
 * Lists a folder on POSIX systems. NamesIn gives bare names, while EntriesIn adds a type to each,
 * from the directory record or else from fstatat. A listing that fails sets ec and returns
 * nothing, but a failure on one entry stays in that entry.
 */
#include "edi/platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace edi::platform {

std::vector<std::filesystem::path> NamesIn(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<std::filesystem::path> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  if (ec) names.clear();
  return names;
}

namespace {

std::filesystem::file_type TypeOfMode(mode_t mode) {
  namespace fs = std::filesystem;
  return S_ISLNK(mode)   ? fs::file_type::symlink
         : S_ISDIR(mode) ? fs::file_type::directory
         : S_ISREG(mode) ? fs::file_type::regular
                         : fs::file_type::unknown;
}

}  // namespace

std::vector<FolderEntry> EntriesIn(const std::filesystem::path& folder, std::error_code& ec) {
  namespace fs = std::filesystem;
  ec.clear();
  std::vector<FolderEntry> entries;
  DIR* const dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    ec.assign(errno, std::generic_category());
    return entries;
  }
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared each round because a failed fstatat may have left a value in it.
    errno = 0;
    const dirent* const found = ::readdir(dir);
    if (found == nullptr) break;
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry& entry = entries.emplace_back(FolderEntry{fs::path(name), {}, {}});
    // The type the listing gives; a file system that gives none is asked about the entry
    // itself, never what a link leads to. Only these three types matter to a listing of inputs.
    fs::file_type type = fs::file_type::unknown;
    if (found->d_type == DT_LNK || found->d_type == DT_DIR || found->d_type == DT_REG) {
      type = TypeOfMode(DTTOIF(found->d_type));
    } else if (found->d_type == DT_UNKNOWN) {
      struct stat st {};
      // An entry deleted since readdir, for example, fails here with ENOENT; it stays in the list
      // with its error and type none.
      if (::fstatat(::dirfd(dir), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.ec.assign(errno, std::generic_category());
      } else {
        type = TypeOfMode(st.st_mode);
      }
    }
    entry.status = fs::file_status(entry.ec ? fs::file_type::none : type);
  }
  // errno is still that of the last readdir, and must be read before closedir can change it.
  if (errno != 0) {
    ec.assign(errno, std::generic_category());
    entries.clear();
  }
  ::closedir(dir);
  return entries;
}

bool IsHidden(const std::filesystem::path&, const std::filesystem::path& name) {
  return name.native().starts_with('.');
}

}  // namespace edi::platform
