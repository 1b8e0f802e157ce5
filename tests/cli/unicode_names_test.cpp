// Names beyond ASCII: the program takes them from its arguments and from the folders it walks,
// makes its copies under them, and reports them as the exact UTF-8 they are.
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli_fixture.h"
#include "support/native_path.h"

namespace edi::testkit {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kFolder = "données-請求";
const std::string kA = kFolder + "/Zoë Ünal 診療.x12";
const std::string kB = kFolder + "/сверка/Ålborg №7 🩺.x12";  // beyond the 16-bit plane too
const std::string kOut = "sortie-出力";

TEST_F(CliTest, KeepsNamesBeyondAsciiWholeInCopiesAndReports) {
  Make(kA, 3000, 1);
  Make(kB, 4000, 2);
  fs::create_directories(platform::PathOfUtf8(Path(kOut)));
  const std::map<std::string, std::string> before = Files();

  const struct {
    int line;
    std::vector<std::string> args;
    bool walked;  // the inputs as the folder walk gives them, in the platform's form
    std::vector<std::pair<std::string, std::string>> copies;  // input, copy, in the order reported
  } cases[] = {
      {__LINE__,
       {"-r", kFolder},
       true,
       {{kA, kFolder + "/Zoë Ünal 診療_1.x12"}, {kB, kFolder + "/сверка/Ålborg №7 🩺_2.x12"}}},
      {__LINE__,
       {kA, kB},
       false,
       {{kA, kFolder + "/Zoë Ünal 診療_1.x12"}, {kB, kFolder + "/сверка/Ålborg №7 🩺_2.x12"}}},
      {__LINE__,
       {"-r", kFolder, "-o", kOut},
       true,
       {{kA, kOut + "/Zoë Ünal 診療_1.x12"}, {kB, kOut + "/сверка/Ålborg №7 🩺_2.x12"}}},
      {__LINE__, {"-o", kOut + "/", kB}, false, {{kB, kOut + "/Ålborg №7 🩺_1.x12"}}},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(testing::Message() << "row at line " << c.line << (json ? ", --json" : ""));
      std::vector<std::string> args = {"--no-date", "--no-time", "-j", "1", "-q"};
      if (json) args.push_back("--json");
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome run = Run(args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");

      std::istringstream lines(run.out);
      std::map<std::string, std::string> after = Files();
      std::map<std::string, std::string> want = before;
      for (const auto& [input, copy] : c.copies) {
        const std::int64_t segments = SegmentsOf(before.at(input));
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        if (json) {
          // Compared whole: a name taken for invalid UTF-8 would bring an _hex field along.
          const Json record = {{"input", c.walked ? Native(input) : input},
                               {"output", Native(copy)},
                               {"segments", segments},
                               {"error", nullptr}};
          EXPECT_EQ(Json::parse(line), record);
        } else {
          EXPECT_EQ(line, Native(copy) + "\t" + std::to_string(segments));
        }
        ASSERT_TRUE(after.contains(copy)) << copy;
        EXPECT_EQ(WholeCopyFault(before.at(input), after[copy]), "") << copy;
        after[copy] = want[copy] = "";
      }
      std::string extra;
      EXPECT_FALSE(std::getline(lines, extra)) << extra;
      EXPECT_EQ(after, want);  // the inputs as they were, and no other file written

      for (const auto& [input, copy] : c.copies) fs::remove(platform::PathOfUtf8(Path(copy)));
    }
    fs::remove_all(platform::PathOfUtf8(Path(kOut)));
    fs::create_directories(platform::PathOfUtf8(Path(kOut)));
  }
}

}  // namespace
}  // namespace edi::testkit
