// Standard output on a full disk (/dev/full, so Linux only): a report or a filter's copy that
// cannot be written fails the run.
#include "cli_fixture.h"

namespace edi::testkit {
namespace {

TEST_F(CliTest, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string a = Make("a.x12", 3000);
  const struct {
    int line;
    std::string args;
    std::string err;
  } cases[] = {
      {__LINE__, "--no-date --no-time -q a.x12", "x12-deidentify: write standard output: No space left on device\n"},
      {__LINE__, "--json -q a.x12", "x12-deidentify: write standard output: No space left on device\n"},
      {__LINE__, "- <a.x12", "x12-deidentify: -: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const Outcome run =
        testkit::Run("/bin/sh", {"-c", "exec " + kProgram + " " + c.args + " >/dev/full"}, dir_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(WholeCopyFault(a, ReadFile(Path("a_1.x12"))), "");  // the copy is made all the same
}

}  // namespace
}  // namespace edi::testkit
