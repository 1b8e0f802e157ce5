// Standard output whose reader went away: what cannot be written fails the run.
#include "cli_fixture.h"

namespace edi::testkit {
namespace {

TEST_F(CliTest, OutputWhoseReaderWentAwayFailsTheRun) {
  const std::string a = Make("a.x12", 3000);
  const struct {
    int line;
    std::vector<std::string> args;
    std::string input;
    std::string err;  // a shape: the system's words differ
  } cases[] = {
      {__LINE__, {"--no-date", "--no-time", "-q", "a.x12"}, "", "x12-deidentify: write standard output: *\n"},
      {__LINE__, {"--json", "-q", "--no-date", "--no-time", "a.x12"}, "", "x12-deidentify: write standard output: *\n"},
      {__LINE__, {"-"}, a, "x12-deidentify: -: *\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    Process run(kProgram, c.args, platform::Utf8OfPath(dir_));
    run.CloseOutput();
    const Outcome o = run.Finish(c.input);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Fits(o.err, c.err)) << o.err;
  }
  EXPECT_EQ(WholeCopyFault(a, ReadFile(Path("a_1.x12"))), "");  // the copy is made all the same
}

}  // namespace
}  // namespace edi::testkit
