// A slow disk for the program under test, put before the C library with LD_PRELOAD: every read
// of a regular file takes at most 16 KiB and 10 ms, so that a file of a few megabytes takes
// seconds, as a long one on slow storage does, whatever the machine.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

extern "C" ssize_t read(int fd, void* buf, std::size_t count) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ::usleep(10'000);
    count = std::min<std::size_t>(count, 16 * 1024);
  }
  return next(fd, buf, count);
}
