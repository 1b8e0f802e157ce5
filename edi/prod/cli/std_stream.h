#pragma once

#include <string>

#include "edi/pkg/platform/io.h"

namespace edi::cli {

// Standard input or output as a byte stream: bytes pass as they are, with no text mode and no
// buffering of its own. Errors read "read NAME: …" and "write NAME: …", with the system's
// description; a reader that went away is a write error too.
class StdStream final : public platform::ByteSource, public platform::ByteSink {
 public:
  enum class Which { kInput, kOutput };
  StdStream(Which which, std::string name);

  ReadResult Read(std::span<char> buf) override;
  platform::Error Write(std::span<const char> data) override;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
  std::string name_;
};

}  // namespace edi::cli
