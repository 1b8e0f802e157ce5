#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edi/platform/error.h"
#include "edi/platform/file.h"

namespace edi::platform {

// The folder that new files are made in and then named in, never over a file that is there.
// Its calls take whole paths, the folder's own followed by a name, as the names of copies are built.
class OutputFolder {
 public:
  // Each path's own folder, reached through its path.
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The folder below base, as named, reached through the parts of below ('/' between them):
  // each is made when missing, and none is ever entered through a link, so that a link planted
  // there cannot send the files elsewhere. A part that is a symbolic link (on Windows also a
  // junction or any other reparse point), or no folder, fails. The folders are held until
  // this goes: on POSIX names are made relative to the last one, on Windows none of them can
  // be moved or replaced meanwhile. An empty below is base itself, reached by the paths.
  // On POSIX a thread keeps the last folder it entered open for the next Open of the same
  // base and below, unless it was removed meanwhile: a run of small files into a few folders
  // would otherwise walk to its folder again for every copy.
  Error Open(const std::string& base, const std::string& below);

  // Creates a file without a name in the folder of path, for a copy that is to be named path
  // once whole (Link): until then no name in the folder leads to it, and the system removes
  // it with its last descriptor, a crash included. Nothing where the system or the file
  // system has no such files (Windows, NFS, a kernel before them): the copy takes a hidden
  // name then (CreateHidden).
  std::optional<File::CreateResult> CreateUnnamed(const std::string& path, std::uint32_t permissions, File& file) const;
  // Gives the open file that CreateUnnamed made the name path; when something stands at path,
  // nothing changes and nameTaken is set.
  File::CreateResult Link(const File& file, const std::string& path) const;

  // Creates the file at path exclusively, as File::CreateNew does, and on Windows with the
  // Hidden attribute (elsewhere a leading dot in its name hides it).
  File::CreateResult CreateHidden(const std::string& path, std::uint32_t permissions, File& file) const;
  // Gives the closed file at from the name to, which loses the Hidden attribute on Windows;
  // when something stands at to, nothing changes and nameTaken is set.
  File::CreateResult Rename(const std::string& from, const std::string& to) const;
  // Removes the file at path; a failure has nowhere to be reported.
  void Remove(const std::string& path) const;

 private:
#ifdef _WIN32
  std::vector<void*> held_;  // the folders of below, each open without leave to delete it
#else
  // The path a call on folder_ is given: the name alone when folder_ is open.
  const char* At(const std::string& path) const;
  std::shared_ptr<const int> held_;  // the descriptor of the folder Open entered, shared with the thread's last
  int folder_ = -100;                // AT_FDCWD until Open has entered a folder
#endif
};

}  // namespace edi::platform
