// Files deep in folders, their paths past Windows' limit of 260 units: the walk finds them,
// the copies are made beside them or below -o, and reports give the paths as the user named
// them.
#include <sstream>

#include "cli_fixture.h"
#include "support/deep_folders.h"
#include "support/native_path.h"

namespace edi::testkit {
namespace {

TEST_F(CliTest, WalksAndCopiesFilesDeepInFolders) {
  const std::string deep = DeepFolders();
  const std::string input = "top/" + deep + "/claims.x12";
  Make(input, 3000, 1);
  Put("out/keep.txt", "not an input");
  const std::map<std::string, std::string> before = Files();
  ASSERT_TRUE(before.contains(input));

  const struct {
    int line;
    std::vector<std::string> args;
    std::string copy;      // below the test's folder
    std::string reported;  // the copy's path as reported
  } cases[] = {
      {__LINE__, {"-r", "top"}, "top/" + deep + "/claims_1.x12", Native("top/" + deep + "/claims_1.x12")},
      {__LINE__, {"-r", Path("top")}, "top/" + deep + "/claims_1.x12", Native(Path("top/" + deep + "/claims_1.x12"))},
      {__LINE__, {"-r", "-o", "out", "top"}, "out/" + deep + "/claims_1.x12", Native("out/" + deep + "/claims_1.x12")},
      {__LINE__, {input}, "top/" + deep + "/claims_1.x12", Native("top/" + deep + "/claims_1.x12")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::vector<std::string> args = {"--no-date", "--no-time", "-j", "1", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.reported + "\t" + std::to_string(SegmentsOf(before.at(input))) + "\n");

    std::map<std::string, std::string> after = Files();
    ASSERT_TRUE(after.contains(c.copy)) << c.copy;
    EXPECT_EQ(WholeCopyFault(before.at(input), after[c.copy]), "");
    after.erase(c.copy);
    EXPECT_EQ(after, before);  // the input as it was, and no other file written
    RemoveTree(platform::PathOfUtf8(Path(c.copy)));
  }
}

}  // namespace
}  // namespace edi::testkit
