#include "edi/deidentify/pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "claimgen/claimgen.h"
#include "edi/parser/x12.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/generator.h"
#include "support/copy_frame.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/memory_io.h"
#include "value_rule.h"

namespace edi::deidentify {
namespace {

using edi::platform::Position;
using edi::testkit::FixedClock;
using edi::testkit::Interchange;
using edi::testkit::Isa;
using edi::testkit::MemorySource;
using edi::testkit::StringSink;

constexpr Options kAll{true, true, true, true};

struct Copy {
  PassResult result;
  std::string out;
};

Copy Pass(const std::string& input, const Options& opt = kAll, CancelChannel* stopper = nullptr) {
  MemorySource source(input, 333);
  StringSink sink;
  Copy run{deidentify(source, sink, opt, stopper), {}};
  run.out = sink.str();
  return run;
}

class PassTest : public ::testing::Test {
 protected:
  FixedClock clock_;
  platform::ScopedClock held_{clock_};

  // random(value) as the pass draws it right after its seeding at the held second.
  std::vector<std::string> Replacements(const std::vector<std::string>& values) {
    platform::Generator::Process().Seed(static_cast<std::uint64_t>(clock_.UnixSeconds()));
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(random(v));
    return out;
  }
};

TEST_F(PassTest, ReplacesOrdinaryValuesAndKeepsTheRest) {
  const std::string input = Interchange({"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A2", "ST*837*0001",
                                         "NM1*IL*1*SMITH*JOHN****MI*123456789", "DMG*D8*19800101*M", "REF*EA*ABC-12345",
                                         "DTP*472*RD8*20180101-20181231", "SV1*HC:99213:25*10000*UN*1", "SE*7*0001",
                                         "GE*1*1", "IEA*1*000000001"},
                                        "\r\n") +
                            "\r\n";
  auto r = Replacements({"SMITH", "JOHN", "123456789"});
  const auto afterReseed = Replacements({"ABC-12345", "99213", "10000"});  // REF is the 6th segment
  r.insert(r.end(), afterReseed.begin(), afterReseed.end());
  const std::string want =
      Interchange({"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A2", "ST*837*0001",
                   "NM1*IL*1*" + r[0] + "*" + r[1] + "****MI*" + r[2], "DMG*D8*19800101*M", "REF*EA*" + r[3],
                   "DTP*472*RD8*20180101-20181231", "SV1*HC:" + r[4] + ":25*" + r[5] + "*UN*1", "SE*7*0001", "GE*1*1",
                   "IEA*1*000000001"},
                  "\r\n") +
      "\r\n";
  const Copy run = Pass(input);
  EXPECT_TRUE(run.result.err.ok()) << run.result.err.message();
  EXPECT_EQ(run.result.count, 11);
  EXPECT_EQ(run.out, want);
}

TEST_F(PassTest, KeepsTheInputsOwnSeparators) {
  const std::string input = Interchange({"GS|HC|1", "NM1|IL|1|SMITH^JOHN", "IEA|1|1"}, "", '|', '^', '!');
  const auto r = Replacements({"SMITH", "JOHN"});
  EXPECT_EQ(Pass(input).out, Interchange({"GS|HC|1", "NM1|IL|1|" + r[0] + "^" + r[1], "IEA|1|1"}, "", '|', '^', '!'));
}

// Every byte outside a replaced value stays where it was: line space of any form, empty
// segments, what follows the last segment. Only IDs are counted.
TEST_F(PassTest, TheCopyKeepsTheInputsLayout) {
  const auto r = Replacements({"SMITH"});
  const struct {
    int line;
    std::string input;  // SMITH stands where the copy has its replacement
    std::int64_t count;
  } cases[] = {
      {__LINE__, Interchange({"GS*HC*1", "", "", "NM1*IL*1*SMITH", "IEA*1*1"}, "\n"), 4},
      {__LINE__, Isa() + "\r\n  GS*HC*1~\n\n\tNM1*IL*1*SMITH~ \r\nIEA*1*1~\r\n\r\n\x1A", 4},
      {__LINE__, Isa() + "GS*HC*1~~~NM1*IL*1*SMITH~IEA*1*1", 4},
      {__LINE__, Isa() + "\nGS*HC*1~\nNM1*IL*1*SMITH", 3},
      {__LINE__, "\xEF\xBB\xBF" + Isa() + "\nGS*HC*1~\nNM1*IL*1*SMITH~\n" + std::string(5000, '\n'), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::string want = c.input;
    want.replace(want.find("SMITH"), 5, r[0]);
    const Copy run = Pass(c.input);
    EXPECT_TRUE(run.result.err.ok()) << run.result.err.message();
    EXPECT_EQ(run.result.count, c.count);
    EXPECT_EQ(run.out, want);
  }
}

// Data where a segment ID belongs means the file's separators are not what its header says:
// the file fails there, and nothing of that segment reaches the copy.
TEST_F(PassTest, StopsAtASegmentWithoutAnId) {
  const std::string input = Interchange({"GS*HC*1", "NM1*IL*1*DOE", "*SMITH*JOHN*123 MAIN STREET", "IEA*1*1"}, "\n");
  const Copy run = Pass(input);
  EXPECT_TRUE(run.result.err.Is(parser::ErrNoSegmentID)) << run.result.err.message();
  EXPECT_EQ(run.result.count, 3);
  EXPECT_EQ(run.out.find("SMITH"), std::string::npos);
  EXPECT_EQ(run.out.find("MAIN"), std::string::npos);
}

// The walk remembers how an interchange's segments start, up to their first separator, so
// that it need not read each ID again. A start that agrees with an earlier one in its first
// bytes but runs on to another separator is read by its own bytes.
TEST_F(PassTest, ASegmentStartLikeAnEarlierOneIsReadByItsOwnBytes) {
  const struct {
    int line;
    std::string segment;  // after many that start alike, and before an ordinary one
    bool hasId;
  } cases[] = {
      {__LINE__, std::string("DTP\0", 4), false},  // the ID runs into a NUL byte, and the terminator follows
      {__LINE__, std::string("LX\0", 3), false},
      {__LINE__, std::string("DTP***\0", 7), true},
      {__LINE__, "DTPQ*472", false},
      {__LINE__, "DTP*472*D8*20180101", true},
      {__LINE__, "LX*1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::vector<std::string> segments = {"GS*HC*1"};
    for (int i = 0; i < 300; ++i) segments.insert(segments.end(), {"LX*1", "DTP*472*D8*20180101"});
    segments.insert(segments.end(), {c.segment, "NM1*IL*1*SMITH", "IEA*1*1"});
    const Copy run = Pass(Interchange(segments, "\n"));
    EXPECT_TRUE(c.hasId ? run.result.err.ok() : run.result.err.Is(parser::ErrNoSegmentID)) << run.result.err.message();
    EXPECT_EQ(run.out.find("SMITH"), std::string::npos);
  }
}

// A kept segment that holds more than its definition has swallowed what its missing
// terminator should have ended: the file fails there, and nothing of it reaches the copy.
TEST_F(PassTest, AKeptSegmentPastItsDefinitionStopsTheFile) {
  const std::string gs = "GS*HC*1*2*3*4*5*6*7";
  const struct {
    int line;
    std::vector<std::string> segments;
    std::string message;  // empty for success
    Position position;    // the message's, as the error carries it
  } cases[] = {
      {__LINE__, {gs + "**", "IEA*1*1"}, "", {}},                               // empty trailing elements aside
      {__LINE__, {"DTP*472*D8*20180101", "NTE*A:B\r\n*C", "IEA*1*1"}, "", {}},  // outside a kept segment
      {__LINE__,
       {gs + "*8", "IEA*1*1"},
       "segment 2 (GS) at byte offset 107 has 9 elements where at most 8 are defined",
       {107, 2}},
      {__LINE__,
       {gs + "**9", "IEA*1*1"},
       "segment 2 (GS) at byte offset 107 has 10 elements where at most 8 are defined",
       {107, 2}},
      {__LINE__,
       {"DTP*472*D8*2018:0101*SMITH", "IEA*1*1"},
       "segment 2 (DTP) at byte offset 107: element 3 holds components where none are defined",
       {107, 2}},
      {__LINE__,
       {gs, "DMG*D8*19800101*M\r\nNM1*IL*1*SMITH", "IEA*1*1"},
       "segment 3 (DMG) at byte offset 128 holds a line break inside a value",
       {128, 3}},
      {__LINE__, {gs, "LX*1\n"}, "segment 3 (LX) at byte offset 128 holds a line break inside a value", {128, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const std::string input = Interchange(c.segments, "\n");
    // Long enough to be walked in runs, and segment by segment.
    for (const std::size_t filler : {0, 5000}) {
      std::vector<std::string> before(filler / 20, "REF*X*ABCDEFGH");
      const std::string withRun = filler == 0 ? input : Interchange(before, "\n") + input.substr(106);
      const Copy run = Pass(withRun);
      if (c.message.empty()) {
        EXPECT_TRUE(run.result.err.ok()) << run.result.err.message();
        continue;
      }
      EXPECT_TRUE(run.result.err.Is(parser::ErrSegmentOverrun)) << run.result.err.message();
      if (filler == 0) {
        EXPECT_EQ(run.result.err.message(), "parser: " + c.message + "; a segment terminator may be missing");
      }
      // Found by the walk as well: the segments and bytes before it move it on by as many.
      const Position moved{c.position.byte + (withRun.size() - input.size()),
                           c.position.segment + static_cast<std::int64_t>(before.size())};
      EXPECT_EQ(run.result.err.position(), moved);
      EXPECT_EQ(run.out.find("SMITH"), std::string::npos);
    }
  }
}

TEST_F(PassTest, AByteOrderMarkStartsTheCopyToo) {
  const std::string body = Interchange({"GS*HC*1*SENDER", "NM1*IL*1*SMITH", "IEA*1*1"}, "\r\n");
  const auto r = Replacements({"SMITH"});
  const Copy run = Pass("\xEF\xBB\xBF" + body);
  EXPECT_TRUE(run.result.err.ok()) << run.result.err.message();
  EXPECT_EQ(run.out, "\xEF\xBB\xBF" + Interchange({"GS*HC*1*SENDER", "NM1*IL*1*" + r[0], "IEA*1*1"}, "\r\n"));
  // A cancel waiting at the start still leaves nothing written.
  CancelChannel stopper;
  ASSERT_TRUE(stopper.TryPut());
  EXPECT_EQ(Pass("\xEF\xBB\xBF" + body, kAll, &stopper).out, "");
}

// Values for every rule: short ones, date shapes and near misses, numbers of every form the
// number test knows, text, composites, and exempt segments holding long values.
const std::vector<std::string> kEveryRule = {
    "GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A2",
    "NM1*IL*1*SMITHSONIAN*JOHNATHAN*L*ABC*MI*123456789",
    "REF*EA*ABCD-12345678*ABCD*1234*A1",
    "REF*D9*20180315*19991231235959123*21000101*20180315X*1999123123595912",
    "AMT*T*1234.5678E2*-INFINITY*+12345678.5*-nan*NaN*.000000001",
    "SV1*HC:99213:25*10000000*UN*1***HELLOWORLD:ABCDEFGHIJ",
    "N3*123 MAIN STREET APT 4",
    "DMG*D8*JOHNATHANSMITH*M",
    "DTP*472*RD8*20180101-20181231",
    "HI*ABK:J45909999*ABF:Z8249999",
    "NTE*ADD*HELLOWORLD12*20180315",
    // A NUL byte escapes the separator after it: "2018\0*15" is one date-shaped value.
    std::string("REF*X*2018\0*15*AB\0:CDEFGHIJ", 27),
    "SE*13*0001",
};

// The pass writes segments in place in the writer's buffer when they fit the room left (in
// runs straight from the reader's buffer, or one at a time), and rebuilds a segment from its
// elements when not (the header, long segments, a nearly full buffer): every way must keep
// exactly what the rules keep and replace the rest, for every flag.
TEST_F(PassTest, BothWaysOfWritingKeepWhatTheRulesKeep) {
  std::vector<std::string> padded = kEveryRule;
  // Longer than any buffer's room, but for kept segments, whose values must fit their elements.
  for (std::string& s : padded) {
    if (!donttouch(s.substr(0, s.find('*')))) s.append("*").append(5000, '.');
  }
  const struct {
    int line;
    std::string input;
    std::size_t writerBytes;
  } cases[] = {
      {__LINE__, Interchange(kEveryRule, "\r\n"), std::size_t{1} << 20},              // all but the header in place
      {__LINE__, Interchange(padded, "\n"), platform::BufferedWriter::kDefaultSize},  // all but kept ones rebuilt
  };
  for (const auto& c : cases) {
    for (const Options opt : {Options{true, true}, Options{true, false}, Options{false, true}, Options{false, false}}) {
      SCOPED_TRACE(testing::Message() << "row at line " << c.line << ", DeText " << opt.DeText << ", DeNum "
                                      << opt.DeNum);
      MemorySource source(c.input, 777);
      StringSink sink;
      platform::BufferedWriter writer(sink, c.writerBytes);
      const PassResult result = deidentify(source, writer, opt, nullptr);
      const testkit::Frame frame = testkit::FrameOf(c.input, opt);
      EXPECT_TRUE(result.err.ok()) << result.err.message();
      EXPECT_EQ(result.count, static_cast<std::int64_t>(frame.ids.size()));
      ASSERT_EQ(sink.str().size(), frame.bytes.size());
      EXPECT_EQ(testkit::CopyFault(frame, sink.str()), "");
      EXPECT_EQ(sink.str() == frame.bytes, !opt.DeText && !opt.DeNum);
    }
  }
}

// Segments that stand whole in the reader's buffer are walked in runs; a source that gives
// one byte at a time leaves none there, so the scanner hands out every one. Both ways give the
// same bytes, the same draws included, over realistic claims of every layout, for every flag.
TEST_F(PassTest, RunsAndOneSegmentAtATimeGiveTheSameCopy) {
  const std::string plain = claimgen::GenerateString({.bytes = 100000, .lineBreak = "\r\n"});
  std::string indented;
  std::string everyOther;
  for (std::size_t at = 0, line = 0, next; at < plain.size(); at = next, ++line) {
    next = std::min(plain.find('\n', at), plain.size() - 1) + 1;
    const std::string_view text(plain.data() + at, next - at);
    indented.append(at == 0 ? "" : "  ").append(text);
    everyOther.append(line % 2 == 1 ? "\t" : "").append(text);
  }
  const std::string empties =
      Interchange({"GS*HC*1", "", "NM1*IL*1*SMITH*JOHN", "", "", "REF*EA*123456789", "IEA*1*1"});
  for (const std::string* input : std::vector<const std::string*>{&plain, &indented, &everyOther, &empties}) {
    for (const Options opt : {Options{true, true}, Options{true, false}, Options{false, true}, Options{false, false}}) {
      SCOPED_TRACE(testing::Message() << "input of " << input->size() << " bytes, DeText " << opt.DeText << ", DeNum "
                                      << opt.DeNum);
      const Copy runs = Pass(*input, opt);
      MemorySource source(*input, 1);
      StringSink single;
      const PassResult result = deidentify(source, single, opt, nullptr);
      ASSERT_TRUE(runs.result.err.ok()) << runs.result.err.message();
      EXPECT_EQ(runs.result.count, result.count);
      EXPECT_TRUE(runs.out == single.str());
      EXPECT_EQ(runs.out == *input, !opt.DeText && !opt.DeNum);
    }
  }
}

// The walk reads its draws from rows made once per seed; the editor, which a run that counts
// takes, draws word by word. Both give the same bytes over realistic claims, with every group
// in the same second (rows reused) and in a second of its own (rows made for each), where
// surplus draws and their redrawing are met; and over values whose draws run past the rows.
TEST_F(PassTest, RowsAndWordByWordDrawsGiveTheSameCopy) {
  const std::string claims = claimgen::GenerateString({.bytes = 200000});
  std::vector<std::string> longValues = {"GS*HC*1"};
  // Text and numbers (of up to 308 digits) in turn, so that either flag reaches past the rows.
  for (std::size_t i = 0; i < 6; ++i) {
    const bool text = i % 2 == 0;
    std::string segment = "NTE*ADD";
    for (std::size_t j = 0; j < 3 + 3 * i; ++j) segment.append("*").append(text ? 900 : 300, text ? 'q' : '7');
    longValues.push_back(segment);
  }
  const std::string pastTheRows = Interchange(longValues);
  for (const std::string* input : {&claims, &pastTheRows}) {
    for (const bool ticking : {false, true}) {
      for (const Options opt :
           {Options{true, true}, Options{true, false}, Options{false, true}, Options{false, false}}) {
        SCOPED_TRACE(testing::Message() << "input of " << input->size() << " bytes, ticking " << ticking << ", DeText "
                                        << opt.DeText << ", DeNum " << opt.DeNum);
        const auto copy = [&](bool wordByWord) {
          FixedClock clock;
          if (ticking) clock.Tick();
          const platform::ScopedClock held(clock);
          Options o = opt;
          o.CountKept = wordByWord;
          return Pass(*input, o);
        };
        const Copy rows = copy(false);
        const Copy words = copy(true);
        ASSERT_TRUE(rows.result.err.ok()) << rows.result.err.message();
        EXPECT_TRUE(rows.out == words.out);
        EXPECT_EQ(rows.out == *input, !opt.DeText && !opt.DeNum);
      }
    }
  }
}

TEST_F(PassTest, BothFlagsClearCopiesEveryValue) {
  const std::string input = Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN****MI*123456789", "IEA*1*1"}, "\r\n") + "\r\n";
  const Copy run = Pass(input, {false, false, true, true});
  EXPECT_EQ(run.out, input);
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines(1);
  for (char c : s) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

TEST_F(PassTest, GroupsOfFiveInTheSameSecondGetTheSameReplacements) {
  // Re-seeded before segments 0, 5 and 10 (ISA first), with the same second: the segments
  // after each re-seeding draw the same replacements, the others go on with the sequence. A
  // filler in GS, which draws nothing, moves the end of the writer's buffer, where segments
  // are written one at a time, over every segment after it.
  std::vector<std::string> segments = {"GS*HC*1",    "REF*X*AAAA", "REF*X*BBBB", "REF*X*CCCC", "REF*X*AAAA",
                                       "REF*X*BBBB", "REF*X*CCCC", "NTE*X*ZZZZ", "NTE*X*ZZZZ", "REF*X*AAAA",
                                       "REF*X*BBBB", "REF*X*CCCC", "SE*12*0001", "GE*1*1"};
  for (std::size_t filler = 3800; filler < 4000; ++filler) {
    SCOPED_TRACE(filler);
    segments[0] = "GS*HC*" + std::string(filler, '.');
    const auto held = Lines(Pass(Interchange(segments)).out);
    ASSERT_EQ(held.size(), 15u);
    const std::vector first(held.begin() + 2, held.begin() + 5);
    ASSERT_EQ(first, std::vector(held.begin() + 5, held.begin() + 8));
    ASSERT_EQ(first, std::vector(held.begin() + 10, held.begin() + 13));
    ASSERT_NE(held[8], held[9]);
    ASSERT_NE(held[2], "REF*X*AAAA~");
  }

  clock_.Tick();  // a new second at every seeding: the groups now differ
  const auto ticking = Lines(Pass(Interchange(segments)).out);
  EXPECT_NE(std::vector(ticking.begin() + 2, ticking.begin() + 5),
            std::vector(ticking.begin() + 5, ticking.begin() + 8));
}

// A source that runs something else before every read, as another run's pass may on another
// thread: wherever a read falls in a group of five.
class InterruptedSource final : public platform::ByteSource {
 public:
  InterruptedSource(std::string_view data, std::function<void()> meanwhile)
      : data_(data, 333), meanwhile_(std::move(meanwhile)) {}
  ReadResult Read(std::span<char> buf) override {
    meanwhile_();
    return data_.Read(buf);
  }

 private:
  MemorySource data_;
  std::function<void()> meanwhile_;
};

// Each group of five segments draws from a generator of its own: a run that seeds and draws
// in the middle of another's group, in the same second, changes nothing of either's copy.
TEST_F(PassTest, OverlappingRunsEachGiveTheCopyTheyGiveAlone) {
  // Of 60 bytes, so that the reads of 333 bytes fall all over the groups of five.
  std::vector<std::string> segments(40, "NTE*" + std::string(33, 'A') + "*" + std::string(20, '7'));
  segments.front() = "GS*HC*1";
  const std::string first = Interchange(segments);
  const std::string second = Interchange({"GS*HC*2", "NM1*IL*1*SMITH*JOHN****MI*123456789", "IEA*1*2"});
  const std::string firstAlone = Pass(first).out;
  const std::string secondAlone = Pass(second).out;
  ASSERT_NE(firstAlone, first);

  int meanwhile = 0;
  StringSink sink;
  InterruptedSource source(first, [&] {
    ++meanwhile;
    EXPECT_EQ(Pass(second).out, secondAlone);
  });
  const PassResult result = deidentify(source, sink, kAll, nullptr);
  ASSERT_TRUE(result.err.ok()) << result.err.message();
  ASSERT_GT(meanwhile, 5);
  EXPECT_TRUE(sink.str() == firstAlone);
}

TEST_F(PassTest, CancelWaitingAtTheStartWritesNothing) {
  CancelChannel stopper;
  ASSERT_TRUE(stopper.TryPut());
  ASSERT_TRUE(stopper.TryPut());
  const Copy run = Pass(Interchange({"GS*HC*1*SENDER*RECEIVER", "IEA*1*1"}), kAll, &stopper);
  EXPECT_TRUE(run.result.err.Is(ErrCancel));
  EXPECT_EQ(run.result.count, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(stopper.Size(), 1);  // one request ends the pass; the other stays
  EXPECT_EQ(ErrCancel.message(), "deidentify: cancelled");
}

TEST_F(PassTest, CancelArrivingLaterIsTakenAtTheNextHundred) {
  CancelChannel stopper;
  // The 30th seeding comes before the 146th written segment, while segment 150 is near.
  clock_.onRead = [&stopper](int read) {
    if (read == 30) (void)stopper.TryPut();
  };
  std::vector<std::string> segments(249, "REF*EA*ABCDEF");
  segments.front() = "GS*HC*1";
  const std::string input = Interchange(segments);
  const Copy run = Pass(input, kAll, &stopper);
  EXPECT_TRUE(run.result.err.Is(ErrCancel));
  EXPECT_EQ(run.result.count, 0);
  // Everything before the 201st segment was written and flushed.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '~'), 200);
  EXPECT_EQ(run.out.back(), '~');
}

TEST_F(PassTest, CancelReachesARunOfLongSegmentsWithinAFewMiB) {
  CancelChannel stopper;
  clock_.onRead = [&stopper](int read) {
    if (read == 2) (void)stopper.TryPut();  // the header of this pass: the clock counts on  // at the sixth segment
  };
  std::vector<std::string> segments(40, "NTE*" + std::string(300 * 1000, 'A'));
  segments.front() = "GS*HC*1";
  const Copy run = Pass(Interchange(segments), kAll, &stopper);
  EXPECT_TRUE(run.result.err.Is(ErrCancel));
  EXPECT_LT(run.out.size(), std::size_t{3} << 20);
}

// A source that gives its bytes a few at a time, as a filter on a pipe does, and then a
// value that never ends.
class TricklingSource final : public platform::ByteSource {
 public:
  explicit TricklingSource(std::string start) : start_(std::move(start)) {}
  ReadResult Read(std::span<char> buf) override {
    const std::size_t n = std::min<std::size_t>(buf.size(), 512);
    for (std::size_t i = 0; i < n; ++i, ++offered_) buf[i] = offered_ < start_.size() ? start_[offered_] : 'A';
    return {n, false, {}};
  }
  std::size_t offered() const { return offered_; }

 private:
  std::string start_;
  std::size_t offered_ = 0;
};

// A request that arrives after the first look reaches the pass within 1 MiB of input, however
// the input comes: as empty segments, which are no segments to count, or as one segment that
// never ends, looked at between its reads.
TEST_F(PassTest, CancelReachesEmptySegmentsAndASegmentThatNeverEnds) {
  CancelChannel stopper;
  clock_.onRead = [&stopper](int read) {
    if (read == 1) (void)stopper.TryPut();  // as the header is written, after the first look
  };
  const std::string empties = Interchange({"GS*HC*1"}) + std::string(std::size_t{3} << 20, '~');
  MemorySource source(empties, 64 * 1024);
  StringSink sink;
  const PassResult byEmpties = deidentify(source, sink, kAll, &stopper);
  EXPECT_TRUE(byEmpties.err.Is(ErrCancel)) << byEmpties.err.message();
  EXPECT_LE(sink.str().size(), (std::size_t{1} << 20) + 200);
  EXPECT_EQ(stopper.Size(), 0);

  clock_.onRead = [&stopper](int read) {
    if (read == 2) (void)stopper.TryPut();  // the header of this pass: the clock counts on
  };
  TricklingSource trickling(Isa() + "\nGS*HC*1~\nNTE*");
  StringSink never;
  const PassResult byReads = deidentify(trickling, never, kAll, &stopper);
  EXPECT_TRUE(byReads.err.Is(ErrCancel)) << byReads.err.message();
  EXPECT_EQ(byReads.count, 0);
  EXPECT_LT(trickling.offered(), std::size_t{64} << 10);
  EXPECT_EQ(stopper.Size(), 0);
}

TEST_F(PassTest, CancelAfterTheLastCheckWaitsForTheNextPass) {
  CancelChannel late;
  clock_.onRead = [&late](int read) {
    if (read == 30) (void)late.TryPut();
  };
  std::vector<std::string> segments(199, "REF*EA*ABCDEF");
  segments.front() = "GS*HC*1";
  const Copy whole = Pass(Interchange(segments), kAll, &late);
  EXPECT_TRUE(whole.result.err.ok());
  EXPECT_EQ(whole.result.count, 200);
  EXPECT_EQ(late.Size(), 1);  // left for the next pass on the same channel
}

TEST_F(PassTest, SinkErrorsComeBackUnchangedWithTheCountBeforeThem) {
  const Error full = Error::Make("write out.x12: no space left on device");
  const std::string small = Interchange({"GS*HC*1", "NM1*IL*1*SMITH", "IEA*1*1"});
  std::vector<std::string> segments(600, "REF*EA*ABCDEFGHIJ");
  segments.front() = "GS*HC*123456789";  // as long as the others
  const std::string large = Interchange(segments);
  const struct {
    int line;
    const std::string& input;
    std::size_t budget;
    std::int64_t count;
  } cases[] = {
      {__LINE__, small, 0, 4},  // all of it fits the buffer: the final flush is the first hand-over
      // The header is 106 bytes and every later segment 19 with its line break.
      {__LINE__, large, 0, 1 + (4096 - 106) / 19},
      {__LINE__, large, 5000, 1 + (2 * 4096 - 106) / 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    MemorySource source(c.input);
    StringSink sink(c.budget, full);
    const PassResult result = deidentify(source, sink, kAll, nullptr);
    EXPECT_TRUE(result.err.Is(full)) << result.err.message();
    EXPECT_EQ(result.count, c.count);
  }
}

TEST_F(PassTest, ScannerErrorsComeBackUnchanged) {
  EXPECT_TRUE(Pass("not an interchange at all, but long enough to be looked at: " + std::string(100, '.'))
                  .result.err.Is(parser::ErrNoISA));
  const Copy shortRun = Pass("ISA*00");
  EXPECT_TRUE(shortRun.result.err.Is(parser::ErrNoX12Seps));
  EXPECT_EQ(shortRun.out, "");
}

// A sink may draw from the generator itself, as another run's task might: the pass never hands
// its buffer over while it holds the generator's lock, or this would wait forever.
TEST_F(PassTest, ASinkThatDrawsNeverWaitsOnThePass) {
  class DrawingSink final : public platform::ByteSink {
   public:
    Error Write(std::span<const char> data) override {
      platform::Generator::Words drawing(platform::Generator::Process());
      (void)drawing.Next();
      return copy.Write(data);
    }
    StringSink copy;
  };
  // A value longer than the writer's buffer is handed over while it is being replaced.
  const std::string input = Interchange({"GS*HC*1", "NTE*ADD*" + std::string(20000, 'A') + "*ABCDEFGHIJ", "IEA*1*1"});
  DrawingSink sink;
  std::promise<PassResult> done;
  std::future<PassResult> finished = done.get_future();
  std::thread run([&] {
    MemorySource source(input);
    done.set_value(deidentify(source, sink, kAll, nullptr));
  });
  if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fputs("PassTest.ASinkThatDrawsNeverWaitsOnThePass: the pass is stuck on the generator's lock\n", stderr);
    std::_Exit(1);  // a thread stuck on a lock cannot be joined
  }
  run.join();
  EXPECT_TRUE(finished.get().err.ok());
  EXPECT_EQ(testkit::CopyFault(testkit::FrameOf(input), sink.copy.str()), "");
  EXPECT_EQ(sink.copy.str().size(), testkit::FrameOf(input).bytes.size());
}

TEST(DontTouch, HoldsTheEnvelopesAndTheFixedSet) {
  for (const char* id : {"ISA", "GS", "ST", "SE", "GE", "IEA", "DTM", "DTP", "DMG", "HL", "LX", "BHT", "HI"}) {
    EXPECT_TRUE(donttouch(id)) << id;
  }
  for (const char* id : {"NM1", "isa", "HI ", "H", "", "REF", "CLM", "N3"}) EXPECT_FALSE(donttouch(id)) << id;
}

}  // namespace
}  // namespace edi::deidentify
