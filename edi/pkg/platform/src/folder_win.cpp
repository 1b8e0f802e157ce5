/*
 * Lists a folder on Windows. NamesIn runs a wildcard search on the long form of the path, and
 * EntriesIn asks for the status of each name found, without following links. A listing that fails
 * sets ec and returns nothing, but a failure on one entry stays in that entry.
 */
#include <windows.h>

#include <string_view>

#include "edi/platform/folder.h"
#include "edi/platform/long_path.h"

namespace edi::platform {

std::vector<std::filesystem::path> NamesIn(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<std::filesystem::path> names;
  std::wstring pattern = LongPath(folder.native());
  if (!pattern.ends_with(L'\\')) pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // Nothing matched: a drive's root, which lists no "." or "..", can be empty.
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) ec.assign(static_cast<int>(err), std::system_category());
    return names;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name);
  } while (::FindNextFileW(find, &found));
  // Read before FindClose, which may overwrite it.
  const DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) {
    ec.assign(static_cast<int>(err), std::system_category());
    names.clear();
  }
  return names;
}

std::vector<FolderEntry> EntriesIn(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<FolderEntry> entries;
  for (std::filesystem::path& name : NamesIn(folder, ec)) {
    FolderEntry& entry = entries.emplace_back(FolderEntry{std::move(name), {}, {}});
    // name was moved from above, so the path is built from entry.name.
    entry.status = std::filesystem::symlink_status(SystemPath(folder / entry.name), entry.ec);
  }
  return entries;
}

bool IsHidden(const std::filesystem::path& folder, const std::filesystem::path& name) {
  if (name.native().starts_with(L'.')) return true;
  // An entry whose attributes cannot be read is not hidden: its listing reports why.
  const DWORD attributes = ::GetFileAttributesW(LongPath((folder / name).native()).c_str());
  // Either bit is enough: a file marked only as system counts as hidden too.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

}  // namespace edi::platform
