// Consistent replacements through the whole pass: one stand-in per value across segments,
// transactions, runs and keys, the rules' choice of values unchanged, claims still linked,
// and each person's dates moved together.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "claimgen/claimgen.h"
#include "edi/deidentify/key.h"
#include "edi/deidentify/pass.h"
#include "npi.h"
#include "support/copy_frame.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/memory_io.h"

namespace edi::deidentify {
namespace {

namespace chr = std::chrono;
using testkit::Interchange;

Key TestKey(unsigned char first) {
  std::array<unsigned char, kKeyBytes> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(first * 31 + i);
  return Key(bytes);
}

const Key kKey = TestKey(1);
const Key kOtherKey = TestKey(2);

Options Keyed(const Key& key = kKey, bool shift = false) {
  Options opt;
  opt.key = &key;
  opt.ShiftDates = shift;
  return opt;
}

// The shared corpus's files; none when it is not there.
std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(EDI_CORPUS_DIR)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(EDI_CORPUS_DIR)) {
    if (entry.path().extension() == ".x12") files.push_back(entry.path());
  }
  return files;
}

// The copy the pass makes of input under opt, with the clock held at `second`.
std::string Copy(const std::string& input, const Options& opt, std::int64_t second = 1521122829) {
  const testkit::FixedClock clock(second);
  const platform::ScopedClock held(clock);
  testkit::MemorySource source(input);
  testkit::StringSink sink;
  const PassResult r = deidentify(source, sink, opt, nullptr);
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  return sink.str();
}

// Every segment of an interchange as its elements, the ID first.
std::vector<std::vector<std::string>> Segments(const std::string& x12) {
  std::vector<std::vector<std::string>> out;
  std::size_t at = x12.find('~') + 1;  // past the header
  for (std::size_t end; (end = x12.find('~', at)) != std::string::npos; at = end + 1) {
    std::string segment = x12.substr(at, end - at);
    segment.erase(0, segment.find_first_not_of("\r\n"));
    std::vector<std::string> elements(1);
    for (const char c : segment) {
      if (c == '*') {
        elements.emplace_back();
      } else {
        elements.back().push_back(c);
      }
    }
    out.push_back(std::move(elements));
  }
  return out;
}

// The values of element `element` of the segments with ID `id` (and `qualifier` as their first
// element, if given), in order.
std::vector<std::string> ValuesOf(const std::string& x12, const std::string& id, std::size_t element,
                                  const std::string& qualifier = {}) {
  std::vector<std::string> out;
  for (const auto& s : Segments(x12)) {
    if (s[0] == id && s.size() > element && (qualifier.empty() || s[1] == qualifier)) out.push_back(s[element]);
  }
  return out;
}

// One member, M1000001, in an 834, an 837 and an 835, with a second person beside them in
// each. Dates about M1000001: birth on 29 February, a coverage year, service and admission
// across month and year ends.
// clang-format off
const std::string k834 = Interchange({
    "ST*834*0001*005010X220A1", "BGN*00*REF77*20240105*1200****2",
    "INS*Y*18*021*28*A***FT", "REF*0F*M1000001", "REF*1L*GRP4411", "DTP*356*D8*20240101",
    "NM1*IL*1*WALKER*JOSEPHINE*Q***34*123456789", "N3*1200 CEDAR AVENUE", "N4*SPRINGFIELD*IL*627040001",
    "DMG*D8*19800229*F", "HD*021**HLT", "DTP*348*D8*20240101", "DTP*349*D8*20241231",
    "INS*N*19*021*28*A", "REF*0F*M2000002", "NM1*IL*1*WALKER*THEODORE****34*987654321", "DMG*D8*20100615*M",
    "SE*17*0001"});
