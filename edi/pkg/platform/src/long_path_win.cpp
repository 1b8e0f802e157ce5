#include "edi/platform/long_path.h"

#include <windows.h>

namespace edi::platform {

// Every path is marked, not only those past the limit: the limit differs between calls (260
// units for a file, 248 for a new folder), and one route for every length is the route every
// run takes. The marked form skips Windows' own clean-up of the name, so GetFullPathNameW does
// that clean-up first and the name reached is the one an unmarked call would reach.
std::wstring LongPath(const std::wstring& path) {
  if (path.empty() || path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)")) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return path;
  full.resize(n);
  // A device name such as NUL or CON comes back as \\.\NUL: already the system's own form.
  if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace edi::platform
