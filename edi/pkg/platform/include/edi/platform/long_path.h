#pragma once

#include <filesystem>
#include <string>

namespace edi::platform {

#ifdef _WIN32
// The form of path that every wide file call takes whatever its length: made full and normal
// as Windows itself would (GetFullPathNameW: the current folder for a relative path, \ for /,
// "." and ".." resolved), then marked \\?\ (\\?\UNC\ for \\server\share) so that the 260-unit
// limit no longer applies. A path already marked \\?\ or naming a device (\\.\pipe\x) and a
// path the system cannot make full come back as they are, for the call to judge; a device
// name such as NUL comes back in the system's own form, \\.\NUL.
std::wstring LongPath(const std::wstring& path);
#endif

// The path the system's calls should be given for path: LongPath on Windows, path elsewhere.
// Only for the calls: messages show the user's own path.
inline std::filesystem::path SystemPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return LongPath(path.native());
#else
  return path;
#endif
}

}  // namespace edi::platform