const std::string k837 = Interchange({
    "ST*837*0001*005010X222A1", "BHT*0019*00*142645*20240907*1659*CH",
    "HL*1**20*1", "NM1*85*2*CEDAR CLINIC*****XX*1234567893",
    "HL*2*1*22*0", "SBR*P*18*GRP4411******CI", "NM1*IL*1*WALKER*JOSEPHINE*Q***MI*M1000001",
    "N3*1200 CEDAR AVENUE", "N4*SPRINGFIELD*IL*627040001", "DMG*D8*19800229*F",
    "CLM*PCN0000077*1500***11:B:1*Y*A*Y*Y", "DTP*435*RD8*20231230-20240102", "LX*1", "SV1*HC:99214*150*UN*1***1",
    "DTP*472*D8*20231231", "LX*2", "SV1*HC:99213*100*UN*1***1", "DTP*472*D8*20240229",
    "HL*3*1*22*0", "NM1*IL*1*WALKER*THEODORE****MI*M2000002", "DMG*D8*20100615*M",
    "CLM*PCN0000078*90***11:B:1*Y*A*Y*Y", "LX*1", "SV1*HC:99213*90*UN*1***1", "DTP*472*D8*20240301",
    "HL*4*3*23*0", "NM1*QC*1*WALKER*INFANT", "DMG*D8*20240110*F", "SE*28*0001"});
const std::string k835 = Interchange({
    "ST*835*0001", "BPR*I*1590*C*ACH", "TRN*1*CHK12345*1512345678", "DTM*405*20240315",
    "CLP*PCN0000077*1*1500*1500**12*CLAIMREF01", "NM1*QC*1*WALKER*JOSEPHINE*Q***MI*M1000001",
    "NM1*IL*1*WALKER*JOSEPHINE*Q***MI*M1000001", "DTM*232*20231230", "DTM*233*20240102",
    "SVC*HC:99214*150*150", "DTM*472*20231231", "SVC*HC:99213*100*100", "DTM*472*20240229",
    "CLP*PCN0000078*1*90*90**12*CLAIMREF02", "NM1*QC*1*WALKER*THEODORE****MI*M2000002",
    "SVC*HC:99213*90*90", "DTM*472*20240301", "SE*18*0001"});
// clang-format on

