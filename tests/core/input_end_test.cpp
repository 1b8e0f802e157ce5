// How an input ends: a copy is made of an input cut short too, and the pass says what it lacks,
// under every rule, so that the walk and the editor agree.
#include "edi/deidentify/input_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/pass.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/memory_io.h"
#include "support/rule_sets.h"

namespace edi::deidentify {
namespace {

using testkit::Interchange;

const std::string kGroup = "GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1";

// Many claims between ST and SE, so that the walk takes the envelopes among them.
std::vector<std::string> Transaction(int claims) {
  std::vector<std::string> segments = {"ST*837*0001"};
  for (int i = 0; i < claims; ++i) {
    segments.insert(segments.end(), {"NM1*IL*1*SMITH*JOHN****MI*123456789", "CLM*A37YH667*500***11:B:1*Y*A*Y*I"});
  }
  segments.push_back("SE*" + std::to_string(2 * claims + 2) + "*0001");
  return segments;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string Cut(std::string s, std::size_t bytes) { return s.substr(0, s.size() - bytes); }

TEST(InputEnd, ACutInputIsCopiedAndSaysWhatItLacksUnderEveryRule) {
  const std::vector<std::string> whole = Join({{kGroup}, Transaction(1), {"GE*1*1", "IEA*1*000000001"}});
  const std::vector<std::string> longWhole = Join({{kGroup}, Transaction(300), {"GE*1*1", "IEA*1*000000001"}});
  const std::string two = Interchange(whole, "\r\n") + "\r\n" + Interchange({kGroup, "ST*837*0002"}, "\r\n");
  const struct {
    int line;
    std::string input;
    std::string note;
  } cases[] = {
      {__LINE__, Interchange(whole, "\n"), ""},
      {__LINE__, Interchange(whole, "\r\n") + "\r\n\x1A", ""},
      {__LINE__, Interchange(longWhole, ""), ""},
      {__LINE__, Interchange(whole, "\n") + "\n~\n" + Interchange(whole, "\n"), ""},
      {__LINE__, Cut(Interchange({kGroup, "ST*837*0001", "NM1*IL*1*SMITH*JOHN", "CLM*A37YH667*500"}, "\n"), 1),
       "the input ends inside segment 5 (CLM), without SE, GE and IEA"},
      {__LINE__, Interchange({kGroup, "ST*837*0001", "NM1*IL*1*SMITH*JOHN"}, "\n"),
       "the input ends without SE, GE and IEA"},
      {__LINE__, Cut(Interchange(Join({{kGroup}, Transaction(300)}), "\n"), 14),
       "the input ends inside segment 603 (CLM), without SE, GE and IEA"},
      {__LINE__, Interchange(Join({{kGroup}, Transaction(300)}), "\n"), "the input ends without GE and IEA"},
      {__LINE__, Interchange(Join({{kGroup}, Transaction(300), {"GE*1*1"}}), ""), "the input ends without IEA"},
      {__LINE__, Interchange({kGroup}, "\n"), "the input ends without GE and IEA"},
      {__LINE__, testkit::Isa() + std::string(20, '\n'), "the input ends without IEA"},
      {__LINE__, Cut(Interchange(whole, "\n"), 5), "the input ends inside segment 8 (IEA)"},
      {__LINE__, Cut(Interchange(whole, "\n"), 14), "the input ends inside segment 8 (IE), without IEA"},
      {__LINE__, two, "the input ends without SE, GE and IEA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    for (const auto& r : testkit::EveryWayOfCopying()) {
      for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
        SCOPED_TRACE(testing::Message() << r.name << ", read in chunks of " << chunk);
        const testkit::FixedClock clock;
        const platform::ScopedClock held(clock);
        testkit::MemorySource source(c.input, chunk);
        testkit::StringSink sink;
        const PassResult got = deidentify(source, sink, r.opt, nullptr);
        ASSERT_TRUE(got.err.ok()) << got.err.message();
        EXPECT_EQ(got.end.Note(), c.note);
        EXPECT_EQ(sink.str().size(), c.input.size());
      }
    }
  }
}

// Write carries the note to its caller, beside the copy it made; a failed file has neither.
TEST(InputEnd, WriteGivesTheNoteWithTheCopy) {
  const std::string dir =
      testing::TempDir() + "input-end-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  std::filesystem::create_directories(dir);
  const struct {
    std::string name;
    std::string input;
    std::string note;
    bool fails;
  } cases[] = {
      {"cut.x12", Interchange({kGroup, "ST*837*0001", "NM1*IL*1*SMITH*JOHN"}, "\n") + "\nCLM*A37",
       "the input ends inside segment 5 (CLM), without SE, GE and IEA", false},
      {"whole.x12", Interchange(Join({{kGroup}, Transaction(2), {"GE*1*1", "IEA*1*000000001"}}), "\n"), "", false},
      {"bad.x12", Interchange({kGroup, "ST*837*0001", "nm1*IL*1*SMITH*JOHN"}, "\n"), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(testkit::WriteFile(path, c.input));
    const WriteResult r = Write(path, Options{.DateFile = false, .TimeFile = false}, nullptr);
    EXPECT_EQ(r.err.ok(), !c.fails) << r.err.message();
    EXPECT_EQ(r.fileOut.empty(), c.fails);
    EXPECT_EQ(r.incomplete, c.note);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace edi::deidentify
