// pass_once BYTES [SHAPE [RULES]]: generates an interchange of at least BYTES bytes in memory,
// laid out as SHAPE says, and runs the pass over it once under RULES, for counting its
// instructions under callgrind, through the buffers Write uses. Prints the input size. SHAPE:
// plain (a line break after every terminator, the default), crlf (CR LF instead), indented (two
// spaces before every segment after the header) or every-other (a tab before every other one).
// RULES: as-specified (the default), counted (the same, counting what stayed), safe-harbor,
// keyed (the default rules under a key) or keyed-dates (the same, moving dates).
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "claimgen/claimgen.h"
#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/pass.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/buffered_writer.h"
#include "null_sink.h"
#include "support/memory_io.h"

namespace {

// text with indent before every line after the first, or before every other one.
std::string Indented(const std::string& text, std::string_view indent, bool everyOther) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t line = 0;
  for (std::size_t at = 0, next; at < text.size(); at = next, ++line) {
    next = text.find('\n', at);
    next = next == std::string::npos ? text.size() : next + 1;
    if (line > 0 && (!everyOther || line % 2 == 1)) out.append(indent);
    out.append(text, at, next - at);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t bytes = 0;
  const std::string_view arg = argc >= 2 ? argv[1] : "";
  const std::string_view shape = argc >= 3 ? argv[2] : "plain";
  const std::string_view rules = argc >= 4 ? argv[3] : "as-specified";
  const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), bytes);
  const bool known = (shape == "plain" || shape == "crlf" || shape == "indented" || shape == "every-other") &&
                     (rules == "as-specified" || rules == "counted" || rules == "safe-harbor" || rules == "keyed" ||
                      rules == "keyed-dates");
  if (argc > 4 || arg.empty() || ec != std::errc() || end != arg.data() + arg.size() || !known) {
    std::fprintf(stderr,
                 "usage: pass_once BYTES [plain|crlf|indented|every-other "
                 "[as-specified|counted|safe-harbor|keyed|keyed-dates]]\n");
    return 2;
  }
  // A fixed key: a measurement needs no secret.
  static const edi::deidentify::Key kKey(std::array<unsigned char, edi::deidentify::kKeyBytes>{1, 2, 3});
  edi::deidentify::Options opt{
      .profile = rules == "safe-harbor" ? edi::deidentify::Profile::SafeHarbor : edi::deidentify::Profile::AsSpecified,
      .CountKept = rules == "counted"};
  if (rules.starts_with("keyed")) opt.key = &kKey;
  opt.ShiftDates = rules == "keyed-dates";
  std::string text = edi::claimgen::GenerateString({.bytes = bytes, .lineBreak = shape == "crlf" ? "\r\n" : "\n"});
  if (shape == "indented") text = Indented(text, "  ", false);
  if (shape == "every-other") text = Indented(text, "\t", true);
  // Through buffers of the size Write gives the pass, so that it runs as it does on files.
  edi::testkit::MemorySource source(text);
  edi::bench::NullSink sink;
  edi::platform::BufferedReader reader(source, edi::deidentify::kFileBufferBytes);
  edi::platform::BufferedWriter writer(sink, edi::deidentify::kFileBufferBytes);
  const edi::deidentify::PassResult r = edi::deidentify::deidentify(reader, writer, opt, nullptr);
  if (!r.err.ok()) {
    std::fprintf(stderr, "pass_once: %s\n", r.err.message().c_str());
    return 1;
  }
  std::printf("bytes %zu segments %lld written %llu\n", text.size(), static_cast<long long>(r.count),
              static_cast<unsigned long long>(sink.bytes()));
  return 0;
}
