#pragma once

#include "edi/pkg/platform/io.h"

namespace edi::cli {

// Standard input or output as a byte stream: bytes pass as they are, with no text mode and no
// buffering of its own. Errors read "read -: …" and "write -: …", with the system's
// description; a reader that went away is a write error too.
class StdStream final : public platform::ByteSource, public platform::ByteSink {
 public:
  enum class Which { kInput, kOutput };
  explicit StdStream(Which which);

  ReadResult Read(std::span<char> buf) override;
  platform::Error Write(std::span<const char> data) override;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

}  // namespace edi::cli
