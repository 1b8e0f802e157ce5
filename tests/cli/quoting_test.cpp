// The text output quotes names and messages that would forge lines or fields, or reach the
// terminal as escape sequences, in a form bash reads back.
#include "cli_fixture.h"
#include "support/interchange.h"

namespace edi::testkit {
namespace {

// The bytes a script gets back from a name or message shown: quoted text, which begins with
// ', $' or \', is read by bash as a word; other text stands for itself.
std::string Undone(const std::string& shown) {
  if (!shown.starts_with("'") && !shown.starts_with("$'") && !shown.starts_with("\\'")) return shown;
  return Run("/bin/bash", {"-c", "eval \"printf %s $1\"", "bash", shown}, "/").out;
}

TEST_F(CliTest, TextOutputQuotesNamesThatHoldControlsOrInvalidUtf8) {
  const struct {
    int line;
    std::string name;
    std::string shown;  // of its copy, numbered 1
  } cases[] = {
      {__LINE__, "plain é it's.x12", "plain é it's_1.x12"},
      {__LINE__, "forged\t999\nreal.x12", "'forged'$'\\t''999'$'\\n''real_1.x12'"},
      {__LINE__, "\r\x1b[31mred.x12", "$'\\r\\033''[31mred_1.x12'"},
      {__LINE__, "del\x7f.x12", "'del'$'\\177''_1.x12'"},
      {__LINE__,
       "c1\xc2\x9b"
       "2J.x12",
       "'c1'$'\\302\\233''2J_1.x12'"},  // U+009B, a terminal's CSI
      {__LINE__, "bad\xff\xfe.x12", "'bad'$'\\377\\376''_1.x12'"},
      {__LINE__, "long\xc0\xaf.x12", "'long'$'\\300\\257''_1.x12'"},           // an overlong '/'
      {__LINE__, "half\xed\xa0\x80.x12", "'half'$'\\355\\240\\200''_1.x12'"},  // a surrogate
      {__LINE__, "cut\xe2\x82.x12", "'cut'$'\\342\\202''_1.x12'"},
      {__LINE__, "'quoted.x12", "\\''quoted_1.x12'"},  // else it would read as quoted
      {__LINE__, "a'b\tc.x12", "'a'\\''b'$'\\t''c_1.x12'"},
      {__LINE__, "$'x.x12", "'$'\\''x_1.x12'"},
      {__LINE__, "\\'x.x12", "'\\'\\''x_1.x12'"},
      {__LINE__, "a\\'x.x12", "a\\'x_1.x12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const std::string input = Make(c.name, 2000);
    const Outcome run = Run(Plain({c.name}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.shown + "\t" + std::to_string(SegmentsOf(input)) + "\n");
    const std::string copy = Undone(c.shown);
    EXPECT_EQ(copy, c.name.substr(0, c.name.size() - 4) + "_1.x12");
    EXPECT_EQ(WholeCopyFault(input, ReadFile(Path(copy))), "");

    // An error line: the name shown alike, once, and the line stays one line.
    std::filesystem::remove(Path(c.name));
    const Outcome missing = Run({"-q", c.name});
    EXPECT_EQ(missing.status, 1);
    std::string shownName = c.shown;
    shownName.erase(shownName.rfind("_1.x12"), 2);
    const std::string described = MissingFileLine(c.name).substr(("x12-deidentify: " + c.name).size());
    EXPECT_EQ(missing.err, "x12-deidentify: " + shownName + described + "\n");
    std::filesystem::remove(Path(copy));
  }
}

// The lines that name a copy or a key file beside a message quote them as the report lines do.
TEST_F(CliTest, KeptNotesAndKeyErrorsQuoteTheirNames) {
  // Names of three bytes stay under the default rules, which the note tells of.
  Put("forged\t999\nreal.x12", Interchange({"GS*HC*1", "NM1*IL*1*LEE*AL", "IEA*1*1"}));
  const Outcome kept = Run(Plain({"--count-kept", "forged\t999\nreal.x12"}));
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "'forged'$'\\t''999'$'\\n''real_1.x12': kept as specified: 2 person names\n");

  Put("short\n.key", std::string(31, 'k'));
  std::filesystem::permissions(Path("short\n.key"), std::filesystem::perms::owner_read);
  const struct {
    int line;
    std::vector<std::string> args;
    int status;
    std::string err;  // a shape
  } cases[] = {
      {__LINE__, {"--key", "missing\t.key", "-"}, 2, "x12-deidentify: 'missing'$'\\t''.key': *\n"},
      {__LINE__,
       {"--key", "short\n.key", "-"},
       2,
       "x12-deidentify: 'short'$'\\n''.key': 31 bytes, not a key's 32 bytes; is it a key file?\n"},
      {__LINE__,
       {"--new-key", "short\n.key"},
       1,
       "x12-deidentify: 'short'$'\\n''.key': already exists; a key file is never replaced\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(Fits(run.err, c.err)) << run.err;
  }
  const Outcome made = Run({"--new-key", "new\t.key"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(Fits(made.out, "'new'$'\\t''.key': new key, fingerprint *\n")) << made.out;
}

}  // namespace
}  // namespace edi::testkit
