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

// A producer that sends part of a segment, or of the header, and then nothing: the interrupt
// ends the filter at once, not when the producer's next byte would come. The producer here
// never sends one: the bound is only there to fail rather than hang.
TEST_F(CliTest, AnInterruptEndsAFilterThatWaitsForInput) {
  const std::string claims = claimgen::GenerateString({.bytes = 20000});
  // Inside the header, and five bytes into a segment well past what the header's reading looks ahead.
  for (const std::string& part : {claims.substr(0, 40), claims.substr(0, claims.find('~', 3000) + 6)}) {
    SCOPED_TRACE(part);
    Process filter(kProgram, {"-"}, dir_.string());
    filter.Give(part);
    while (!filter.WaitsOnInput()) {
      ASSERT_FALSE(filter.Ended());
      usleep(1000);
    }
    filter.Signal(SIGINT);
    for (int waited = 0; !filter.Ended() && waited < 10'000; ++waited) usleep(1000);
    ASSERT_TRUE(filter.Ended()) << "still waiting for input 10 s after the interrupt";
    const Outcome o = filter.Finish();
    EXPECT_EQ(o.status, 130);
    EXPECT_EQ(o.err, "x12-deidentify: -: deidentify: cancelled\n");
  }
}

TEST_F(CliTest, ASecondInterruptEndsTheProgramAtOnce) {
  // A filter whose output nobody reads stays blocked writing it, which no cancel reaches: the
  // first interrupt leaves it there, the second ends it. The pass's thread starts after the
  // handlers are in place.
  Process filter(kProgram, {"-"}, dir_.string());
  filter.Give(claimgen::GenerateString({.bytes = 150'000}));
  while (!filter.WaitsOnOutput()) {
    ASSERT_FALSE(filter.Ended());
    usleep(1000);
  }
  filter.Signal(SIGINT);
  usleep(300'000);
  EXPECT_FALSE(filter.Ended());
  filter.Signal(SIGINT);
  // Still blocked: it must end without a reader, within any sane time.
  for (int waited = 0; !filter.Ended() && waited < 10'000; ++waited) usleep(1000);
  ASSERT_TRUE(filter.Ended());
  EXPECT_EQ(filter.Finish().status, 130);
}

}  // namespace
}  // namespace edi::testkit
