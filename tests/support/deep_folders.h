#pragma once

#include <string>

namespace edi::testkit {

// Five nested folder names of 70 UTF-16 units each, some beyond ASCII, with / between them:
// below any folder, a path well past Windows' limit of 260 units.
inline std::string DeepFolders() {
  const std::string levels[] = {
      "données-" + std::string(62, 'a'), "請求-" + std::string(67, 'b'),     std::string(70, 'c'),
      "сверка-" + std::string(63, 'd'),  "Zoë Ünal-" + std::string(61, 'e'),
  };
  std::string chain;
  for (const std::string& level : levels) chain += (chain.empty() ? "" : "/") + level;
  return chain;
}

}  // namespace edi::testkit
