#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace edi::testkit {

// The pieces of s between the bytes by, with no escape rule: the tests that compare a copy with
// its input piece by piece need no more than that.
inline std::vector<std::string_view> SplitAt(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = std::min(s.find(by, at), s.size());
    parts.push_back(s.substr(at, end - at));
    if (end == s.size()) return parts;
    at = end + 1;
  }
}

}  // namespace edi::testkit
