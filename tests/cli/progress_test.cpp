// The progress line: on a terminal only, and never with -q; within a long file, as it is read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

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

// Sets an environment variable for the programs started while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { old_.empty() ? ::unsetenv(name_) : ::setenv(name_, old_.c_str(), 1); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string old_;
};

TEST_F(CliTest, ShowsHowFarALongFileIsWhileItIsRead) {
  Make("long.x12", 2'000'000);
  const auto start = std::chrono::steady_clock::now();
  Outcome run;
  {
    // Each read of the file slowed down, as from slow storage; the sanitizers' runtime then
    // comes second, which it takes as it is told.
    const ScopedVariable slow("LD_PRELOAD", SLOW_READS);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ScopedVariable second("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    run = Process(kProgram, {"--no-date", "--no-time", "long.x12"}, dir_.string(), true).Finish();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.status, 0) << run.err;

  // The lines drawn while the one file was on its way: its bytes grow before it is done.
  std::vector<double> within;
  int draws = 0;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line, '\r');) {
    int files = 0;
    double done = 0, all = 0;
    if (std::sscanf(line.c_str(), "%d/1 files, %lf MB of %lf MB, ", &files, &done, &all) != 3) continue;
    ++draws;
    EXPECT_EQ(all, 2.0) << run.err;
    if (files == 0 && done > 0 && done < 2.0) within.push_back(done);
  }
  EXPECT_GE(within.size(), 2u) << run.err;
  EXPECT_TRUE(std::is_sorted(within.begin(), within.end())) << run.err;
  // Drawn at most ten times a second.
  EXPECT_LE(draws, 10 * seconds + 1) << draws << " draws in " << seconds << " s";
}

}  // namespace
}  // namespace edi::testkit
