/*
 * Lists a folder's entries as bare file names and takes a leading dot as the mark of a hidden one.
 */
#include "edi/platform/folder.h"

namespace edi::platform {

std::vector<std::filesystem::path> NamesIn(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<std::filesystem::path> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  // A listing that breaks off midway gives no names rather than some.
  if (ec) names.clear();
  return names;
}

bool IsHidden(const std::filesystem::path&, const std::filesystem::path& name) {
  return name.native().starts_with('.');
}

}  // namespace edi::platform
