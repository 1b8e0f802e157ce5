#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "edi/platform/cancel_channel.h"
#include "edi/platform/error.h"

namespace edi::platform {

// A byte stream read in sequence.
class ByteSource {
 public:
  struct ReadResult {
    std::size_t bytes = 0;   // bytes placed at the front of the buffer
    bool end = false;        // the source has no more bytes
    Error error;             // the source failed; bytes may still hold what came before
    bool cancelled = false;  // ReadUnlessCancelled gave up its wait for a request: no bytes, no end
  };
  virtual ~ByteSource() = default;
  // Reads at most buf.size() bytes; returns 0 bytes only at the end or on an error.
  virtual ReadResult Read(std::span<char> buf) = 0;
  // Reads as Read does, but a source that can wait for its bytes (a pipe, a terminal) waits
  // for a request on cancel at the same time: once one waits there, it returns at once with
  // cancelled set, and leaves the request for the caller to take. A source that never waits
  // (a file) reads as Read.
  virtual ReadResult ReadUnlessCancelled(std::span<char> buf, CancelChannel& /*cancel*/) { return Read(buf); }
};

// The description of a write that the system reports done with no byte written and no error:
// repeating it could go on for ever, so it ends the writing.
inline constexpr std::string_view kNothingWritten = "the system wrote nothing and gave no error";

// A byte stream written in sequence.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte of data or returns the error that stopped it.
  virtual Error Write(std::span<const char> data) = 0;
};

}  // namespace edi::platform
