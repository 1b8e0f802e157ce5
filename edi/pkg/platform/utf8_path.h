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

// The UTF-8 string of path.
inline std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace edi::platform
