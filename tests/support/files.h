#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "edi/platform/folder.h"
#include "edi/platform/long_path.h"

namespace edi::testkit {

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes to path, replacing what was there; false when that fails.
inline bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// Removes path and everything below it, at any depth; links are removed, never followed. Not
// std::filesystem::remove_all: on Windows it cannot list a folder past 260 units.
inline void RemoveTree(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(platform::SystemPath(path), ec))) {
    for (const std::filesystem::path& name : platform::NamesIn(path, ec)) RemoveTree(path / name);
  }
  std::filesystem::remove(platform::SystemPath(path), ec);
}

}  // namespace edi::testkit
