#pragma once

#include <string>
#include <string_view>

#include "edi/platform/io.h"

namespace edi::platform {

// Standard input, output or error as a byte stream: bytes pass as they are, with no text mode
// and no buffering of its own. Errors read "read NAME: …" and "write NAME: …", with the
// system's description; a reader that went away is a write error too.
class StdStream final : public ByteSource, public ByteSink {
 public:
  enum class Which { kInput, kOutput, kError };
  StdStream(Which which, std::string name);

  ReadResult Read(std::span<char> buf) override;
  ReadResult ReadUnlessCancelled(std::span<char> buf, CancelChannel& cancel) override;
  Error Write(std::span<const char> data) override;
  // Writes UTF-8 text for a person to read: as Write does, but to a Windows console as UTF-16,
  // which it shows whatever its code page.
  Error WriteText(std::string_view text);

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
  std::string name_;
};

// Writes line and a line break to standard error as text; a failure has nowhere to be reported.
inline void PrintError(std::string_view line) {
  (void)StdStream(StdStream::Which::kError, "standard error").WriteText(std::string(line) + "\n");
}

}  // namespace edi::platform
