// write_once FILE: de-identifies FILE once with Write and prints the output path, the
// segment count and the error, separated by tabs. Exits 1 when Write fails.
#include <cstdio>

#include "edi/deidentify/deidentify.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_once FILE\n");
    return 2;
  }
  const edi::deidentify::WriteResult r = edi::deidentify::Write(argv[1], {}, nullptr);
  std::printf("%s\t%lld\t%s\n", r.fileOut.c_str(), static_cast<long long>(r.count), r.err.message().c_str());
  return r.err.ok() ? 0 : 1;
}
