#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "edi/platform/io.h"

namespace edi::platform {

// Writes to a ByteSink through a buffer that is passed on when full and on Flush. The
// first error sticks: every later call returns it and passes nothing on.
class BufferedWriter final : public ByteSink {
 public:
  static constexpr std::size_t kDefaultSize = 4096;
  // A caller may read, and rewrite unchanged, up to this many bytes past the room it
  // claimed, as vector loads and stores of four sixteen-byte blocks at a time do: the buffer
  // is followed by as many bytes, zero at first, that are never passed on.
  static constexpr std::size_t kPadding = 64;

  explicit BufferedWriter(ByteSink& sink, std::size_t size = kDefaultSize);

  // Hot-path writes: the error sticks, so a caller may read it once, from error() or Flush().
  void Put(std::string_view s) {
    if (s.size() <= capacity_ - used_) {
      std::memcpy(buf_.get() + used_, s.data(), s.size());
      used_ += s.size();
    } else {
      PutSlow(s);
    }
  }
  void PutByte(char c) {
    if (used_ == capacity_) return PutSlow({&c, 1});
    buf_[used_++] = c;
  }
  // Room for up to n bytes at the end of the buffer, counted as written, for a caller that
  // makes its bytes in place; a full buffer is passed on first, so that every hand-over but
  // the last is a full buffer, as with Put. After an error the bytes are dropped like any others.
  std::span<char> Claim(std::size_t n) {
    if (used_ == capacity_) MakeRoom();
    const std::size_t room = std::min(n, capacity_ - used_);
    char* p = buf_.get() + used_;
    used_ += room;
    return {p, room};
  }
  // Takes back the last n bytes claimed, which were not used after all.
  void Unclaim(std::size_t n) {
    assert(n <= used_ && "Unclaim gives back only bytes claimed since the buffer was passed on");
    used_ -= n;
  }
  // Free bytes left in the buffer before it must be passed on.
  std::size_t Room() const { return capacity_ - used_; }
  const Error& error() const { return error_; }

  Error Write(std::span<const char> data) override {
    Put({data.data(), data.size()});
    return error_;
  }

  // Passes every buffered byte on to the sink.
  Error Flush();

 private:
  void PutSlow(std::string_view data);
  void MakeRoom();

  ByteSink& sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  Error error_;
};

}  // namespace edi::platform
