/*
 * Serves reads from a byte source through one fixed buffer, whose unread bytes lie between begin_
 * and end_. Peek, ReadUntil and Read take from that range and call Fill when it runs short. Once
 * eof_ or error_ is set the source is not read again, though bytes already buffered can still be
 * taken.
 */
#include "edi/platform/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace edi::platform {

BufferedReader::BufferedReader(ByteSource& source, std::size_t size)
    : source_(source), capacity_(std::max(size, kDefaultSize)), buf_(new char[capacity_]) {}

bool BufferedReader::Fill() {
  if (eof_ || !error_.ok()) return false;
  if (begin_ > 0) {
    // Moves the unread bytes, so a pointer into the buffer is stale after Fill; ReadUntil works
    // out start anew each round.
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) return false;
  const std::span<char> room{buf_.get() + end_, capacity_ - end_};
  ReadResult r = cancel_ == nullptr ? source_.Read(room) : source_.ReadUnlessCancelled(room, *cancel_);
  while (r.cancelled) {
    // A cancelled read only saw a request; it counts for this reader only if TryTake claims it.
    if (cancel_->TryTake()) {
      error_ = cancelled_;
      return false;
    }
    r = source_.ReadUnlessCancelled(room, *cancel_);  // someone else took it
  }
  end_ += r.bytes;
  if (r.end) eof_ = true;
  if (!r.error.ok()) error_ = r.error;
  return r.bytes > 0;
}

BufferedReader::PeekResult BufferedReader::Peek(std::size_t n) {
  while (end_ - begin_ < n && Fill()) {
  }
  const std::size_t have = std::min(n, end_ - begin_);
  return {{buf_.get() + begin_, have}, have < n ? error_ : Error()};
}

BufferedReader::UntilResult BufferedReader::ReadUntil(char delim, std::string& piece, std::size_t max) {
  piece.clear();
  int reads = 0;
  for (;;) {
    const char* start = buf_.get() + begin_;
    const std::size_t avail = end_ - begin_;
    if (const void* hit = std::memchr(start, delim, avail)) {
      const std::size_t n = static_cast<const char*>(hit) - start + 1;
      // The delimiter does not count towards max: with max 3, "abc" and its delimiter pass, "abcd"
      // does not. The bytes looked at here stay unread.
      if (piece.size() + n - 1 > max) return {Stop::kTooLong, {}};
      piece.append(start, n);
      begin_ += n;
      return {Stop::kDelimiter, {}};
    }
    if (piece.size() + avail > max) return {Stop::kTooLong, {}};
    piece.append(start, avail);
    begin_ = end_;
    if (++reads > 1 && cancel_ != nullptr && error_.ok() && cancel_->TryTake()) error_ = cancelled_;
    if (!Fill()) {
      if (!error_.ok()) return {Stop::kError, error_};
      return {Stop::kEnd, {}};
    }
  }
}

ByteSource::ReadResult BufferedReader::Read(std::span<char> buf) {
  if (begin_ == end_ && buf.size() > 0) Fill();
  const std::size_t n = std::min(buf.size(), end_ - begin_);
  std::memcpy(buf.data(), buf_.get() + begin_, n);
  begin_ += n;
  ReadResult r{n, eof_ && begin_ == end_, {}};
  // An error waits until no bytes are left to hand out.
  if (n == 0) r.error = error_;
  return r;
}

}  // namespace edi::platform
