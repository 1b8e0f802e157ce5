// pass_once BYTES [RULES]: generates an interchange of at least BYTES bytes in memory and runs
// the pass over it once, for counting its instructions under callgrind. RULES is
// as-specified (the default), counted (the same, counting what stayed), safe-harbor, keyed
// (the default rules under a key) or keyed-dates (the same, moving dates).
// Prints the input size.
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/null_sink.h"
#include "edi/pkg/deidentify/pass.h"
#include "tests/support/memory_io.h"
#include "tools/claimgen/claimgen.h"

int main(int argc, char** argv) {
  std::uint64_t bytes = 0;
  const std::string_view arg = argc == 2 || argc == 3 ? argv[1] : "";
  const std::string_view rules = argc == 3 ? argv[2] : "as-specified";
  const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), bytes);
  if (arg.empty() || ec != std::errc() || end != arg.data() + arg.size() ||
      (rules != "as-specified" && rules != "counted" && rules != "safe-harbor" && rules != "keyed" &&
       rules != "keyed-dates")) {
    std::fprintf(stderr, "usage: pass_once BYTES [as-specified|counted|safe-harbor|keyed|keyed-dates]\n");
    return 2;
  }
  // A fixed key: a measurement needs no secret.
  static const edi::deidentify::Key key(std::array<unsigned char, edi::deidentify::kKeyBytes>{1, 2, 3});
  edi::deidentify::Options opt{
      .profile = rules == "safe-harbor" ? edi::deidentify::Profile::SafeHarbor : edi::deidentify::Profile::AsSpecified,
      .CountKept = rules == "counted"};
  if (rules.starts_with("keyed")) opt.key = &key;
  opt.ShiftDates = rules == "keyed-dates";
  const std::string text = edi::claimgen::GenerateString({.bytes = bytes});
  edi::testkit::MemorySource source(text);
  edi::bench::NullSink sink;
  const edi::deidentify::PassResult r = edi::deidentify::deidentify(source, sink, opt, nullptr);
  if (!r.err.ok()) {
    std::fprintf(stderr, "pass_once: %s\n", r.err.message().c_str());
    return 1;
  }
  std::printf("bytes %zu segments %lld written %llu\n", text.size(), static_cast<long long>(r.count),
              static_cast<unsigned long long>(sink.bytes()));
  return 0;
}