// A key alone takes the walk, which finds NPIs by their segment and element itself; a run that
// counts sends every segment through the editor. Counting changes no byte, so both copies must
// be the same: over generated claims, values and segments past the writer's room, NPIs in
// either segment, in components and beside other qualifiers, separators a NUL byte makes data,
// and the corpus, with every setting of the flags.
TEST(KeyedPass, TheWalkGivesTheEditorsCopy) {
  std::vector<std::string> inputs = {
      claimgen::GenerateString({.bytes = 200'000}),
      Interchange({"GS*HC*1", "NM1*85*2*CLINIC*****XX*1234567893", "N1*PR*PAYER*XX*1234567893",
                   "NM1*IL*1*SMITH*JOHN****MI*123456789", "N1*PE*ACME*FI*1999999984", "NM1:X*85*2*A*****XX*1234567893",
                   "NM1:SMITHJOHN:AB*85*2*A*****XX*1234567893", "REF:SMITHJOHN*EA*1",
                   "NTE*ADD*" + std::string(5000, 'q') + "*" + std::string(5000, '7'),
                   "NM1*85*2*" + std::string(5000, 'Q') + "*****XX*1234567893",
                   "NM1*85*2*A*****XX*1234567893:1234567893", "NM1*IL*1*A****MI*1234567893",
                   "N1*PR*PAYER*FI*1234567893",
                   // A NUL byte makes the separator after it data: "AB", NUL, "*CD" is one value.
                   std::string("NM1*IL*1*AB\0*CD*JOHN\0:SMITH****MI*12\0*3", 39), std::string("N3*\0*ELM", 8),
                   "SE*6*0001", "GE*1*1", "IEA*1*1"}),
      // A trace number is a person's in an eligibility answer, a payment's in a remittance.
      Interchange({"GS*HB*1", "ST*271*0001", "TRN*2*TRACE1234*9ORIGINATOR", "SE*3*0001", "ST*835*0002",
                   "TRN*1*TRACE1234*1512345678", "SE*3*0002", "GE*2*1", "IEA*1*1"}),
  };
  for (const std::filesystem::path& path : CorpusFiles()) inputs.push_back(testkit::ReadFile(path));
  for (const std::string& input : inputs) {
    for (const auto& [deText, deNum] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
      SCOPED_TRACE(testing::Message() << "input of " << input.size() << " bytes, DeText " << deText << " DeNum "
                                      << deNum);
      Options opt = Keyed();
      opt.DeText = deText;
      opt.DeNum = deNum;
      const auto run = [&input, opt](bool counts) {
        const testkit::FixedClock clock(1521122829);
        const platform::ScopedClock held(clock);
        testkit::MemorySource source(input);
        testkit::StringSink sink;
        Options o = opt;
        o.CountKept = counts;
        const PassResult r = deidentify(source, sink, o, nullptr);
        return std::pair{sink.str(), r.err.message()};
      };
      const auto walked = run(false);
      const auto edited = run(true);
      EXPECT_EQ(walked.second, edited.second);
      EXPECT_TRUE(walked.first == edited.first);
    }
  }
}

TEST(KeyedPass, KeepsWhatTheRulesKeepAndReplacesTheRest) {
  const std::string claims = claimgen::GenerateString({.bytes = 100'000});
  for (const auto& [deText, deNum] : {std::pair{true, true}, {true, false}, {false, true}}) {
    SCOPED_TRACE(testing::Message() << "DeText " << deText << " DeNum " << deNum);
    Options opt = Keyed();
    opt.DeText = deText;
    opt.DeNum = deNum;
    const std::string copy = Copy(claims, opt);
    EXPECT_EQ(testkit::CopyFault(testkit::FrameOf(claims, opt), copy), "");
  }
}

// A value is hashed as it stands with its element's kind, wherever it stands: the member's ID
// is an identifier in the 834's REF, the 837's NM109 and the 835's NM109, and so is the patient
// control number in CLM01 and CLP01.
TEST(KeyedPass, EqualValuesGetOneStandInInEverySegmentFileAndRun) {
  const std::string c834 = Copy(k834, Keyed());
  const std::string c837 = Copy(k837, Keyed());
  const std::string c835 = Copy(k835, Keyed(), 1700000000);  // another run, another second
  const std::string member = ValuesOf(c834, "REF", 2, "0F")[0];
  EXPECT_NE(member, "M1000001");
  const struct {
    int line;
    std::vector<std::string> got;
  } cases[] = {
      {__LINE__, ValuesOf(c834, "REF", 2, "0F")},
      {__LINE__, ValuesOf(c837, "NM1", 9, "IL")},
      {__LINE__, ValuesOf(c835, "NM1", 9, "QC")},
      {__LINE__, ValuesOf(c835, "NM1", 9, "IL")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    ASSERT_FALSE(c.got.empty());
    EXPECT_EQ(c.got[0], member);
  }
  EXPECT_EQ(ValuesOf(c837, "CLM", 1), ValuesOf(c835, "CLP", 1));
  EXPECT_NE(ValuesOf(c837, "CLM", 1)[0], "PCN0000077");
  EXPECT_EQ(ValuesOf(c834, "N3", 1), std::vector<std::string>{ValuesOf(c837, "N3", 1)});
  EXPECT_EQ(ValuesOf(c834, "NM1", 3)[0], ValuesOf(c837, "NM1", 3, "IL")[0]);
  EXPECT_EQ(Copy(k837, Keyed(), 42), c837) << "another run";

  // Another key: other stand-ins.
  const std::string other = Copy(k837, Keyed(kOtherKey));
  EXPECT_NE(ValuesOf(other, "NM1", 9, "IL")[0], member);
  EXPECT_NE(ValuesOf(other, "CLM", 1)[0], ValuesOf(c837, "CLM", 1)[0]);

  // An NPI stays one, under a key as under the profile.
  const std::string npi = ValuesOf(c837, "NM1", 9, "85")[0];
  EXPECT_NE(npi, "1234567893");
  EXPECT_EQ(npi[0], '1');
  EXPECT_TRUE(NpiValid(npi)) << npi;
}

// The same bytes as a patient's ZIP, a procedure code and a member's ID are three values: what
// one of them is known to be in a copy tells nothing of the others. In the walk, in the editor
// that counts and in the one that moves dates alike, and in every file.
TEST(KeyedPass, TheSameBytesInElementsOfTwoKindsGetUnrelatedStandIns) {
  const std::string claim =
      Interchange({"ST*837*0001*005010X222A1", "NM1*IL*1*WALKER*JOSEPHINE****MI*99213", "N4*SPRINGFIELD*IL*99213",
                   "CLM*PCN0000077*100", "LX*1", "SV1*HC:99213*100*UN*1", "SE*7*0001"});
  const std::string enrolment = Interchange(
      {"ST*834*0001*005010X220A1", "INS*Y*18*021*28*A", "REF*0F*99213", "N4*SPRINGFIELD*IL*99213", "SE*5*0001"});
  Options counted = Keyed();
  counted.CountKept = true;
  const std::string walked = Copy(claim, Keyed());
  const std::string zip = ValuesOf(walked, "N4", 3).at(0);
  const std::string procedure = ValuesOf(walked, "SV1", 1).at(0);
  const std::string member = ValuesOf(walked, "NM1", 9).at(0);
  EXPECT_NE(zip, "99213");
  EXPECT_NE(procedure, "HC:" + zip);
  EXPECT_NE(member, zip);
  EXPECT_NE("HC:" + member, procedure);
  for (const Options& opt : {counted, Keyed(kKey, true)}) {
    SCOPED_TRACE(testing::Message() << "counted " << opt.CountKept << ", dates shifted " << opt.ShiftDates);
    const std::string copy = Copy(claim, opt);
    EXPECT_EQ(ValuesOf(copy, "N4", 3).at(0), zip);
    EXPECT_EQ(ValuesOf(copy, "SV1", 1).at(0), procedure);
    EXPECT_EQ(ValuesOf(copy, "NM1", 9).at(0), member);
  }
  const std::string enrolled = Copy(enrolment, Keyed());
  EXPECT_EQ(ValuesOf(enrolled, "N4", 3).at(0), zip);
  EXPECT_EQ(ValuesOf(enrolled, "REF", 2, "0F").at(0), member);
}

// Under the profile a key still links people and claims, but not places: a keyed address,
// city or ZIP would be a pseudonymous geocode, the same for every member who lives there.
TEST(KeyedPass, UnderTheProfileNamesAndIdsLinkAndPlacesDoNot) {
  Options opt = Keyed();
  opt.profile = Profile::SafeHarbor;
  const std::string c834 = Copy(k834, opt);
  const std::string c837 = Copy(k837, opt);
  const std::string c835 = Copy(k835, opt);
  const std::vector<std::string> members = ValuesOf(c837, "NM1", 9, "IL");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_NE(members[0], "M1000001");
  EXPECT_EQ(ValuesOf(c834, "REF", 2, "0F"), members);
  EXPECT_EQ(ValuesOf(c835, "NM1", 9, "IL")[0], members[0]);
  EXPECT_EQ(ValuesOf(c835, "CLP", 1), ValuesOf(c837, "CLM", 1));
  EXPECT_EQ(ValuesOf(c834, "NM1", 3)[0], ValuesOf(c837, "NM1", 3, "IL")[0]);
  // Two members at one address, in one file: the area stays, the rest is drawn for each.
  const std::string twoAtOne =
      Copy(Interchange({"ST*837*0001*005010X222A1", "NM1*IL*1*WALKER*JOSEPHINE*Q***MI*M1000001", "N3*1200 CEDAR AVENUE",
                        "N4*SPRINGFIELD*IL*627040001", "NM1*IL*1*WALKER*THEODORE****MI*M2000002",
                        "N3*1200 CEDAR AVENUE", "N4*SPRINGFIELD*IL*627040001", "SE*8*0001"}),
           opt);
  const std::vector<std::string> streets = ValuesOf(twoAtOne, "N3", 1);
  const std::vector<std::string> cities = ValuesOf(twoAtOne, "N4", 1);
  const std::vector<std::string> zips = ValuesOf(twoAtOne, "N4", 3);
  ASSERT_EQ(zips.size(), 2u);
  EXPECT_NE(streets[0], streets[1]);
  EXPECT_NE(cities[0], cities[1]);
  for (const std::string& zip : zips) EXPECT_EQ(zip.substr(0, 3), "627") << zip;
  EXPECT_NE(zips[0].substr(3), zips[1].substr(3));
  EXPECT_NE(ValuesOf(c834, "N3", 1), ValuesOf(c837, "N3", 1));
  EXPECT_EQ(ValuesOf(twoAtOne, "NM1", 3)[0], ValuesOf(twoAtOne, "NM1", 3)[1]);  // WALKER, keyed
}

// Generated claims and an 835 and an 834 made from them: after de-identification each claim's
// CLM01 is still its CLP01, and each subscriber is one stand-in in all three transactions.
TEST(KeyedPass, GeneratedClaimsStayLinkedToTheirRemittanceAndEnrolment) {
  const std::string claims = claimgen::GenerateString({.bytes = 30'000, .seed = 7});
  std::vector<std::string> remit = {"ST*835*0001", "BPR*I*1*C*ACH"};
  std::vector<std::string> enrol = {"ST*834*0001*005010X220A1"};
  std::string subscriber;
  std::vector<std::string> subscribers;
  for (const auto& s : Segments(claims)) {
    if (s[0] == "NM1" && s[1] == "IL") {
      subscriber = s[9];
      subscribers.push_back(subscriber);
      enrol.insert(enrol.end(), {"INS*Y*18*021*28*A", "REF*0F*" + subscriber, "NM1*IL*1*" + s[3] + "*" + s[4]});
    }
    if (s[0] == "CLM") {
      remit.insert(remit.end(), {"CLP*" + s[1] + "*1*" + s[2] + "*" + s[2], "NM1*QC*1*X*Y****MI*" + subscriber});
    }
  }
  ASSERT_GT(subscribers.size(), 10u);
  const std::string c837 = Copy(claims, Keyed());
  const std::string c835 = Copy(Interchange(remit), Keyed());
  const std::string c834 = Copy(Interchange(enrol), Keyed());
  EXPECT_EQ(ValuesOf(c835, "CLP", 1), ValuesOf(c837, "CLM", 1));
  EXPECT_EQ(ValuesOf(c834, "REF", 2, "0F"), ValuesOf(c837, "NM1", 9, "IL"));
  std::map<std::string, std::string> standIn;  // each subscriber's in the 837
  const std::vector<std::string> ids837 = ValuesOf(c837, "NM1", 9, "IL");
  for (std::size_t i = 0; i < subscribers.size(); ++i) {
    EXPECT_NE(ids837[i], subscribers[i]);
    standIn[subscribers[i]] = ids837[i];
  }
  std::size_t claim = 0;
  for (const auto& s : Segments(Interchange(remit))) {
    if (s[0] == "NM1") {
      EXPECT_EQ(ValuesOf(c835, "NM1", 9, "QC")[claim++], standIn[s[9]]);
    }
  }
}

// The days from 1970-01-01 of a CCYYMMDD day, by the standard library's calendar.
int Day(std::string_view s) {
  const auto n = [&](std::size_t at, std::size_t len) { return std::stoi(std::string(s.substr(at, len))); };
  const chr::year_month_day ymd{chr::year(n(0, 4)), chr::month(static_cast<unsigned>(n(4, 2))),
                                chr::day(static_cast<unsigned>(n(6, 2)))};
  EXPECT_TRUE(ymd.ok()) << s;
  return static_cast<int>(chr::sys_days(ymd).time_since_epoch().count());
}

// Where the dates of each file stand, and whose they are.
struct DateAt {
  std::string id;
  std::size_t element;
  std::string qualifier;  // the segment's first element
  std::size_t nth;        // among those segments
  std::string person;
};

TEST(KeyedPass, EachPersonsDatesMoveTogetherAcrossTransactions) {
  const std::vector<std::pair<std::string, std::vector<DateAt>>> files = {
      {k834,
       {{"DTP", 3, "356", 0, "M1"},
        {"DMG", 2, "D8", 0, "M1"},
        {"DTP", 3, "348", 0, "M1"},
        {"DTP", 3, "349", 0, "M1"},
        {"DMG", 2, "D8", 1, "M2"}}},
      {k837,
       {{"DMG", 2, "D8", 0, "M1"},
        {"DTP", 3, "472", 0, "M1"},
        {"DTP", 3, "472", 1, "M1"},
        {"DMG", 2, "D8", 1, "M2"},
        {"DTP", 3, "472", 2, "M2"},
        {"DMG", 2, "D8", 2, ""}}},
      {k835,
       {{"DTM", 2, "232", 0, "M1"},
        {"DTM", 2, "233", 0, "M1"},
        {"DTM", 2, "472", 0, "M1"},
        {"DTM", 2, "472", 1, "M1"},
        {"DTM", 2, "472", 2, "M2"}}},
  };
  std::map<std::string, std::optional<int>> days;  // by person
  for (const auto& [input, dates] : files) {
    const std::string copy = Copy(input, Keyed(kKey, true));
    for (const DateAt& d : dates) {
      SCOPED_TRACE(testing::Message() << d.id << "*" << d.qualifier << " #" << d.nth);
      const std::string before = ValuesOf(input, d.id, d.element, d.qualifier).at(d.nth);
      const std::string after = ValuesOf(copy, d.id, d.element, d.qualifier).at(d.nth);
      const int moved = Day(after) - Day(before);
      EXPECT_GE(moved, -365);
      EXPECT_LE(moved, 365);
      EXPECT_NE(moved, 0);
      if (!days[d.person]) days[d.person] = moved;
      EXPECT_EQ(moved, *days[d.person]) << before << " became " << after;
    }
    // A range keeps its order and length.
    if (input == k837) {
      const std::string range = ValuesOf(copy, "DTP", 3, "435").at(0);
      EXPECT_EQ(Day(range.substr(9)) - Day(range.substr(0, 8)), 3) << range;
      EXPECT_EQ(Day(range.substr(0, 8)) - Day("20231230"), *days["M1"]) << range;
    }
    // A date about no person stays, and without shifting, so do all.
    EXPECT_EQ(ValuesOf(copy, "DTM", 2, "405"), ValuesOf(input, "DTM", 2, "405"));
    EXPECT_EQ(ValuesOf(Copy(input, Keyed()), "DMG", 2), ValuesOf(input, "DMG", 2));
  }
  EXPECT_NE(*days["M1"], *days["M2"]);
  EXPECT_NE(*days["M1"], *days[""]);

  // Another key moves them by other days.
  const std::string other = Copy(k837, Keyed(kOtherKey, true));
  EXPECT_NE(Day(ValuesOf(other, "DMG", 2)[0]) - Day("19800229"), *days["M1"]);

  // Under the profile, the year kept is the moved day's.
  Options harbor = Keyed(kKey, true);
  harbor.profile = Profile::SafeHarbor;
  const std::string kept = Copy(k837, harbor);
  const std::vector<std::string> services = ValuesOf(kept, "DTP", 3, "472");
  const std::vector<std::string> moved = ValuesOf(Copy(k837, Keyed(kKey, true)), "DTP", 3, "472");
  for (std::size_t i = 0; i < services.size(); ++i) EXPECT_EQ(services[i], moved[i].substr(0, 4) + "0101");
}

}  // namespace
}  // namespace edi::deidentify
