#pragma once

#include <cstdint>
#include <span>

#include "edi/platform/io.h"

namespace edi::bench {

// A sink that keeps nothing but the count, so a measurement holds the work and not the storage.
class NullSink final : public platform::ByteSink {
 public:
  platform::Error Write(std::span<const char> data) override {
    bytes_ += data.size();
    return {};
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
};

}  // namespace edi::bench
