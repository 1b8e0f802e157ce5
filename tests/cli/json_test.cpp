// --json: one valid JSON object per file, whatever bytes its paths hold.
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/interchange.h"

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

// A file that fails at a place in its input says where as numbers beside its message, which
// keeps its words, so that a reader of the records needs no text of it; an error about no
// place in the input (the file is not there, it holds no header) gives neither.
TEST_F(CliTest, AFailingFilesRecordSaysWhereAsNumbers) {
  const std::string noId =
      Put("no-id.x12", Interchange({"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1", "NM1*IL", "*SMITH*JOHN"}));
  const std::string overrun =
      Put("overrun.x12", Interchange({"GS*HC*1*2*3*4*5*6*7", "DMG*D8*19800101*M\r\nNM1*IL*1*SMITH"}));
  Put("notes.txt", std::string(200, '.'));  // no header: a failure at no segment
  const std::uint64_t noIdByte = noId.find("*SMITH");
  const std::uint64_t overrunByte = overrun.find("DMG");

  const Outcome run = Run(Plain({"--json", "no-id.x12", "overrun.x12", "notes.txt", "missing.x12"}));
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::vector<std::string> texts;
  std::vector<Json> records;
  for (std::string line; std::getline(lines, line);) {
    texts.push_back(line);
    records.push_back(Json::parse(line));
  }
  ASSERT_EQ(records.size(), 4u) << run.out;
  EXPECT_EQ(records[0], (Json{{"input", "no-id.x12"},
                              {"output", nullptr},
                              {"segments", 0},
                              {"error", "parser: segment 4 at byte offset " + std::to_string(noIdByte) +
                                            " does not begin with a segment ID"},
                              {"byte", noIdByte},
                              {"segment", 4}}));
  EXPECT_EQ(records[1], (Json{{"input", "overrun.x12"},
                              {"output", nullptr},
                              {"segments", 0},
                              {"error", "parser: segment 3 (DMG) at byte offset " + std::to_string(overrunByte) +
                                            " holds a line break inside a value; a segment terminator may be missing"},
                              {"byte", overrunByte},
                              {"segment", 3}}));
  for (const Json& record : {records[2], records[3]}) {
    EXPECT_FALSE(record["error"].is_null()) << record;
    EXPECT_FALSE(record.contains("byte")) << record;
    EXPECT_FALSE(record.contains("segment")) << record;
  }
  // Written after the error, in this order.
  EXPECT_TRUE(texts[0].ends_with("\",\"byte\":" + std::to_string(noIdByte) + ",\"segment\":4}")) << texts[0];
}

// An input cut short is copied as any other, and every report says where it ends: the JSON
// record, a note on standard error beside the text report, and the filter's standard error.
// A whole input's reports say nothing more than they always did.
TEST_F(CliTest, ACutInputIsCopiedWithANoteInEveryReport) {
  const std::vector<std::string> claim = {"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1", "ST*837*0001",
                                          "NM1*IL*1*WHITAKER*THEODORE****MI*123456789"};
  const std::string cut = Put("c\tut.x12", Interchange(claim) + "\nCLM*A37YH66");
  std::vector<std::string> whole = claim;
  whole.insert(whole.end(), {"SE*3*0001", "GE*1*1", "IEA*1*000000001"});
  Put("whole.x12", Interchange(whole));
  const std::string note = "the input ends inside segment 5 (CLM), without SE, GE and IEA";

  const Outcome json = Run(Plain({"--json", "c\tut.x12", "whole.x12"}));
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  std::istringstream lines(json.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(Json::parse(line), Json::parse(R"({"input": "c\tut.x12", "output": "c\tut_1.x12", "segments": 5,
      "error": null, "complete": false, "note": ")" +
                                           note + R"("})"));
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(Json::parse(line), Json::parse(R"({"input": "whole.x12", "output": "whole_2.x12", "segments": 7,
      "error": null})"));
  EXPECT_EQ(WholeCopyFault(cut, ReadFile(Path("c\tut_1.x12"))), "");

  const Outcome text = Run(Plain({"c\tut.x12", "whole.x12"}));
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "'c'$'\\t''ut_2.x12'\t5\nwhole_3.x12\t7\n");
  EXPECT_EQ(text.err, "'c'$'\\t''ut_2.x12': note: " + note + "\n");

  const Outcome filter = Run({"-"}, cut);
  EXPECT_EQ(filter.status, 0) << filter.err;
  EXPECT_EQ(filter.out.size(), cut.size());
  EXPECT_EQ(filter.err, "-: note: " + note + "\n");
}

}  // namespace
}  // namespace edi::testkit
