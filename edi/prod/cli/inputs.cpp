#include "edi/prod/cli/inputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "edi/pkg/platform/folder.h"
#include "edi/pkg/platform/long_path.h"
#include "edi/pkg/platform/utf8_path.h"

namespace edi::cli {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::PathOfUtf8;
using platform::SystemPath;
using platform::Utf8OfPath;

// By the code's own category: on Windows the library reports some errors in the system's codes.
Error FromCode(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return Error::OfFile(op, Utf8OfPath(path), ec.message());
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(SystemPath(path), ec);
  return ec ? 0 : size;
}

// Makes folder and those above it that are missing; nothing for an empty path.
Error MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(SystemPath(folder), ec);
  return ec ? FromCode("mkdir", folder, ec) : Error();
}

// Adds the regular files below folder; their copies go to outFolder, when it is not empty.
// The system is given SystemPath forms; the paths listed keep the user's form of folder.
void ListFolder(const fs::path& folder, const fs::path& outFolder, std::vector<Input>& inputs) {
  std::error_code ec;
  std::vector<fs::path> names = platform::NamesIn(folder, ec);
  if (ec) {
    inputs.push_back({Utf8OfPath(folder), {}, 0, FromCode("open", folder, ec)});
    return;
  }
  std::erase_if(names, [](const fs::path& name) { return name.native().starts_with('.'); });
  std::sort(names.begin(), names.end());

  std::optional<Error> outFolderMade;  // made for the first file, so no empty folders appear
  for (const fs::path& name : names) {
    const fs::path path = folder / name;
    const fs::file_status status = fs::symlink_status(SystemPath(path), ec);
    if (ec) {
      inputs.push_back({Utf8OfPath(path), {}, 0, FromCode("stat", path, ec)});
    } else if (fs::is_directory(status)) {
      ListFolder(path, outFolder.empty() ? fs::path() : outFolder / name, inputs);
    } else if (fs::is_regular_file(status)) {
      if (!outFolderMade) outFolderMade = MakeFolder(outFolder);
      inputs.push_back({Utf8OfPath(path), Utf8OfPath(outFolder), SizeOf(path), *outFolderMade});
    }
  }
}

}  // namespace

std::vector<Input> ListInputs(const std::vector<std::string>& paths, bool recursive, const std::string& outDir) {
  std::vector<Input> inputs;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(SystemPath(PathOfUtf8(path)), ec)) {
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
