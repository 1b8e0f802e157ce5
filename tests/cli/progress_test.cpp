// The progress line: on a terminal only, and never with -q.
#include <algorithm>

#include "cli_fixture.h"

namespace edi::testkit {
namespace {

TEST_F(CliTest, ShowsProgressOnlyOnATerminal) {
  Make("a.x12", 20000, 1);
  Make("b.x12", 20000, 2);
  const struct {
    int line;
    bool terminal;
    std::vector<std::string> args;
    bool shown;
  } cases[] = {
      {__LINE__, true, {"a.x12", "b.x12"}, true},
      {__LINE__, true, {"-q", "a.x12", "b.x12"}, false},
      {__LINE__, true, {"--quiet", "a.x12", "b.x12"}, false},
      {__LINE__, false, {"a.x12", "b.x12"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const Outcome run = Process(kProgram, c.args, dir_.string(), c.terminal).Finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;  // the reports, untouched
    if (c.shown) {
      // Drawn over itself and wiped at the end, so that nothing is left of it on the screen.
      EXPECT_TRUE(Fits(run.err, "\r#/2 files, * MB of * MB, * MB/s, * left\x1b[K*\r\x1b[K")) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
}  // namespace edi::testkit
