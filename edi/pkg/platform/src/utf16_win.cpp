/*
 * Converts text between UTF-8 and UTF-16, calling the system twice each way: first for the size,
 * then to fill a string of that size.
 */
#include "utf16.h"

#include <windows.h>

namespace edi::platform {

bool ToUtf16(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  // The system call fails on a length of 0, which would make empty text look invalid.
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return true;
}

std::string ToUtf8(std::wstring_view wide) {
  std::string utf8;
  if (wide.empty()) return utf8;
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  // A failed size call gives an empty string.
  utf8.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace edi::platform
