#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "edi/platform/io.h"

namespace edi::testkit {

// A source over bytes in memory. It hands out at most chunk bytes per read, and fails with
// error once failAt bytes have been handed out (never, by default).
class MemorySource final : public platform::ByteSource {
 public:
  explicit MemorySource(std::string_view data, std::size_t chunk = 1 << 20, std::size_t failAt = std::string_view::npos,
                        platform::Error error = platform::Error::Make("read test: failed"))
      : data_(data), chunk_(chunk), failAt_(failAt), error_(std::move(error)) {}

  ReadResult Read(std::span<char> buf) override {
    const std::size_t limit = std::min(data_.size(), failAt_);
    if (pos_ >= limit) return pos_ < data_.size() ? ReadResult{0, false, error_} : ReadResult{0, true, {}};
    const std::size_t n = std::min({buf.size(), chunk_, limit - pos_});
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return {n, false, {}};
  }

  // Bytes handed out so far.
  std::size_t offered() const { return pos_; }

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::size_t failAt_;
  platform::Error error_;
  std::size_t pos_ = 0;
};

// A sink into a string. It takes budget bytes and then fails with error, like a full disk.
class StringSink final : public platform::ByteSink {
 public:
  explicit StringSink(std::size_t budget = std::string::npos,
                      platform::Error error = platform::Error::Make("write test: no space left"))
      : budget_(budget), error_(std::move(error)) {}

  platform::Error Write(std::span<const char> data) override {
    ++writes_;
    const std::size_t room = budget_ - std::min(budget_, out_.size());
    out_.append(data.data(), std::min(room, data.size()));
    return data.size() > room ? error_ : platform::Error();
  }

  const std::string& str() const { return out_; }
  int writes() const { return writes_; }

 private:
  std::size_t budget_;
  platform::Error error_;
  std::string out_;
  int writes_ = 0;
};

}  // namespace edi::testkit
