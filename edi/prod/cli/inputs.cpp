#include "edi/prod/cli/inputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "edi/pkg/platform/utf8_path.h"

namespace edi::cli {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::PathOfUtf8;
using platform::Utf8OfPath;

// By the code's own category: on Windows the library reports some errors in the system's codes.
Error FromCode(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return Error::OfFile(op, Utf8OfPath(path), ec.message());
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Makes folder and those above it that are missing; nothing for an empty path.
Error MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  return ec ? FromCode("mkdir", folder, ec) : Error();
}

// Adds the regular files below folder; their copies go to outFolder, when it is not empty.
void ListFolder(const fs::path& folder, const fs::path& outFolder, std::vector<Input>& inputs) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().native().starts_with('.')) entries.push_back(*it);
  }
  if (ec) {
    inputs.push_back({Utf8OfPath(folder), {}, 0, FromCode("open", folder, ec)});
    return;
  }
  std::sort(entries.begin(), entries.end());

  std::optional<Error> outFolderMade;  // made for the first file, so no empty folders appear
  for (const fs::directory_entry& entry : entries) {
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) {
      inputs.push_back({Utf8OfPath(entry.path()), {}, 0, FromCode("stat", entry.path(), ec)});
    } else if (fs::is_directory(status)) {
      ListFolder(entry.path(), outFolder.empty() ? fs::path() : outFolder / entry.path().filename(), inputs);
    } else if (fs::is_regular_file(status)) {
      if (!outFolderMade) outFolderMade = MakeFolder(outFolder);
      inputs.push_back({Utf8OfPath(entry.path()), Utf8OfPath(outFolder), SizeOf(entry.path()), *outFolderMade});
    }
  }
}

}  // namespace

std::vector<Input> ListInputs(const std::vector<std::string>& paths, bool recursive, const std::string& outDir) {
  std::vector<Input> inputs;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(PathOfUtf8(path), ec)) {
      inputs.push_back({path, outDir, SizeOf(PathOfUtf8(path)), {}});
    } else if (recursive) {
      ListFolder(PathOfUtf8(path), PathOfUtf8(outDir), inputs);
    } else {
      inputs.push_back({path, {}, 0, Error::Make("is a folder; -r takes the files in it")});
    }
  }
  return inputs;
}

}  // namespace edi::cli
