// --json: one valid JSON object per file, whatever bytes its paths hold.
#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace edi::testkit {
namespace {

using Json = nlohmann::json;

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The path a record gives under key: its exact bytes from the hex field when there is one.
std::string PathOf(const Json& record, const std::string& key) {
  return record.contains(key + "_hex") ? FromHex(record[key + "_hex"]) : record[key].get<std::string>();
}

TEST_F(CliTest, JsonRecordsRoundTripEveryPath) {
  const struct {
    int line;
    std::string name;
    std::string shown;  // the input field; the same as the name when the name is UTF-8
    bool hex;
  } cases[] = {
      {__LINE__, "plain.x12", "plain.x12", false},
      {__LINE__, "q\"uote\\back\tslash\nline \x01 \xc3\xbc \xe2\x82\xac.x12", "", false},
      {__LINE__, "bad\xff\xfe.x12", "bad\xef\xbf\xbd\xef\xbf\xbd.x12", true},
      {__LINE__, "cut\xc3.x12", "cut\xef\xbf\xbd.x12", true},                    // a sequence cut short
      {__LINE__, "long\xc0\xaf.x12", "long\xef\xbf\xbd\xef\xbf\xbd.x12", true},  // an overlong '/'
  };
  std::vector<std::string> args = {"--json", "-q", "--no-date", "--no-time", "-j", "2"};
  std::vector<std::string> inputs;
  for (const auto& c : cases) {
    inputs.push_back(Make(c.name, 2000, static_cast<std::uint64_t>(c.line)));
    args.push_back(c.name);
  }
  args.push_back("missing.x12");

  const Outcome run = Run(args);
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::string line;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    ASSERT_TRUE(std::getline(lines, line));
    const Json record = Json::parse(line);  // throws on anything but strict JSON
    EXPECT_EQ(record["input"], c.shown.empty() ? c.name : c.shown);
    EXPECT_EQ(record.contains("input_hex"), c.hex);
    EXPECT_EQ(record.contains("output_hex"), c.hex);
    EXPECT_EQ(PathOf(record, "input"), c.name);
    const std::string copy = PathOf(record, "output");
    EXPECT_EQ(WholeCopyFault(inputs[i], ReadFile(Path(copy))), "") << copy;
    EXPECT_EQ(record["segments"], SegmentsOf(inputs[i]));
    EXPECT_TRUE(record["error"].is_null());
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(Json::parse(line), Json::parse(R"({"input": "missing.x12", "output": null, "segments": 0,
      "error": "open missing.x12: No such file or directory"})"));
  EXPECT_FALSE(std::getline(lines, line)) << line;
  EXPECT_EQ(run.err, "x12-deidentify: missing.x12: No such file or directory\n");
}

}  // namespace
}  // namespace edi::testkit
