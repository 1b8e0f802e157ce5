#pragma once

#include "edi/pkg/platform/io.h"

namespace edi::cli {

// Standard input or output as a byte stream: bytes pass as they are, with no text mode and no
// buffering of its own. Errors read "read -: …" and "write -: …", with the system's description.
class StdStream final : public platform::ByteSource, public platform::ByteSink {
 public:
  explicit StdStream(int fd) : fd_(fd) {}

  ReadResult Read(std::span<char> buf) override;
  platform::Error Write(std::span<const char> data) override;

 private:
  int fd_;
};

}  // namespace edi::cli
