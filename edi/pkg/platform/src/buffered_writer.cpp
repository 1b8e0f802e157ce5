#include "edi/platform/buffered_writer.h"

#include <algorithm>
#include <cstring>

namespace edi::platform {

// Only the padding is zeroed: the room before it holds whatever was written there last, as
// it does after every hand-over, and zeroing all 64 KiB of a file's buffer swept the whole
// first-level cache for each small file.
BufferedWriter::BufferedWriter(ByteSink& sink, std::size_t size)
    : sink_(sink), capacity_(std::max(size, kDefaultSize)), buf_(new char[capacity_ + kPadding]) {
  std::memset(buf_.get() + capacity_, 0, kPadding);
}

Error BufferedWriter::Flush() {
  if (!error_.ok() || used_ == 0) return error_;
  error_ = sink_.Write({buf_.get(), used_});
  used_ = 0;
  return error_;
}

// With 4090 of 4096 bytes used, 10 new bytes go as 6, a flush, then 4.
void BufferedWriter::PutSlow(std::string_view data) {
  while (error_.ok() && !data.empty()) {
    const std::size_t n = std::min(data.size(), capacity_ - used_);
    std::memcpy(buf_.get() + used_, data.data(), n);
    used_ += n;
    data.remove_prefix(n);
    if (used_ == capacity_) (void)Flush();
  }
}

void BufferedWriter::MakeRoom() {
  (void)Flush();
  used_ = 0;  // after an error nothing more reaches the sink, so the bytes may go
}

}  // namespace edi::platform
