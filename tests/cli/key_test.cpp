// --new-key and --key as a user meets them: the key file made private and never replaced,
// unusable key files refused with what to do, and one value's stand-in the same in every process.
#include <filesystem>

#include "cli_fixture.h"
#include "support/interchange.h"

namespace edi::testkit {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, NewKeyMakesAPrivateFileAndNeverReplacesOne) {
  const Outcome made = Run({"--new-key", "k.key"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(Fits(made.out, "k.key: new key, fingerprint *\n")) << made.out;
  const std::string key = Files().at("k.key");
  EXPECT_EQ(key.size(), 32u);
#ifndef _WIN32
  EXPECT_EQ(fs::status(Path("k.key")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  Put("taken", "mine");
  for (const char* path : {"k.key", "taken"}) {
    SCOPED_TRACE(path);
    const auto before = Files();
    const Outcome again = Run({"--new-key", path});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, std::string("x12-deidentify: ") + path + ": already exists; a key file is never replaced\n");
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(CliTest, UnusableKeysStopTheRunBeforeAnyFile) {
  const std::string kTryHelp = "Try 'x12-deidentify --help' for more information.\n";
  Make("a.x12", 2000);
  Put("short.key", std::string(31, 'k'));
  Put("long.key", std::string(33, 'k'));
  Put("open.key", std::string(32, 'k'));
  for (const char* name : {"short.key", "long.key"}) fs::permissions(Path(name), fs::perms::owner_read);
  fs::permissions(Path("open.key"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const struct {
    int line;
    std::vector<std::string> args;
    std::string err;  // a shape
  } cases[] = {
      {__LINE__, {"--key", "missing.key", "a.x12"}, "x12-deidentify: missing.key: *\n"},
      {__LINE__,
       {"--key", "short.key", "a.x12"},
       "x12-deidentify: short.key: 31 bytes, not a key's 32 bytes; is it a key file?\n"},
      {__LINE__,
       {"--key", "long.key", "a.x12"},
       "x12-deidentify: long.key: longer than a key's 32 bytes; is it a key file?\n"},
#ifndef _WIN32
      {__LINE__,
       {"--key", "open.key", "a.x12"},
       "x12-deidentify: open.key: permissions 0640 let others read or change it; make it private with: chmod 600 "
       "open.key\n"},
#endif
      {__LINE__, {"--shift-dates", "a.x12"}, "x12-deidentify: --shift-dates requires --key\n" + kTryHelp},
      {__LINE__, {"--new-key", "n.key", "a.x12"}, "x12-deidentify: --new-key: takes no PATH\n" + kTryHelp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const auto before = Files();
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Fits(run.err, c.err)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Files(), before);
  }
}

// Two processes, each with its own files and clock, give one value one stand-in; another key another.
TEST_F(CliTest, OneKeyGivesTheSameCopiesInEveryProcess) {
  ASSERT_EQ(Run({"--new-key", "one.key"}).status, 0);
  ASSERT_EQ(Run({"--new-key", "two.key"}).status, 0);
  const std::string input = claimgen::GenerateString({.bytes = 20000});
  const Outcome first = Run({"--key", "one.key", "-"}, input);
  const Outcome second = Run({"--key", "one.key", "--shift-dates", "-j", "2", "-"}, input);
  const Outcome again = Run({"--key", "one.key", "-"}, input);
  const Outcome other = Run({"--key", "two.key", "-"}, input);
  for (const Outcome* run : {&first, &second, &again, &other}) {
    ASSERT_EQ(run->status, 0) << run->err;
    // Moved dates are not what the rules keep: the copy with them is checked by the core's tests.
    if (run != &second) {
      EXPECT_EQ(WholeCopyFault(input, run->out), "");
    }
  }
  EXPECT_EQ(again.out, first.out);
  EXPECT_NE(other.out, first.out);
  EXPECT_NE(second.out, first.out) << "dates shifted";
}

}  // namespace
}  // namespace edi::testkit
