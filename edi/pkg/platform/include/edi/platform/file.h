#pragma once

#include <cstdint>
#include <string>

#include "edi/platform/io.h"

namespace edi::platform {

// A regular file opened for reading or newly created for writing; closed when destroyed.
// Paths are UTF-8 (on Windows, converted at the call). Errors read "open PATH: …",
// "read PATH: …" and "write PATH: …" with the system's description.
class File final : public ByteSource, public ByteSink {
 public:
  // Opens an existing regular file for reading only. It never waits: a folder, a named
  // pipe, a device or a socket fails at once.
  static Error Open(const std::string& path, File& file);

  struct CreateResult {
    Error error;
    bool nameTaken = false;  // a file, folder or link already stands at the path
  };
  // Creates a new file for writing whose permission bits are at most permissions (the
  // umask still applies; on Windows the file takes its folder's access rules instead).
  // Whatever already stands at path, a link included, is never opened, followed or cut:
  // that fails with nameTaken set.
  static CreateResult CreateNew(const std::string& path, std::uint32_t permissions, File& file);

  File() = default;
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The open file's permission bits, as CreateNew takes them; 0666 on Windows, which keeps none.
  std::uint32_t Permissions() const { return permissions_; }
  // The size of a file Open opened, as it was then; 0 for a created file.
  std::uint64_t Size() const { return size_; }

  ReadResult Read(std::span<char> buf) override;
  Error Write(std::span<const char> data) override;
  void Close();

 private:
  friend class OutputFolder;  // which creates files where its folder is

  // CreateNew with the file's attributes on Windows (FILE_ATTRIBUTE_...), and on POSIX at
  // name in the folder open as the descriptor folder (or AT_FDCWD), path naming it for errors.
#ifdef _WIN32
  static CreateResult CreateNewWith(const std::string& path, unsigned long attributes, File& file);
#else
  static CreateResult CreateNewAt(int folder, const char* name, const std::string& path, std::uint32_t permissions,
                                  File& file);
#endif

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint32_t permissions_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;  // on POSIX, the bytes read so far
  std::string path_;
};

}  // namespace edi::platform
