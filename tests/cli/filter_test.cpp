// "-": the pass from standard input to standard output.
#include "cli_fixture.h"
#include "support/interchange.h"

namespace edi::testkit {
namespace {

using namespace std::string_literals;

TEST_F(CliTest, FilterCopiesStandardInputToStandardOutput) {
  claimgen::Options big;
  big.bytes = 3'000'000;  // many times any pipe's buffer
  claimgen::Options binary;
  binary.bytes = 20000;
  binary.elem = '\x1d';
  binary.comp = '\x1f';
  binary.term = '\x1c';
  binary.lineBreak = "\r\n";
  const struct {
    int line;
    std::vector<std::string> flags;
    deidentify::Options opt;
    std::string input;
    int status;
    std::string err;  // a shape
  } cases[] = {
      {__LINE__, {"-"}, {}, claimgen::GenerateString(big), 0, ""},
      {__LINE__, {"-"}, {}, claimgen::GenerateString(binary), 0, ""},
      // Bytes past ASCII, NUL and the separators as data pass as they are.
      {__LINE__, {"-"}, {}, Interchange({"GS*HC*1", "NM1*IL*1*M\xc3\xbcLLER\x00\xff\x80*J\x00HN"s, "IEA*1*1"}), 0, ""},
      {__LINE__,
       {"-j", "3", "--no-date", "-q", "--keep-numbers", "-"},
       {true, false, true, true},
       claimgen::GenerateString(binary),
       0,
       ""},
      {__LINE__, {"-"}, {}, "", 1, "x12-deidentify: -: parser: *\n"},
      {__LINE__, {"-"}, {}, std::string(5000, 'z'), 1, "x12-deidentify: -: parser: *\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const Outcome run = Run(c.flags, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(Fits(run.err, c.err)) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(WholeCopyFault(c.input, run.out, c.opt), "");
    }
    EXPECT_TRUE(Files().empty());  // no names involved
  }
}

}  // namespace
}  // namespace edi::testkit
