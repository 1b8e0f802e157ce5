// Files as a careless or hostile folder holds them, through Write: whatever stands at an
// output name, what the input really is, and inputs that would once leak or never end. Each
// case checks the result, that the input is byte-identical afterwards, and what is on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/file_name.h"
#include "edi/deidentify/key.h"
#include "edi/deidentify/pass.h"
#include "edi/parser/x12.h"
#include "support/copy_frame.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/memory_io.h"
#include "support/rule_sets.h"

namespace edi::deidentify {
namespace {

namespace fs = std::filesystem;
using edi::testkit::CopyFault;
using edi::testkit::FrameOf;
using edi::testkit::Interchange;
using edi::testkit::ReadFile;
using edi::testkit::WriteFile;

constexpr Options kPlainNames{true, true, false, false};

const std::string kClaim = Interchange({"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1",
                                        "NM1*IL*1*SMITH*JOHN****MI*123456789", "N3*1234 ELM STREET", "IEA*1*000000001"},
                                       "\n");

class HostileInputsTest : public ::testing::Test {
 public:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("edi-hostile-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fileCount = 0;  // outputs are numbered from 1, as in a new process
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  testkit::FixedClock clock_;
  platform::ScopedClock held_{clock_};
};

// The copy of kClaim, as the rules allow it.
void ExpectCopyOf(const std::string& input, const std::string& path) {
  const std::string copy = ReadFile(path);
  const testkit::Frame frame = FrameOf(input);
  EXPECT_EQ(copy.size(), frame.bytes.size()) << path;
  EXPECT_EQ(CopyFault(frame, copy), "") << path;
}

TEST_F(HostileInputsTest, WhateverStandsAtAnOutputNameIsLeftAsItWas) {
  const std::string other = "a file of the user's own\n";
  const struct {
    int line;
    const char* what;
    std::function<void(const HostileInputsTest&)> plant;  // puts something at claims_1.x12
  } cases[] = {
      {__LINE__, "a file", [&](const auto& t) { WriteFile(t.Path("claims_1.x12"), other); }},
      {__LINE__, "a hard link to the input",
       [](const auto& t) { fs::create_hard_link(t.Path("claims.x12"), t.Path("claims_1.x12")); }},
      {__LINE__, "a folder", [](const auto& t) { fs::create_directory(t.Path("claims_1.x12")); }},
#ifndef _WIN32  // making a symbolic link needs a privilege there that a test cannot count on
      {__LINE__, "a link to the input",
       [](const auto& t) { fs::create_symlink(t.Path("claims.x12"), t.Path("claims_1.x12")); }},
      {__LINE__, "a link to another file",
       [&](const auto& t) {
         WriteFile(t.Path("elsewhere"), other);
         fs::create_symlink(t.Path("elsewhere"), t.Path("claims_1.x12"));
       }},
      {__LINE__, "a dangling link",
       [](const auto& t) { fs::create_symlink(t.Path("nowhere"), t.Path("claims_1.x12")); }},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (row at line " << c.line << ")");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fileCount = 0;
    WriteFile(Path("claims.x12"), kClaim);
    c.plant(*this);
    const auto before = fs::symlink_status(Path("claims_1.x12")).type();
    const std::string plantedBytes = fs::is_regular_file(Path("claims_1.x12")) ? ReadFile(Path("claims_1.x12")) : "";

    const WriteResult r = Write(Path("claims.x12"), kPlainNames, nullptr);
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(r.fileOut, Path("claims_2.x12"));
    ExpectCopyOf(kClaim, r.fileOut);
    EXPECT_EQ(ReadFile(Path("claims.x12")), kClaim);
    EXPECT_EQ(fs::symlink_status(Path("claims_1.x12")).type(), before);
    if (!plantedBytes.empty()) {
      EXPECT_EQ(ReadFile(Path("claims_1.x12")), plantedBytes);
    }
    if (fs::exists(Path("elsewhere"))) {
      EXPECT_EQ(ReadFile(Path("elsewhere")), other);
    }
  }
}

TEST_F(HostileInputsTest, AnInputWhoseOutputNameIsAnotherInput) {
  // a.x12 first: its copy's name, a_1.x12, is the second input, which must survive to be read.
  const std::string second = Interchange({"GS*HC*OTHER*SENDER", "NM1*IL*1*DOE*JANE", "IEA*1*000000002"});
  WriteFile(Path("a.x12"), kClaim);
  WriteFile(Path("a_1.x12"), second);
  const WriteResult first = Write(Path("a.x12"), kPlainNames, nullptr);
  const WriteResult then = Write(Path("a_1.x12"), kPlainNames, nullptr);
  ASSERT_TRUE(first.err.ok() && then.err.ok());
  EXPECT_EQ(first.fileOut, Path("a_2.x12"));
  EXPECT_EQ(then.fileOut, Path("a_1_3.x12"));
  EXPECT_EQ(ReadFile(Path("a.x12")), kClaim);
  EXPECT_EQ(ReadFile(Path("a_1.x12")), second);
  ExpectCopyOf(kClaim, first.fileOut);
  ExpectCopyOf(second, then.fileOut);
}

#ifndef _WIN32  // FIFOs, /dev and permission bits; Windows has tests/core/file_win_test.cpp
TEST_F(HostileInputsTest, OnlyRegularFilesAreInputs) {
  ASSERT_EQ(::mkfifo(Path("pipe.x12").c_str(), 0600), 0);
  fs::create_directory(Path("folder.x12"));
  const struct {
    int line;
    std::string path;
    std::string why;
  } cases[] = {
      {__LINE__, Path("pipe.x12"), "not a regular file"},  // no writer: must not wait for one
      {__LINE__, "/dev/null", "not a regular file"},      {__LINE__, "/dev/zero", "not a regular file"},
      {__LINE__, Path("folder.x12"), "Is a directory"},   {__LINE__, Path("missing.x12"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const auto start = std::chrono::steady_clock::now();
    const WriteResult r = Write(c.path, kPlainNames, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.err.message(), "open " + c.path + ": " + c.why);
    EXPECT_EQ(r.fileOut, "");
    EXPECT_EQ(fileCount.load(), 0);  // no number used
  }
  EXPECT_FALSE(fs::exists("/dev/null_1"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(HostileInputsTest, TheCopyIsNoMoreReadableThanItsInput) {
  const mode_t oldMask = ::umask(022);
  // A small copy is made without a name and a large one under its hidden name: both ways.
  const std::string large = kClaim + std::string(std::size_t{1} << 20, '\n');
  for (const fs::perms perms : {fs::perms(0600), fs::perms(0640), fs::perms(0644), fs::perms(0400)}) {
    for (const std::string* input : {&kClaim, &large}) {
      SCOPED_TRACE(testing::Message() << std::oct << static_cast<int>(perms) << std::dec << ", " << input->size()
                                      << " bytes");
      WriteFile(Path("private.x12"), *input);
      fs::permissions(Path("private.x12"), perms);
      const WriteResult r = Write(Path("private.x12"), kPlainNames, nullptr);
      ASSERT_TRUE(r.err.ok()) << r.err.message();
      EXPECT_EQ(fs::status(r.fileOut).permissions(), perms);
      if (input == &kClaim) ExpectCopyOf(kClaim, r.fileOut);
      fs::remove(Path("private.x12"));
    }
  }
  ::umask(077);  // the umask still takes away
  WriteFile(Path("shared.x12"), kClaim);
  fs::permissions(Path("shared.x12"), fs::perms(0644));
  EXPECT_EQ(fs::status(Write(Path("shared.x12"), kPlainNames, nullptr).fileOut).permissions(), fs::perms(0600));
  ::umask(oldMask);
}
#endif

// A folder where every number a run could take is taken: the search ends with an error, and
// nothing is created or changed.
TEST_F(HostileInputsTest, NoFreeNameEndsTheSearchWithAnError) {
  WriteFile(Path("claims.x12"), kClaim);
  for (int n = 1; n <= 1000; ++n) WriteFile(Path("claims_" + std::to_string(n) + ".x12"), "taken");
  const WriteResult r = Write(Path("claims.x12"), kPlainNames, nullptr);
  EXPECT_EQ(r.err.message(), "deidentify: no free name for the copy of " + Path("claims.x12") + " after 1000 tries");
  EXPECT_EQ(r.fileOut, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1001);
  EXPECT_EQ(ReadFile(Path("claims_1000.x12")), "taken");
  EXPECT_EQ(ReadFile(Path("claims.x12")), kClaim);
}

// Inputs that once leaked, lost a segment or never ended: each gives a valid copy or a clear
// error, never a success that holds a name.
TEST_F(HostileInputsTest, InputsThatOnceLeakedOrLostASegment) {
  std::string wide = kClaim;
  wide.insert(wide.find("SUBMITTER") + 9, 16, ' ');  // a 122-byte header
  std::string narrow = kClaim;
  narrow.erase(narrow.find("SUBMITTER") + 9, 3);  // 103 bytes
  const std::string ta1 = Interchange({"TA1*000000001*180315*1407*A*000", "IEA*0*000000001"}, "\n") + "\n";
  std::string second = Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN****MI*123456789", "N3*1234 ELM STREET", "IEA*1*1"},
                                   "", '*', ':', '\n');
  const struct {
    int line;
    std::string input;
    const platform::Error* err;  // null for success
    std::string copyHolds;
  } cases[] = {
      {__LINE__, wide, nullptr, "IEA*1*000000001~"},
      {__LINE__, narrow, nullptr, "IEA*1*000000001~"},
      {__LINE__, "\xEF\xBB\xBF" + kClaim, nullptr, "IEA*1*000000001~"},
      {__LINE__, ta1, nullptr, "~\nTA1*"},
      {__LINE__, ta1, nullptr, "*A*000~\nIEA*0*000000001~"},
      {__LINE__, kClaim + "\r\n\x1A", nullptr, "IEA*1*000000001~"},
      // A header that claims other separators than the file uses: stopped, not copied on.
      {__LINE__, Interchange({"GS|HC|SENDER|RECEIVER", "NM1|IL|1|SMITH|JOHN", "IEA|1|1"}), &parser::ErrNoSegmentID, ""},
      {__LINE__, testkit::Isa('*', ':', ':') + kClaim.substr(106), &parser::ErrNoX12Seps, ""},
      // A second interchange read with its own separators, a line break ending its segments.
      {__LINE__, kClaim + "\n" + second, nullptr, "N3*"},
      // The same without the IEA that ends the first: a header swallowing what follows it.
      {__LINE__, kClaim.substr(0, kClaim.rfind("IEA")) + second, &parser::ErrSegmentOverrun, ""},
      // A header ending in a terminator, segments ending in a line break only.
      {__LINE__, testkit::Isa() + "\nGS*HC*SENDER*RECEIVER\nNM1*IL*1*SMITH*JOHN\nIEA*1*1\n", &parser::ErrSegmentOverrun,
       ""},
      // One lost terminator after a kept segment.
      {__LINE__, Interchange({"GS*HC*1", "DMG*D8*19800101*M\nNM1*IL*1*SMITH*JOHN", "IEA*1*1"}, "\n"),
       &parser::ErrSegmentOverrun, ""},
      {__LINE__, Interchange({"GS*HC*1", "DTP*472*D8*20180101NM1*IL*1*SMITH*JOHN****MI*123456789", "IEA*1*1"}, ""),
       &parser::ErrSegmentOverrun, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(Path("in.x12"), c.input);
    const WriteResult r = Write(Path("in.x12"), kPlainNames, nullptr);
    EXPECT_EQ(ReadFile(Path("in.x12")), c.input);
    const std::string copy = ReadFile(r.fileOut);
    if (c.err != nullptr) {
      EXPECT_TRUE(r.err.Is(*c.err)) << r.err.message();
      EXPECT_EQ(copy.find("SMITH"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    ExpectCopyOf(c.input, r.fileOut);
    EXPECT_NE(copy.find(c.copyHolds), std::string::npos) << copy;
    EXPECT_EQ(copy.find("SMITH"), std::string::npos);
    EXPECT_EQ(copy.find("123456789"), std::string::npos);
  }
}

// A component separator right after a segment ID: the walk reads what follows the ID as
// values, and so must every other way of copying, so that no rule keeps a name there.
TEST(FirstElement, ValuesAfterTheIdAreReplacedUnderEveryRule) {
  static const Key key(std::array<unsigned char, kKeyBytes>{5, 4, 3});
  const std::string input = Interchange({"GS*HC*1", "REF:SMITHJOHN:AB*EA*1", "NM1:SMITHJOHN*IL*1*X****MI*123456789",
                                         "N1:SMITHJOHN*PR*PAYER*XX*1234567893", "SE*4*0001", "IEA*1*1"},
                                        "\n");
  Options keyed{};
  keyed.key = &key;
  const struct {
    const char* name;
    Options opt;
    bool shortStays = true;  // false under the profile, to which such values are of no element it knows
  } cases[] = {
      {"default", Options{}},
      {"counted", Options{.CountKept = true}},
      {"safe harbor", Options{.profile = Profile::SafeHarbor}, false},
      {"keyed", keyed},
      {"keyed, counted",
       [&keyed] {
         Options o = keyed;
         o.CountKept = true;
         return o;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::FixedClock clock;
    const platform::ScopedClock held(clock);
    testkit::MemorySource source(input);
    testkit::StringSink sink;
    const PassResult r = deidentify(source, sink, c.opt, nullptr);
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(sink.str().find("SMITHJOHN"), std::string::npos) << sink.str();
    EXPECT_EQ(sink.str().find(":AB*") != std::string::npos, c.shortStays) << sink.str();
    EXPECT_EQ(sink.str().size(), input.size());
  }
}

// A second interchange whose element separator is the first one's component separator, after
// an empty segment or more line space than detection looks through at once: read by the first
// one's separators it would be one kept segment, copied as it stands. Under every rule, its
// values are replaced and each of its segments is counted.
TEST(LaterInterchange, IsReadByItsOwnHeaderUnderEveryRule) {
  const std::string first = Interchange({"GS*HC*1", "IEA*1*1"}, "\n");
  const std::string second =
      Interchange({"GS:HC:2", "NM1:IL:1:SMITHJOHN::::MI:123456789", "IEA:1:2"}, "", ':', '^', '!');
  for (const std::string& between :
       {std::string("~"), std::string("\n~~\n"), std::string(65, ' '), std::string(3000, '\n')}) {
    for (const auto& r : testkit::EveryWayOfCopying()) {
      SCOPED_TRACE(testing::Message() << r.name << ", " << between.size() << " bytes between");
      const testkit::FixedClock clock;
      const platform::ScopedClock held(clock);
      const std::string input = first + between + second;
      testkit::MemorySource source(input);
      testkit::StringSink sink;
      const PassResult got = deidentify(source, sink, r.opt, nullptr);
      EXPECT_TRUE(got.err.ok()) << got.err.message();
      EXPECT_EQ(got.count, 7);
      EXPECT_EQ(sink.str().find("SMITHJOHN"), std::string::npos) << sink.str();
      // A number, which a rule that keeps numbers keeps.
      EXPECT_EQ(sink.str().find("123456789") == std::string::npos, r.opt.DeNum) << sink.str();
      EXPECT_EQ(sink.str().size(), input.size());
    }
  }
}

// A source that never ends: an ISA header, then zeros for ever.
class EndlessSource final : public platform::ByteSource {
 public:
  ReadResult Read(std::span<char> buf) override {
    std::size_t n = 0;
    for (; n < buf.size() && offered_ < header_.size(); ++n) buf[n] = header_[offered_++];
    for (; n < buf.size(); ++n, ++offered_) buf[n] = '\0';
    return {n, false, {}};
  }
  std::size_t offered() const { return offered_; }

 private:
  std::string header_ = testkit::Isa() + "\nGS*HC*1~\nNTE*";
  std::size_t offered_ = 0;
};

// Line space and end-of-file bytes after the last segment, far more than a segment may hold:
// the end of the input, copied as it stands.
TEST(EndlessInput, LineSpaceAfterTheLastSegmentEndsTheInput) {
  for (const char trailing : {'\n', '\x1A'}) {
    SCOPED_TRACE(static_cast<int>(trailing));
    const std::string input = kClaim + "\r\n" + std::string(2 * parser::kMaxSegmentBytes + 7, trailing);
    testkit::MemorySource source(input, 64 * 1024);
    testkit::StringSink sink;
    const PassResult r = deidentify(source, sink, {true, true, true, true}, nullptr);
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(sink.str().size(), input.size());
    EXPECT_EQ(sink.str().substr(kClaim.size()), input.substr(kClaim.size()));
  }
}

TEST(EndlessInput, StopsAtTheSegmentLimitWithoutReadingOn) {
  EndlessSource source;
  testkit::StringSink sink;
  const PassResult r = deidentify(source, sink, {true, true, true, true}, nullptr);
  EXPECT_TRUE(r.err.Is(parser::ErrSegmentTooLong)) << r.err.message();
  EXPECT_EQ(r.count, 2);
  EXPECT_LT(source.offered(), parser::kMaxSegmentBytes + (1 << 20));
}

}  // namespace
}  // namespace edi::deidentify
