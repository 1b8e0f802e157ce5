#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "edi/platform/io.h"

namespace edi::platform {

// Reads a ByteSource through a buffer: peeks without consuming and reads up to a
// delimiter across refills. The first error of the source sticks.
class BufferedReader final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultSize = 4096;

  explicit BufferedReader(ByteSource& source, std::size_t size = kDefaultSize);

  // The next n bytes without consuming them; fewer (with the end flagged or the source's
  // error) when the source cannot give n, or when n exceeds the buffer.
  struct PeekResult {
    std::span<const char> bytes;
    Error error;
  };
  PeekResult Peek(std::size_t n);

  // How a ReadUntil ended.
  enum class Stop { kDelimiter, kEnd, kError, kTooLong };
  struct UntilResult {
    Stop stop = Stop::kEnd;
    Error error;  // set when stop is kError
  };
  // Replaces piece with the bytes up to and including the next delim, or up to the end of
  // the source. On an error piece holds what was read before it. When more than max bytes
  // come before the delimiter, it stops with kTooLong without reading further, so an input
  // that never brings its delimiter costs no more than max bytes of memory.
  UntilResult ReadUntil(char delim, std::string& piece, std::size_t max);

  // A request on channel ends the reading with cancelled, as the source's own error would,
  // and it sticks: a request waiting before any read of the source after the first that one
  // ReadUntil needs, so that a piece that arrives slowly is given up between its reads, and
  // a request put while the source waits for bytes (ReadUnlessCancelled), so that a source
  // that stalls is given up at once. The request is taken. A null channel asks nothing.
  void SetCancel(CancelChannel* channel, Error cancelled) {
    cancel_ = channel;
    cancelled_ = std::move(cancelled);
  }
  // Whether the reading ended for a request from the channel of SetCancel.
  bool Cancelled() const { return cancel_ != nullptr && error_.Is(cancelled_); }

  // The same piece without a copy when its delimiter already stands in the buffer within max
  // bytes: a view that holds until the next call on the reader. Empty, with nothing taken,
  // when it does not; ReadUntil then reads the piece.
  std::string_view TakeBuffered(char delim, std::size_t max) {
    const char* start = buf_.get() + begin_;
    const void* hit = std::memchr(start, delim, end_ - begin_);
    if (hit == nullptr) return {};
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(hit) - start) + 1;
    if (n - 1 > max) return {};
    begin_ += n;
    return {start, n};
  }

  // The bytes in the buffer that are not consumed yet, for a caller that reads them where
  // they stand: a view that holds until the next call on the reader. Skip consumes n of them.
  std::string_view Buffered() const { return {buf_.get() + begin_, end_ - begin_}; }
  void Skip(std::size_t n) {
    assert(n <= end_ - begin_ && "Skip takes only bytes that Buffered shows");
    begin_ += n;
  }

  ReadResult Read(std::span<char> buf) override;

 private:
  // Moves the buffered bytes to the front and reads more behind them; false when the
  // source gave nothing (end or error).
  bool Fill();

  ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  Error error_;
  CancelChannel* cancel_ = nullptr;
  Error cancelled_;
};

}  // namespace edi::platform
