// Usage errors, --help and --version.
#include "cli_fixture.h"
#include "support/interchange.h"

namespace edi::testkit {
namespace {

// Runs the program once for each bad command line in a table. Each row must end with status 2,
// leave standard output empty, frame its message between the program's name and the help hint, and
// leave the folder's files as they were.
TEST_F(CliTest, BadArgumentsEndWithStatusTwoAndWriteNothing) {
  Make("a.x12", 2000);
  // The folder has to exist so that the row with "-o out -" fails on the filter's own rule, not on
  // a missing folder as "nowhere" does.
  std::filesystem::create_directories(Path("out"));
  const auto before = Files();
  const struct {
    int line;
    std::vector<std::string> args;
    std::string says;  // a part of the message
  } cases[] = {
      {__LINE__, {}, "PATH is required"},
      {__LINE__, {"-q"}, "PATH is required"},
      {__LINE__, {"--bogus", "a.x12"}, "--bogus"},
      {__LINE__, {"a.x12", "-x"}, "-x"},
      {__LINE__, {"-j", "0", "a.x12"}, "--jobs"},
      {__LINE__, {"-j", "many", "a.x12"}, "many"},
      {__LINE__, {"a.x12", "-j"}, "--jobs"},
      {__LINE__, {"-o", "nowhere", "a.x12"}, "nowhere"},
      {__LINE__, {"-o", "a.x12", "a.x12"}, "a.x12"},
      {__LINE__, {"-", "a.x12"}, "- reads standard input and must be the only path"},
      {__LINE__, {"a.x12", "-"}, "- reads standard input and must be the only path"},
      {__LINE__, {"-r", "-"}, "the filter takes no -r, -o or --json"},
      {__LINE__, {"--json", "-"}, "the filter takes no -r, -o or --json"},
      {__LINE__, {"-o", "out", "-"}, "the filter takes no -r, -o or --json"},
      {__LINE__, {"--profile", "strict", "a.x12"}, "strict not in {as-specified,safe-harbor}"},
      {__LINE__, {"--profile", "safe-harbor", "--keep-text", "a.x12"}, "takes no --keep-text or --keep-numbers"},
      {__LINE__, {"--keep-numbers", "--profile", "safe-harbor", "a.x12"}, "takes no --keep-text or --keep-numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    // Every row gets an interchange on standard input, so rows with "-" are refused for their
    // arguments and not for want of input.
    const Outcome run = Run(c.args, Interchange({"GS*HC*1"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("x12-deidentify: ")) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("Try 'x12-deidentify --help' for more information.\n")) << run.err;
    // Compares names and bytes, so a changed a.x12 shows as well as a new file. Files() lists
    // regular files only: a new empty folder would pass.
    EXPECT_EQ(Files(), before);
  }
}

// No file is made here, so a.x12 does not exist: status 0 shows that --help wins over a path that
// could not be read.
TEST_F(CliTest, HelpAndVersionPrintAndEndWithStatusZero) {
  const Outcome help = Run({"--help", "a.x12"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: x12-deidentify [OPTIONS] PATH...\n"
                           "       x12-deidentify [OPTIONS] -\n\n"))
      << help.out;
  for (const char* option : {"--recursive", "--output-dir DIR", "--no-date", "--no-time", "--keep-text",
                             "--keep-numbers", "--profile NAME", "--count-kept", "--key FILE", "--shift-dates",
                             "--new-key FILE", "--jobs N", "--json", "--quiet", "--version", "Exit status:"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // What an option needs is said in words, in its line of the help.
  EXPECT_NE(help.out.find("  --shift-dates         Only with --key: "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("Needs"), std::string::npos) << help.out;
  // The short form, given no path, must print the same bytes.
  EXPECT_EQ(Run({"-h"}).out, help.out);

  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // EDI_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  EXPECT_EQ(version.out, "x12-deidentify " EDI_VERSION "\n");
  // Holds for all three runs above, as the folder started empty.
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace edi::testkit
