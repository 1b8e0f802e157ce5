// --profile and the count of what stayed, in the reports.
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/interchange.h"

namespace edi::testkit {
namespace {

using Json = nlohmann::json;

// Interchange puts a header segment before these seven, which gives the 8 segments of the text
// report. LEE and AL are the two person names counted below, and 19500521 the one birth date.
const std::string kClaim =
    Interchange({"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A2", "ST*837*0001",
                 "NM1*IL*1*LEE*AL****MI*123456789", "DMG*D8*19500521*F", "SE*4*0001", "GE*1*1", "IEA*1*000000001"});

// The first two rows expect the same results, which pins as-specified as the default profile. The
// last row expects counts without --count-kept, so safe-harbor turns counting on by itself.
TEST_F(CliTest, ProfileChoosesTheRulesAndTheReportsSayWhatStayed) {
  Put("a.x12", kClaim);
  const struct {
    int line;
    std::vector<std::string> flags;
    bool counted;
    // Json::object() demands an empty object in the record: a missing or null field would not
    // compare equal.
    Json personKept;  // when counted
    bool lee;         // whether the copy keeps the name LEE
    // Safe-harbor keeps the year and sets month and day to 01, so 19500521 becomes 19500101.
    std::string birth;
  } cases[] = {
      {__LINE__, {}, false, {}, true, "DMG*D8*19500521*F"},
      {__LINE__, {"--profile", "as-specified"}, false, {}, true, "DMG*D8*19500521*F"},
      {__LINE__, {"--count-kept"}, true, {{"person_name", 2}, {"birth_date", 1}}, true, "DMG*D8*19500521*F"},
      {__LINE__, {"--profile", "safe-harbor"}, true, Json::object(), false, "DMG*D8*19500101*F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::vector<std::string> args = {"--json", "-q", "--no-date", "--no-time", "a.x12"};
    args.insert(args.begin(), c.flags.begin(), c.flags.end());
    const Outcome run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json record = Json::parse(run.out);
    EXPECT_EQ(record.contains("kept"), c.counted) << run.out;
    if (c.counted) {
      EXPECT_EQ(record["person_kept"], c.personKept) << run.out;
      // Both counted rows expect the same 16, as neither profile changes which envelope values
      // stay.
      EXPECT_EQ(record["kept"]["envelope"], 16) << run.out;  // GS 8, ST, SE, GE and IEA 2 each
    }
    const std::string copy = Files().at("a_1.x12");
    EXPECT_EQ(copy.find("*LEE*") != std::string::npos, c.lee) << copy;
    EXPECT_NE(copy.find(c.birth), std::string::npos) << copy;
    // Replacements take exactly the room of what they replace, under either profile.
    EXPECT_EQ(copy.size(), kClaim.size());
    // With this copy left in place the next row's would get a higher number, and the lookup of
    // a_1.x12 would read the old one.
    std::filesystem::remove(Path("a_1.x12"));
  }
}

// The note goes to standard error, so the tab-separated rows on standard output keep their form
// for a program that reads them.
TEST_F(CliTest, TheTextReportNotesPersonalValuesThatStayed) {
  Put("a.x12", kClaim);
  const Outcome asSpecified = Run({"--count-kept", "-q", "--no-date", "--no-time", "a.x12"});
  EXPECT_EQ(asSpecified.status, 0);
  EXPECT_EQ(asSpecified.out, "a_1.x12\t8\n");
  EXPECT_EQ(asSpecified.err, "a_1.x12: kept as specified: 2 person names, 1 birth date\n");
  const Outcome safeHarbor = Run({"--profile", "safe-harbor", "-q", "--no-date", "--no-time", "a.x12"});
  EXPECT_EQ(safeHarbor.status, 0);
  // Envelope values stay under this profile as well, but the note is about personal values only,
  // and with none left nothing is printed.
  EXPECT_EQ(safeHarbor.err, "");
}

// A keyed copy can be reversed by whoever holds the key: the record says so under a key, and
// the profile, which promises Safe Harbor, says so on standard error too.
TEST_F(CliTest, KeyedCopiesAreSaidToBePseudonymised) {
  Put("a.x12", kClaim);
  ASSERT_EQ(Run({"--new-key", "k.key"}).status, 0);
  const std::string kNote =
      "x12-deidentify: note: copies made with --key are pseudonymised, not Safe Harbor de-identified: whoever holds "
      "the key can reverse them by trying values\n";
  // The rows cover each combination of profile and key: the record's field follows the key alone,
  // while the warning needs both.
  const struct {
    int line;
    std::vector<std::string> flags;
    bool pseudonymised;
    std::string err;
  } cases[] = {
      {__LINE__, {}, false, ""},
      {__LINE__, {"--profile", "safe-harbor"}, false, ""},
      {__LINE__, {"--key", "k.key"}, true, ""},
      {__LINE__, {"--profile", "safe-harbor", "--key", "k.key"}, true, kNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    // Copies are not looked up by name here, so they may pile up from row to row and their names
    // may hold the date and time.
    std::vector<std::string> args = {"--json", "-q", "a.x12"};
    args.insert(args.begin(), c.flags.begin(), c.flags.end());
    const Outcome run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json record = Json::parse(run.out);
    EXPECT_EQ(record.contains("pseudonymised"), c.pseudonymised) << run.out;
    // Together with the check above, this shows that the field is left out without a key, not
    // written as false.
    EXPECT_EQ(record.value("pseudonymised", false), c.pseudonymised) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
  // As a filter the program prints the copy itself and no record, so standard error is where the
  // warning must appear.
  EXPECT_EQ(Run({"--profile", "safe-harbor", "--key", "k.key", "-"}, kClaim).err, kNote);
}

// The copy arrives on standard output here, so the profile's effect is checked there: the birth
// year stays and the name goes.
TEST_F(CliTest, TheFilterFollowsTheProfile) {
  const Outcome run = Run({"--profile", "safe-harbor", "-"}, kClaim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("DMG*D8*19500101*F"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("*LEE*"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace edi::testkit
