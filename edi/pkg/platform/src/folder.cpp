#include "edi/platform/folder.h"

namespace edi::platform {

std::vector<std::filesystem::path> NamesIn(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<std::filesystem::path> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  if (ec) names.clear();
  return names;
}

std::vector<FolderEntry> EntriesIn(const std::filesystem::path& folder, std::error_code& ec) {
  namespace fs = std::filesystem;
  std::vector<FolderEntry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    FolderEntry& entry = entries.emplace_back(FolderEntry{it->path().filename(), {}, {}});
    // Each asks the system only when the listing gave no type; what is no link is its own
    // status. Only these three types matter to a listing of inputs.
    fs::file_type type = fs::file_type::unknown;
    if (it->is_symlink(entry.ec)) {
      type = fs::file_type::symlink;
    } else if (!entry.ec && it->is_directory(entry.ec)) {
      type = fs::file_type::directory;
    } else if (!entry.ec && it->is_regular_file(entry.ec)) {
      type = fs::file_type::regular;
    }
    entry.status = fs::file_status(entry.ec ? fs::file_type::none : type);
  }
  if (ec) entries.clear();
  return entries;
}

bool IsHidden(const std::filesystem::path&, const std::filesystem::path& name) {
  return name.native().starts_with('.');
}

}  // namespace edi::platform
