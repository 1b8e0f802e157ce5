#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace edi::platform {

// The names of the entries of folder, "." and ".." left out, in the order the system gives
// them; empty, with ec set, when the folder cannot be read. On Windows any length works:
// MinGW's directory_iterator fails past 260 units, and given a \\?\ path it lists the
// current folder instead.
std::vector<std::filesystem::path> NamesIn(const std::filesystem::path& folder, std::error_code& ec);

// An entry of a folder with its status, a link's own and never what it leads to.
struct FolderEntry {
  std::filesystem::path name;
  std::filesystem::file_status status;
  std::error_code ec;  // set when its status could not be read
};

// The entries of folder as NamesIn lists them, each with its status: on POSIX the type the
// listing gives, where the file system gives one, so that a folder of many files is listed
// without a call to the system for each; symlink, directory, regular or unknown for any other.
std::vector<FolderEntry> EntriesIn(const std::filesystem::path& folder, std::error_code& ec);

// Whether the entry name of folder is hidden: its name starts with a dot or, on Windows, it
// has the Hidden or System attribute (as desktop.ini and the recycle bin have).
bool IsHidden(const std::filesystem::path& folder, const std::filesystem::path& name);

}  // namespace edi::platform
