#pragma once

#include <string>

#include "edi/pkg/platform/io.h"

namespace edi::platform {

// A file opened for reading or created for writing; closed when destroyed. Errors read
// "open PATH: …", "read PATH: …" and "write PATH: …" with the system's description.
class File final : public ByteSource, public ByteSink {
 public:
  // Opens an existing file for reading only. A folder fails as "Is a directory".
  static Error Open(const std::string& path, File& file);
  // Creates a file for reading and writing, cutting an existing one to zero length.
  static Error Create(const std::string& path, File& file);

  File() = default;
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  ReadResult Read(std::span<char> buf) override;
  Error Write(std::span<const char> data) override;
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace edi::platform
