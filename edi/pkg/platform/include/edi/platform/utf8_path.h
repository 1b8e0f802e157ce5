#pragma once

#include <filesystem>
#include <string>

namespace edi::platform {

// Paths travel through the program as UTF-8 strings. A std::filesystem::path is wide on
// Windows, and its string() and its constructor from std::string go through the ANSI code
// page, which loses every name outside it; the char8_t forms convert as UTF-8 on every system
// (and on POSIX pass the bytes as they are, valid UTF-8 or not).

// The path that the UTF-8 string utf8 names.
inline std::filesystem::path PathOfUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whether path has a UTF-8 form: always on POSIX systems, where its bytes pass as they are;
// on Windows not when it holds an unpaired surrogate, which NTFS takes in a name.
inline bool HasUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& units = path.native();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    if (low || (high && (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF))) return false;
    if (high) ++i;
  }
#else
  (void)path;
#endif
  return true;
}

// The UTF-8 string of path, which must have one (HasUtf8).
inline std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The UTF-8 string of path to show in messages, for any path: Utf8OfPath, with U+FFFD for
// each unpaired surrogate.
std::string ShownUtf8OfPath(const std::filesystem::path& path);

}  // namespace edi::platform
