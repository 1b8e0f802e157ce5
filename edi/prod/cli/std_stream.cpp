#include "edi/prod/cli/std_stream.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace edi::cli {

using platform::Error;

StdStream::StdStream(Which which, std::string name)
    : fd_(which == Which::kInput ? STDIN_FILENO : STDOUT_FILENO), name_(std::move(name)) {}

StdStream::ReadResult StdStream::Read(std::span<char> buf) {
  ssize_t n;
  while ((n = ::read(fd_, buf.data(), buf.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) return {0, false, Error::FromSystem("read", name_, errno)};
  return {static_cast<std::size_t>(n), n == 0, {}};
}

Error StdStream::Write(std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno != EINTR) return Error::FromSystem("write", name_, errno);
    if (n > 0) data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace edi::cli
