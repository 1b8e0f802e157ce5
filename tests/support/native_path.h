#pragma once

#include <string>

namespace edi::testkit {

// A path in the clean form this platform gives: Windows writes it with backslashes.
inline std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

}  // namespace edi::testkit
