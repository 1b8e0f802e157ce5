// Every value a segment keeps must fit its element: a kept segment that swallowed the next
// (a lost terminator) or holds a value after its ID fails the file under every rule set, and
// nothing of it reaches the copy; the shapes real files have still fit.
#include "kept_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "edi/deidentify/input_end.h"
#include "edi/deidentify/key.h"
#include "edi/deidentify/pass.h"
#include "edi/parser/x12.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/memory_io.h"

namespace edi::deidentify {
namespace {

using testkit::Interchange;

const Key kKey(std::array<unsigned char, kKeyBytes>{4, 2});

// The rule sets a file may be copied under.
struct RuleSet {
  const char* name;
  Options opt;
};
const RuleSet kRuleSets[] = {
    {"default", Options{}},
    {"counted", Options{.CountKept = true}},
    {"safe harbor", Options{.profile = Profile::SafeHarbor}},
    {"keyed", Options{.key = &kKey}},
    {"keyed, dates shifted", Options{.key = &kKey, .ShiftDates = true}},
};

// A professional claim's group and transaction set, which the maps define, so that codes are
// checked; a dental claim's, which they do not, so that types and lengths alone are.
const std::vector<std::string> kMapped = {"GS*HC*SENDER*RECEIVER*20240101*1200*1*X*005010X222A1",
                                          "ST*837*0001*005010X222A1", "BHT*0019*00*0123*20240101*1200*CH"};
const std::vector<std::string> kUnmapped = {"GS*HC*SENDER*RECEIVER*20240101*1200*1*X*005010X224A2",
                                            "ST*837*0001*005010X224A2", "BHT*0019*00*0123*20240101*1200*CH"};

// The interchange of the group and transaction set's segments, then `body`, then their
// trailers, all on one line as a file without line breaks is.
std::string InGroup(const std::vector<std::string>& group, const std::vector<std::string>& body) {
  std::vector<std::string> segments = group;
  segments.insert(segments.end(), body.begin(), body.end());
  segments.insert(segments.end(), {"SE*9*0001", "GE*1*1", "IEA*1*000000001"});
  return Interchange(segments, "");
}

struct Outcome {
  PassResult result;
  std::string copy;
};

Outcome Copy(const std::string& input, const Options& opt) {
  const testkit::FixedClock clock;
  const platform::ScopedClock held(clock);
  testkit::MemorySource source(input, 100);
  testkit::StringSink sink;
  Outcome run{deidentify(source, sink, opt, nullptr), {}};
  run.copy = sink.str();
  return run;
}

// One lost terminator in a single-line file, or a value after a kept segment's ID: the values
// of the next segment would be copied as kept.
TEST(KeptValues, ASwallowedSegmentFailsTheFileUnderEveryRuleSet) {
  const struct {
    int line;
    std::string segment;
    std::string leaked;  // what must not reach the copy
  } cases[] = {
      {__LINE__, "DMG*D8*19730501*MNM1*QC*1*WHITAKER*THEODORE", "WHITAKER"},
      {__LINE__, "DMG*D8*19730501*MREF*SY*987654321", "987654321"},
      {__LINE__, "HI*BK:0340*BF:V7389NM1*DN*1*WHITAKER*THEODORE****XX*1234567893", "WHITAKER"},
      {__LINE__, "DTM*472*20061003N3*742 EVERGREEN TERRACE", "EVERGREEN"},
      {__LINE__, "HL*1**20*1NM1*85*2*CLINIC SUNRISE", "SUNRISE"},
      {__LINE__, "LX*1NM1*IL*1*WHITAKER", "WHITAKER"},
      {__LINE__, "DTP*472*D8*20061003NM1*IL*1*WHITAKER", "WHITAKER"},
      // A value after the ID, where no kept segment has one.
      {__LINE__, "HI:WHITAKER THEODORE*BK:0340", "WHITAKER"},
      {__LINE__, "DMG:WHITAKER THEODORE*D8*19730501*M", "WHITAKER"},
      {__LINE__, "HL:WHITAKER THEODORE*1**20*1", "WHITAKER"},
      {__LINE__, "ST:WHITAKER THEODORE*837*0002", "WHITAKER"},
      // A NUL byte makes the separator after it data: HL04 holds 1, NUL, *SECRETVALUE.
      {__LINE__, std::string("HL*1**20*1\0*SECRETVALUE", 23), "SECRETVALUE"},
  };
  for (const auto& c : cases) {
    for (const auto* group : {&kMapped, &kUnmapped}) {
      const std::string input = InGroup(*group, {"NM1*85*2*CLINIC*****XX*1234567893", c.segment});
      for (const RuleSet& rules : kRuleSets) {
        SCOPED_TRACE(testing::Message() << "row at line " << c.line << ", " << (group == &kMapped ? "" : "un")
                                        << "mapped, " << rules.name);
        const Outcome run = Copy(input, rules.opt);
        EXPECT_TRUE(run.result.err.Is(parser::ErrSegmentOverrun)) << run.result.err.message();
        EXPECT_TRUE(run.result.err.message().ends_with("; a segment terminator may be missing"))
            << run.result.err.message();
        EXPECT_EQ(run.copy.find(c.leaked), std::string::npos) << run.copy;
      }
    }
  }
}

// What does not fit is named by its element, never shown: type, length, calendar, code,
// components and elements where none are defined.
TEST(KeptValues, AValueThatDoesNotFitNamesItsElement) {
  const struct {
    int line;
    std::string segment;
    bool mapped;
    std::string what;  // after "at byte offset N"; empty when it fits
  } cases[] = {
      {__LINE__, "DMG*D8*19730501*MNM1", false, ": element 3 holds 4 bytes where at most 1 is defined"},
      {__LINE__, "DTM*472*20061003N3", false, ": element 2 holds 10 bytes where at most 8 are defined"},
      {__LINE__, "DTM*472*20060230", false, ": element 2 holds a value that is not a date"},
      {__LINE__, "DTM*472*2006023A", false, ": element 2 holds a value that is not a date"},
      {__LINE__, "DTM*472*20060228*24A0", false, ": element 3 holds a value that is not a time"},
      {__LINE__, "DTM*472*20080229*2359", false, ""},
      {__LINE__, "LX*1A", false, ": element 1 holds a value that is not a whole number"},
      {__LINE__, "LX*1234567", false, ": element 1 holds 7 digits where at most 6 are defined"},
      {__LINE__, "DTP*47*D8*20060101", false, ": element 1 holds 2 bytes where at least 3 are defined"},
      {__LINE__, "DTP*999*D8*20060101", true, ": element 1 holds a code its definition does not list"},
      {__LINE__, "DTP*999*D8*20060101", false, ""},
      {__LINE__, "DMG*D8*19730501*X", true, ": element 3 holds a code its definition does not list"},
      {__LINE__, "HI*BK:0340*XX:1234", true, ": component 1 of element 2 holds a code its definition does not list"},
      {__LINE__, "HI*BK:0340*XX:1234", false, ""},
      {__LINE__, "HI*BK:0340:D8:1:2:3:4:5:6:7", false,
       ": component 10 of element 1 holds a value where none is defined"},
      {__LINE__, "DTP*472*D8*2006:0101", false, ": element 3 holds components where none are defined"},
      {__LINE__, "HL*1**20*1*X", false, " has 5 elements where at most 4 are defined"},
      {__LINE__, "HL*1**20*1**", false, ""},  // empty trailing elements aside
      {__LINE__, "HI:X*BK:0340", false, ": its ID is followed by a component where none is defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const std::vector<std::string>& group = c.mapped ? kMapped : kUnmapped;
    const std::string input = InGroup(group, {c.segment});
    // The segment stands after the header and the group's three segments.
    const std::size_t offset = input.find(c.segment.substr(0, 3), 200);
    const std::string id = c.segment.substr(0, c.segment.find_first_of("*:"));
    for (const RuleSet& rules : kRuleSets) {
      SCOPED_TRACE(rules.name);
      const Outcome run = Copy(input, rules.opt);
      if (c.what.empty()) {
        EXPECT_TRUE(run.result.err.ok()) << run.result.err.message();
        continue;
      }
      EXPECT_EQ(run.result.err.message(), "parser: segment 5 (" + id + ") at byte offset " + std::to_string(offset) +
                                              c.what + "; a segment terminator may be missing");
    }
  }
}

// What real files hold where the guides say otherwise still fits: a composite's two first
// components as two elements, trailing spaces, an envelope's IDs of their sender's own width
// and zeros for its dates, and codes of transaction sets the maps do not define.
TEST(KeptValues, TheShapesOfRealFilesStillFit) {
  const struct {
    int line;
    std::vector<std::string> segments;
  } cases[] = {
      {__LINE__, {kMapped[0], kMapped[1], "HI*BK*8901*BF*87200*BF:5559"}},
      {__LINE__, {kMapped[0], kMapped[1], "HL*1**20*1 ", "BHT*0019*00*0123*20240101*1200 *CH"}},
      {__LINE__, {"GS*HC*S*MADE UP CLEARING HOUSE*000000*0000*00000000000*X*005010X222A1", kMapped[1]}},
      {__LINE__, {"GS*PO*SENDER*RECEIVER*20240101*1200*1*X*004010", "ST*850*0001", "DTM*002*20240101"}},
      {__LINE__, {"GS*SH*SENDER*RECEIVER*20240101*1200*1*X*004060", "ST*856*0001", "HL*1**S", "HL*2*1*O"}},
      {__LINE__, {"GS*FA*SENDER*RECEIVER*20240101*1200*1*X*005010X231", "ST*997*0001", "AK1*HC*1"}},
      {__LINE__, {kMapped[0], "ST", "ST*837*0001"}},  // a transaction set without its ID
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::vector<std::string> segments = c.segments;
    segments.insert(segments.end(), {"SE*3*0001", "GE*1*1", "IEA*1*000000001"});
    const std::string input = Interchange(segments);
    for (const RuleSet& rules : kRuleSets) {
      SCOPED_TRACE(rules.name);
      EXPECT_TRUE(Copy(input, rules.opt).result.err.ok()) << Copy(input, rules.opt).result.err.message();
    }
  }
}

// The walk's quick look and the closer one agree on every value: each case above, its
// neighbours one byte longer or shorter, and each with one byte changed after one of its shape
// was accepted.
TEST(KeptValues, TheQuickLookAgreesWithTheCloserOne) {
  const parser::Separators seps;
  for (const bool mapped : {false, true}) {
    KeptValues kept;
    for (const std::string& s : mapped ? kMapped : kUnmapped) kept.Enter(s, seps);
    for (std::string segment :
         {"DMG*D8*19730501*M", "DTM*472*20061003", "DTM*472*20060228*2359", "LX*123456", "DTP*472*D8*20060101",
          "HL*1**20*1", "HI*BK:0340*BF:V7389", "HI*BK*8901*BF*87200", "SE*12*0001", "BHT*0019*00*0123*20240101*1200*CH",
          "DTP*472*RD8*20060101-20061231", "HL*12*11*22*0",
          // 63 bytes, then 64, as many as the quick look takes, then 65
          "HI*BK:0340*BF:V7389*BF:V7390*BF:V7391*BF:V7392*BF:V7393*BF:V739"}) {
      for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(segment);
        std::string padded = segment + std::string(64, '~');
        const std::size_t number = KeptNumber(PackId(segment.substr(0, segment.find_first_of("*:"))));
        ASSERT_NE(number, 0u);
        EXPECT_EQ(kept.FitsPadded(number, padded.data(), segment.size(), seps), kept.Check(segment, seps, false).ok());
        // Of the same shape as one just accepted, which the quick look remembers: a byte changed.
        for (std::size_t at = segment.find('*') + 1; at < segment.size(); ++at) {
          for (const char byte : {' ', 'A', '9', '0'}) {
            std::string changed = padded;
            changed[at] = byte;
            SCOPED_TRACE(changed.substr(0, segment.size()));
            EXPECT_EQ(kept.FitsPadded(number, changed.data(), segment.size(), seps),
                      kept.Check(changed.substr(0, segment.size()), seps, false).ok());
            EXPECT_EQ(kept.FitsPadded(number, padded.data(), segment.size(), seps),
                      kept.Check(segment, seps, false).ok());
          }
        }
        segment += change == 0 ? "9" : "A";
      }
    }
  }
}

// The segment IDs in text, in order: words of two or three capitals and digits, the first a
// capital, as a README list such as "ISA, GS, ST, SE, GE and IEA" names them.
std::vector<std::string> IdsIn(std::string_view text) {
  const auto inWord = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && (inWord(text[end]) || (text[end] >= 'a' && text[end] <= 'z'))) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (word.size() >= 2 && word.size() <= 3 && word[0] >= 'A' && word[0] <= 'Z' &&
        std::all_of(word.begin(), word.end(), inWord)) {
      ids.emplace_back(word);
    }
    i = end == i ? i + 1 : end;
  }
  return ids;
}

