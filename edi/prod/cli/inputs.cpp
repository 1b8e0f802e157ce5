#include "inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "edi/platform/folder.h"
#include "edi/platform/long_path.h"
#include "edi/platform/utf8_path.h"

namespace edi::cli {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::PathOfUtf8;
using platform::ShownUtf8OfPath;
using platform::SystemPath;
using platform::Utf8OfPath;

const Error kNoUtf8Name = Error::Make("a name that is not valid UTF-16 (an unpaired surrogate) is left out");

// By the code's own category: on Windows the library reports some errors in the system's codes.
Error FromCode(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return Error::OfFile(op, ShownUtf8OfPath(path), ec.message());
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(SystemPath(path), ec);
  return ec ? 0 : size;
}

// An entry of a folder being listed, with its name as it sorts: a folder's with a / after
// it, so that walking folder by folder gives the files in the byte order of their whole paths,
// as a sort of them would (the entries of "a" then come after those of "a-b", since '-' comes
// before '/').
struct Entry {
  platform::FolderEntry listed;
  fs::path::string_type key;
};

// Adds the regular files below folder; their copies go to outDir, when it is not empty, into
// its folders below (UTF-8, '/' between them). The system is given SystemPath forms; the
// paths listed keep the user's form of folder. Each file's size is read only when sizes.
void ListFolder(const fs::path& folder, const std::string& outDir, const std::string& below, bool sizes,
                std::vector<Input>& inputs) {
  std::error_code ec;
  std::vector<platform::FolderEntry> listed = platform::EntriesIn(folder, ec);
  if (ec) {
    inputs.push_back({ShownUtf8OfPath(folder), {}, {}, 0, FromCode("open", folder, ec)});
    return;
  }
  std::vector<Entry> entries;
  for (platform::FolderEntry& one : listed) {
    if (platform::IsHidden(folder, one.name)) continue;
    Entry& entry = entries.emplace_back(Entry{std::move(one), {}});
    entry.key = entry.listed.name.native();
    if (!entry.listed.ec && fs::is_directory(entry.listed.status)) entry.key.push_back('/');
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

  for (const Entry& sorted : entries) {
    const platform::FolderEntry& entry = sorted.listed;
    const fs::path path = folder / entry.name;
    const bool taken = fs::is_directory(entry.status) || fs::is_regular_file(entry.status);
    if (entry.ec) {
      inputs.push_back({ShownUtf8OfPath(path), {}, {}, 0, FromCode("stat", path, entry.ec)});
    } else if (taken && !platform::HasUtf8(entry.name)) {
      // Paths travel as UTF-8, which cannot name it: reported, so that the run goes on without it.
      inputs.push_back({ShownUtf8OfPath(path), {}, {}, 0, kNoUtf8Name});
    } else if (fs::is_directory(entry.status)) {
      const std::string name = Utf8OfPath(entry.name);
      ListFolder(path, outDir,
                 outDir.empty()  ? std::string()
                 : below.empty() ? name
                                 : below + "/" + name,
                 sizes, inputs);
    } else if (fs::is_regular_file(entry.status)) {
      // The copy's folder is made with the copy, so a run that writes nothing leaves no empty folders.
      inputs.push_back({Utf8OfPath(path), outDir, below, sizes ? SizeOf(path) : 0, {}});
    }
  }
}

}  // namespace

std::vector<Input> ListInputs(const std::vector<std::string>& paths, bool recursive, const std::string& outDir,
                              bool sizes) {
  std::vector<Input> inputs;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(SystemPath(PathOfUtf8(path)), ec)) {
      inputs.push_back({path, outDir, {}, sizes ? SizeOf(PathOfUtf8(path)) : 0, {}});
    } else if (recursive) {
      ListFolder(PathOfUtf8(path), outDir, {}, sizes, inputs);
    } else {
      inputs.push_back({path, {}, {}, 0, Error::Make("is a folder; -r takes the files in it")});
    }
  }
  return inputs;
}

}  // namespace edi::cli
