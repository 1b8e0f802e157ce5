// SIGINT, SIGTERM and SIGHUP: the running files are cancelled, what finished is reported, status 130.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <set>

#include "cli_fixture.h"

namespace edi::testkit {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, AnInterruptCancelsTheRunningFileAndReportsWhatFinished) {
  const std::string a = Make("a.x12", 3000, 1);
  Make("big.x12", 64'000'000, 2);
  Make("c.x12", 3000, 3);
  // The cancelled copy leaves nothing, its partial file included; c.x12 never started.
  const std::set<std::string> left = {"a.x12", "big.x12", "c.x12", "a_1.x12"};
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Process run(kProgram, {"--no-date", "--no-time", "-j", "1", "-q", "a.x12", "big.x12", "c.x12"}, dir_.string());
    // Once the big file's copy is well under way, and long before it could be done.
    std::error_code ec;
    while (fs::file_size(Path(".big_2.x12.partial"), ec) < 1'000'000 || ec) {
      ASSERT_FALSE(run.Ended());
      usleep(1000);
    }
    run.Signal(sig);
    const Outcome o = run.Finish();

    EXPECT_EQ(o.status, 130);
    EXPECT_EQ(o.out, "a_1.x12\t" + std::to_string(SegmentsOf(a)) + "\n");
    EXPECT_EQ(
        o.err,
        "x12-deidentify: big.x12: deidentify: cancelled\nx12-deidentify: interrupted; 1 of 3 files not started\n");
    std::set<std::string> files;
    for (const auto& [name, bytes] : Files()) files.insert(name);
    EXPECT_EQ(files, left);
    fs::remove(Path("a_1.x12"));
  }
}

TEST_F(CliTest, AnInterruptedRunMakesNoFolderForFilesNeverStarted) {
  Make("d/big.x12", 64'000'000, 2);
  Make("d/sub/c.x12", 3000, 3);
  fs::create_directories(Path("out"));
  Process run(kProgram, Plain({"-r", "-o", "out", "d"}), dir_.string());
  std::error_code ec;
  while (fs::file_size(Path("out/.big_1.x12.partial"), ec) < 1'000'000 || ec) {
    ASSERT_FALSE(run.Ended());
    usleep(1000);
  }
  run.Signal(SIGINT);
  EXPECT_EQ(run.Finish().status, 130);
  EXPECT_FALSE(fs::exists(Path("out/sub")));
  EXPECT_TRUE(fs::is_empty(Path("out")));  // nor a copy, nor a partial file
}

TEST_F(CliTest, ASecondInterruptEndsTheProgramAtOnce) {
  // A filter waiting on input that does not come never reaches a cancel check: the first
  // interrupt leaves it waiting, the second ends it. The pass's thread starts after the
  // handlers are in place.
  Process filter(kProgram, {"-"}, dir_.string());
  while (!filter.WaitsOnInput()) {
    ASSERT_FALSE(filter.Ended());
    usleep(1000);
  }
  filter.Signal(SIGINT);
  usleep(300'000);
  EXPECT_FALSE(filter.Ended());
  filter.Signal(SIGINT);
  // Still with no input: it must end without one, within any sane time.
  for (int waited = 0; !filter.Ended() && waited < 10'000; ++waited) usleep(1000);
  ASSERT_TRUE(filter.Ended());
  const Outcome o = filter.Finish();
  EXPECT_EQ(o.status, 130);
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace edi::testkit