// The text after the first `from` in text up to the next `to`; empty where either is missing.
std::string_view Between(std::string_view text, std::string_view from, std::string_view to) {
  const std::size_t begin = text.find(from);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find(to, begin + from.size());
  if (end == std::string_view::npos) return {};
  return text.substr(begin + from.size(), end - begin - from.size());
}

// The README's lists of kept segments say what the table does: what stays, the reasons a value
// stayed, and the envelope checked for its types alone.
TEST(KeptSegments, TheReadmeListsTheTable) {
  const std::string readme = testkit::ReadFile(EDI_README);
  if (readme.empty()) GTEST_SKIP() << "the README is not at " << EDI_README;
  std::vector<std::string> envelopes, others, typesOnly;
  for (const KeptSegmentRow& row : kKeptSegments) {
    (row.envelope != Envelope::kNone ? envelopes : others).emplace_back(row.segment);
    if (row.typesOnly) typesOnly.emplace_back(row.segment);
  }
  const std::string_view stays = Between(readme, "- every value of the envelope segments ", ";");
  const std::size_t split = stays.find(", and of ");
  ASSERT_NE(split, std::string_view::npos) << "the README's list of what stays is not found";
  EXPECT_EQ(IdsIn(stays.substr(0, split)), envelopes);
  EXPECT_EQ(IdsIn(stays.substr(split)), others);
  // The interchange header goes out as it stands before any value is counted.
  const std::vector<std::string> counted(envelopes.begin() + 1, envelopes.end());
  ASSERT_EQ(envelopes.front(), "ISA");
  EXPECT_EQ(IdsIn(Between(readme, "**envelope** (", ")")), counted);
  EXPECT_EQ(IdsIn(Between(readme, "**exempt segment** (", ")")), others);
  EXPECT_EQ(IdsIn(Between(readme, "group's envelope (", ")")), typesOnly);
}

// The input's end and the editor tell envelopes by the table: the segment IDs around its rows
// are none.
TEST(KeptSegments, EnvelopesAreTheTablesEnvelopeRows) {
  for (const KeptSegmentRow& row : kKeptSegments) EXPECT_EQ(EnvelopeOf(row.segment), row.envelope) << row.segment;
  for (const char* id : {"", "I", "IE", "IEAA", "ISA ", "isa", "SEG", "NM1", "ES"}) {
    EXPECT_EQ(EnvelopeOf(id), Envelope::kNone) << id;
  }
}

}  // namespace
}  // namespace edi::deidentify
