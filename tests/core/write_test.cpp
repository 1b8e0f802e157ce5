#include "edi/deidentify/deidentify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "claimgen/claimgen.h"
#include "edi/deidentify/file_name.h"
#include "edi/parser/x12.h"
#include "edi/platform/file.h"
#include "edi/platform/folder.h"
#include "support/file_error.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/native_path.h"

namespace edi::deidentify {
namespace {

namespace fs = std::filesystem;
using edi::testkit::FixedClock;
using edi::testkit::Interchange;
using edi::testkit::Native;
using edi::testkit::ReadFile;
using edi::testkit::WriteFile;

// Gives each test an empty folder and a fixed clock. The counter is not reset here, so a test must
// not assume which number comes next.
class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // reuse the same path, and an earlier run that was killed may have left it behind, so it is
    // emptied before use.
    dir_ = fs::temp_directory_path() / ("edi-write-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Looks at the number the next name will take without using it up. Read it before the call under
  // test, since that call moves the counter, and only while no other thread is writing.
  static std::int64_t Next() { return fileCount.load() + 1; }

  fs::path dir_;
  // Must stay declared before held_, which is built from it: members are initialized in
  // declaration order and destroyed in reverse.
  FixedClock clock_{1521122829, {2018, 3, 15, 14, 7, 9}};
  platform::ScopedClock held_{clock_};
};

#ifndef _WIN32  // Windows names have a table of their own
// The hour is on a 12-hour clock with no morning or afternoon mark: 14 gives 02, and both 0:30 and
// 12:30 give 12-30-00. The number goes before the last dot of the file name alone, so
// batch.2018.edi keeps its first dot and the dot in /data.d is ignored. Single dots and doubled
// slashes are dropped from the folder, but ".." stays.
TEST_F(WriteTest, NamesTheOutputFromInputDateTimeAndNumber) {
  const struct {
    int line;
    std::string in;
    bool date, time;
    platform::LocalTime at;
    std::string want;  // N stands for the number
  } cases[] = {
      {__LINE__, "/data/claims.x12", true, true, {2018, 3, 15, 14, 7, 9}, "/data/claims2018-03-15-02-07-09_N.x12"},
      {__LINE__, "/data/claims.x12", true, false, {2018, 3, 15, 14, 7, 9}, "/data/claims2018-03-15_N.x12"},
      {__LINE__, "/data/claims.x12", false, true, {2018, 3, 15, 14, 7, 9}, "/data/claims-02-07-09_N.x12"},
      {__LINE__, "/data/claims.x12", false, false, {2018, 3, 15, 14, 7, 9}, "/data/claims_N.x12"},
      {__LINE__, "/data/batch.2018.edi", false, false, {}, "/data/batch.2018_N.edi"},
      {__LINE__, "/data/README", false, false, {}, "/data/README_N"},
      {__LINE__, "/data/.x12", false, false, {}, "/data/_N.x12"},
      {__LINE__, "claims.x12", false, false, {}, "claims_N.x12"},
      {__LINE__, "./in//sub/./claims.x12", false, false, {}, "in/sub/claims_N.x12"},
      {__LINE__, "/data/../x/claims.x12", false, false, {}, "/data/../x/claims_N.x12"},
      {__LINE__, "/data.d/README", false, false, {}, "/data.d/README_N"},
      {__LINE__, "c", false, true, {2018, 1, 2, 0, 30, 0}, "c-12-30-00_N"},
      {__LINE__, "c", false, true, {2018, 1, 2, 12, 30, 0}, "c-12-30-00_N"},
      {__LINE__, "c", true, true, {2018, 1, 2, 13, 5, 0}, "c2018-01-02-01-05-00_N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    // Each row holds its own clock over the fixture's until the end of the iteration.
    FixedClock at(0, c.at);
    platform::ScopedClock held(at);
    std::string want = c.want;
    // Replaces the first capital N, so a row's expected path must not hold another one earlier.
    // The number is read here because the mangleFile call below takes it.
    want.replace(want.find('N'), 1, std::to_string(Next()));
    EXPECT_EQ(mangleFile(c.in, {true, true, c.date, c.time}), want);
  }
}
#endif

TEST_F(WriteTest, NumbersStartAtOneAndGoOnCounting) {
  // The counter is raised before its value is used, so 0 makes the first name end in 1. Later
  // tests run on from the 2 left here.
  fileCount = 0;  // as at the start of a process
  EXPECT_EQ(mangleFile("c.x12", {true, true, false, false}), "c_1.x12");
  EXPECT_EQ(mangleFile("c.x12", {true, true, false, false}), "c_2.x12");
  EXPECT_EQ(fileCount.load(), 2);
}

TEST_F(WriteTest, WritesTheCopyBesideTheInput) {
  const std::string input = Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN", "IEA*1*1"}, "\r\n") + "\r\n";
  WriteFile(Path("claims.x12"), input);
  const std::int64_t n = Next();
  const WriteResult r = Write(Path("claims.x12"), {true, true, false, false}, nullptr);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.fileOut, Path("claims_" + std::to_string(n) + ".x12"));
  // The three segments given plus the ISA header.
  EXPECT_EQ(r.count, 4);
  const std::string out = ReadFile(r.fileOut);
  EXPECT_EQ(out.size(), input.size());
  // An ISA header is 106 bytes with its terminator, GS*HC*1 with its own is 8, and NM1*IL*1* is 9,
  // so SMITH starts at byte 123 at the earliest. The first 120 bytes therefore hold nothing that
  // is replaced, and the equal sizes above show that replacing keeps lengths.
  EXPECT_EQ(out.substr(0, 120), input.substr(0, 120));
  EXPECT_NE(out, input);
  EXPECT_EQ(ReadFile(Path("claims.x12")), input);

  // The same name again (numbering restarted in a new process) is skipped: the earlier file
  // stays as it was, and the copy takes the next number.
  WriteFile(r.fileOut, std::string(10000, 'x'));
  // Makes n the next number again, although its file now exists. With both replacement options
  // off, the second copy must equal the input byte for byte.
  fileCount = n - 1;
  const WriteResult again = Write(Path("claims.x12"), {false, false, false, false}, nullptr);
  ASSERT_TRUE(again.err.ok()) << again.err.message();
  EXPECT_EQ(again.fileOut, Path("claims_" + std::to_string(n + 1) + ".x12"));
  EXPECT_EQ(ReadFile(again.fileOut), input);
  EXPECT_EQ(ReadFile(r.fileOut), std::string(10000, 'x'));
}

TEST_F(WriteTest, WritesTheCopyIntoAnOutputFolderUnderTheSameName) {
  const struct {
    int line;
    std::string dirOut;
    std::string want;  // N stands for the number
  } cases[] = {
      {__LINE__, "", "/data/in/claims_N.x12"},  // none: beside the input
      {__LINE__, "/copies", "/copies/claims_N.x12"},
      {__LINE__, "/copies/", "/copies/claims_N.x12"},
      {__LINE__, "./copies//sub/.", "copies/sub/claims_N.x12"},
      {__LINE__, ".", "claims_N.x12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::string want = c.want;
    want.replace(want.find('N'), 1, std::to_string(Next()));
    EXPECT_EQ(mangleFile("/data/in/claims.x12", {true, true, false, false}, c.dirOut), Native(want));
  }

  const std::string input = Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN", "IEA*1*1"});
  fs::create_directories(Path("in"));
  fs::create_directories(Path("out"));
  WriteFile(Path("in/claims.x12"), input);
  const std::int64_t n = Next();
  const WriteResult r = WriteInto(Path("in/claims.x12"), {true, true, false, false}, nullptr, Path("out"), {});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.fileOut, Native(Path("out/claims_" + std::to_string(n) + ".x12")));
  EXPECT_EQ(ReadFile(r.fileOut).size(), input.size());
  EXPECT_EQ(ReadFile(Path("in/claims.x12")), input);
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("in")), fs::directory_iterator()), 1);

  // A missing output folder is made with the copy, with the folders above it; one that cannot
  // be made fails the file, and no copy is made.
  const WriteResult made = WriteInto(Path("in/claims.x12"), {true, true, false, false}, nullptr, Path("new/below"), {});
  ASSERT_TRUE(made.err.ok()) << made.err.message();
  EXPECT_EQ(ReadFile(made.fileOut).size(), input.size());
  WriteFile(Path("file"), "x");
  const WriteResult blocked =
      WriteInto(Path("in/claims.x12"), {true, true, false, false}, nullptr, Path("file/below"), {});
  EXPECT_TRUE(blocked.err.message().starts_with("mkdir " + Path("file/below") + ": ")) << blocked.err.message();
  EXPECT_EQ(blocked.fileOut, "");
  EXPECT_EQ(blocked.count, 0);
}

// A folder below the output folder that goes away between two copies is made again, and a
// link put in its place is refused, however the folder was held for the copy before.
TEST_F(WriteTest, AFolderBelowIsEnteredAfreshWhenItWasRemoved) {
  const std::string input = Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN", "IEA*1*1"});
  WriteFile(Path("claims.x12"), input);
  fs::create_directories(Path("elsewhere"));
  const Options plain{true, true, false, false};
  const WriteResult first = WriteInto(Path("claims.x12"), plain, nullptr, Path("out"), "sub");
  ASSERT_TRUE(first.err.ok()) << first.err.message();
  fs::remove_all(Path("out/sub"));
  const WriteResult again = WriteInto(Path("claims.x12"), plain, nullptr, Path("out"), "sub");
  ASSERT_TRUE(again.err.ok()) << again.err.message();
  EXPECT_EQ(ReadFile(again.fileOut).size(), input.size());
  EXPECT_EQ(fs::path(again.fileOut).parent_path(), fs::path(Native(Path("out/sub"))));

  fs::remove_all(Path("out/sub"));
  std::error_code ec;
  fs::create_directory_symlink(Path("elsewhere"), Path("out/sub"), ec);
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  const WriteResult linked = WriteInto(Path("claims.x12"), plain, nullptr, Path("out"), "sub");
  EXPECT_EQ(linked.fileOut, "");
  EXPECT_TRUE(linked.err.message().find("never written through") != std::string::npos) << linked.err.message();
  EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
}

TEST_F(WriteTest, ReportsFailuresWithTheRightPathCountAndNumber) {
  const std::string good = Interchange({"GS*HC*SENDER*RECEIVER", "IEA*1*1"});
  WriteFile(Path("notx12.txt"), std::string(300, 'z'));
  WriteFile(Path("good.x12"), good);
  fs::create_directories(Path("folder.x12"));
  const Options plain{true, true, false, false};

  // A missing input and a folder fail at the open: no number used, no file made.
  for (const std::string name : {"missing.x12", "folder.x12"}) {
    SCOPED_TRACE(name);
    const std::int64_t n = Next();
    const WriteResult r = Write(Path(name), plain, nullptr);
    EXPECT_EQ(r.fileOut, "");
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(Next(), n);
    EXPECT_FALSE(fs::exists(Path(fs::path(name).stem().string() + "_" + std::to_string(n) + ".x12")));
    if (name == "folder.x12") {
      EXPECT_EQ(r.err.message(), "open " + Path(name) + ": Is a directory");
    } else {
#ifdef _WIN32
      EXPECT_TRUE(testkit::IsFileError(r.err, "open", Path(name)));
#else
      EXPECT_EQ(r.err.message(), "open " + Path(name) + ": No such file or directory");
#endif
    }
  }

  // A folder at the output name is passed over for the next number.
  const std::int64_t n = Next();
  fs::create_directories(Path("good_" + std::to_string(n) + ".x12"));
  const WriteResult passedOver = Write(Path("good.x12"), plain, nullptr);
  EXPECT_TRUE(passedOver.err.ok()) << passedOver.err.message();
  EXPECT_EQ(passedOver.fileOut, Path("good_" + std::to_string(n + 1) + ".x12"));
  EXPECT_TRUE(fs::is_directory(Path("good_" + std::to_string(n) + ".x12")));

#ifndef _WIN32  // there the input's own name is already past Windows' path length limit
  // A failed create uses up its number: here the name grows past what the file system takes.
  // A small copy is written under no name, and fails when it is to take its own; a large one
  // fails at its hidden name.
  const std::string longName = std::string(250, 'a') + ".x12";
  WriteFile(Path(longName), good);
  const std::int64_t m = Next();
  const WriteResult blocked = Write(Path(longName), plain, nullptr);
  EXPECT_EQ(blocked.fileOut, "");
  EXPECT_EQ(blocked.err.message(),
            "link " + Path(std::string(250, 'a') + "_" + std::to_string(m) + ".x12") + ": File name too long");
  EXPECT_EQ(Next(), m + 1);
  WriteFile(Path(longName), good + std::string(std::size_t{1} << 20, '\n'));
  const std::int64_t k = Next();
  const WriteResult blockedLarge = Write(Path(longName), plain, nullptr);
  EXPECT_EQ(blockedLarge.fileOut, "");
  EXPECT_EQ(
      blockedLarge.err.message(),
      "open " + PartialName(Path(std::string(250, 'a') + "_" + std::to_string(k) + ".x12")) + ": File name too long");
  EXPECT_EQ(Next(), k + 1);
#endif

  // No ISA, a waiting cancel, and an ISA header that fails: the copy is made only when the
  // pass first writes, so nothing is on disk and no number is used.
  WriteFile(Path("badheader.x12"), "ISA*00" + std::string(200, ' '));
  // A byte-order mark, then a header with a line break inside a value: its checks fail it.
  std::string breakInHeader = good;
  breakInHeader[7] = '\n';
  WriteFile(Path("bombreak.x12"), "\xEF\xBB\xBF" + breakInHeader);
  const auto entries = [this] { return std::set<fs::path>(fs::directory_iterator(dir_), {}); };
  const std::set<fs::path> before = entries();
  CancelChannel stopper;
  const struct {
    int line;
    std::string name;
    bool cancel;
    const platform::Error* want;
  } failsBeforeWriting[] = {
      {__LINE__, "notx12.txt", false, &parser::ErrNoISA},
      {__LINE__, "good.x12", true, &ErrCancel},
      {__LINE__, "badheader.x12", false, nullptr},
      {__LINE__, "bombreak.x12", false, &parser::ErrSegmentOverrun},
  };
  for (const auto& c : failsBeforeWriting) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    if (c.cancel) {
      ASSERT_TRUE(stopper.TryPut());
    }
    const std::int64_t next = Next();
    const WriteResult r = Write(Path(c.name), plain, &stopper);
    EXPECT_FALSE(r.err.ok());
    if (c.want != nullptr) {
      EXPECT_TRUE(r.err.Is(*c.want)) << r.err.message();
    }
    EXPECT_EQ(r.fileOut, "");
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(Next(), next);
    EXPECT_EQ(entries(), before);
  }

  // A file that fails after its first segment leaves nothing either, though it used a number.
  WriteFile(Path("badlater.x12"), Interchange({"GS*HC*1", "nm1*IL*1*SMITH", "IEA*1*1"}));
  const std::set<fs::path> beforeLater = entries();
  const std::int64_t numbered = Next();
  const WriteResult later = Write(Path("badlater.x12"), plain, nullptr);
  EXPECT_TRUE(later.err.Is(parser::ErrNoSegmentID)) << later.err.message();
  EXPECT_EQ(later.fileOut, "");
  EXPECT_EQ(later.count, 0);
  EXPECT_EQ(Next(), numbered + 1);
  EXPECT_EQ(entries(), beforeLater);

  EXPECT_EQ(ReadFile(Path("good.x12")), good);
  EXPECT_EQ(ReadFile(Path("notx12.txt")), std::string(300, 'z'));
}

#ifndef _WIN32  // /proc and file size limits are Linux's
TEST(File, ReadAndWriteFailuresNameTheirFile) {
  platform::File mem;
  ASSERT_TRUE(platform::File::Open("/proc/self/mem", mem).ok());  // reads at offset 0 fail
  char buf[16];
  EXPECT_EQ(mem.Read(buf).error.message(), "read /proc/self/mem: Input/output error");

  const std::string path = (fs::temp_directory_path() / ("edi-file-test-" + std::to_string(::getpid()))).string();
  fs::remove(path);
  platform::File full;
  ASSERT_TRUE(platform::File::CreateNew(path, 0600, full).error.ok());
  testkit::FileSizeLimit noRoom;
  EXPECT_EQ(full.Write(std::span<const char>("abc", 3)).message(), "write " + path + ": File too large");
  fs::remove(path);
}
#endif

// A big input whose copy is written on a thread of its own, watched from the test: its
// partial file shows in the folder long before the copy can be whole.
class CopyUnderWay {
 public:
  CopyUnderWay(const std::string& input, const Options& opt, CancelChannel* stopper)
      : dir_(fs::path(input).parent_path()), thread_([=, this] {
          result_ = Write(input, opt, stopper);
          done_ = true;
        }) {}
  ~CopyUnderWay() { Wait(); }

  // The partial file's name once it holds a good part of the copy; empty when the copy is
  // done first.
  std::string Partial() {
    for (;;) {
      bool done = done_;
      for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        if (name.ends_with(".partial") && fs::file_size(entry.path(), ec) > 1'000'000 && !ec) return name;
      }
      if (done) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const WriteResult& Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  fs::path dir_;
  WriteResult result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(WriteTest, ACopyAppearsWholeOrNotAtAll) {
  const std::string big = claimgen::GenerateString({.bytes = 64'000'000});
  WriteFile(Path("big.x12"), big);
  // The same, failing near its end: a segment without a segment ID before the trailer.
  std::string bad = big;
  const std::size_t trailer = bad.rfind("IEA*");
  const std::size_t lastEnd = bad.rfind('~', trailer);
  bad.insert(trailer, "nm1*IL~" + bad.substr(lastEnd + 1, trailer - lastEnd - 1));
  WriteFile(Path("bad.x12"), bad);
  const std::set<fs::path> inputs = {dir_ / "big.x12", dir_ / "bad.x12"};
  const Options plain{true, true, false, false};

  // Cancelled in the middle, or failed near the end: no copy, and no partial file left.
  {
    CancelChannel stopper;
    CopyUnderWay copy(Path("big.x12"), plain, &stopper);
    const std::string partial = copy.Partial();
    ASSERT_FALSE(partial.empty()) << "the copy was done before it could be cancelled";
    EXPECT_EQ(partial, ".big_" + std::to_string(Next() - 1) + ".x12.partial");
    ASSERT_TRUE(stopper.TryPut());
    EXPECT_TRUE(copy.Wait().err.Is(ErrCancel)) << copy.Wait().err.message();
    EXPECT_EQ(copy.Wait().fileOut, "");
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(dir_), {}), inputs);
  }
  const WriteResult failed = Write(Path("bad.x12"), plain, nullptr);
  EXPECT_TRUE(failed.err.Is(parser::ErrNoSegmentID)) << failed.err.message();
  EXPECT_EQ(failed.fileOut, "");
  EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(dir_), {}), inputs);

  // A name taken while the copy is written: the whole copy takes the next number, and what
  // took the name stays as it was.
  CopyUnderWay copy(Path("big.x12"), plain, nullptr);
  const std::string partial = copy.Partial();
  ASSERT_FALSE(partial.empty()) << "the copy was done before its name could be taken";
  const std::string name = partial.substr(1, partial.size() - 1 - std::string_view(".partial").size());
  WriteFile(Path(name), "taken meanwhile");
  const WriteResult& done = copy.Wait();
  ASSERT_TRUE(done.err.ok()) << done.err.message();
  EXPECT_EQ(done.fileOut, Path("big_" + std::to_string(Next() - 1) + ".x12"));
  EXPECT_NE(done.fileOut, Path(name));
  EXPECT_EQ(ReadFile(Path(name)), "taken meanwhile");
  EXPECT_EQ(ReadFile(done.fileOut).size(), big.size());
  EXPECT_FALSE(platform::IsHidden(dir_, fs::path(done.fileOut).filename()));  // on Windows, its attribute
  EXPECT_FALSE(fs::exists(Path(partial)));
}

TEST_F(WriteTest, ConcurrentCallsNeverShareANumber) {
  WriteFile(Path("in.x12"), Interchange({"GS*HC*1", "NM1*IL*1*SMITH", "IEA*1*1"}));
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread appends only to its own list, so no lock is
  // needed. The index t is captured by value because the loop goes on changing it.
  std::vector<std::vector<std::string>> outputs(8);
  for (std::size_t t = 0; t < outputs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        outputs[t].push_back(Write(Path("in.x12"), {true, true, false, false}, nullptr).fileOut);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> unique;
  for (const auto& list : outputs) unique.insert(list.begin(), list.end());
  // 8 threads times 25 calls. A failed Write gives an empty name, and a single one would still
  // leave 200 distinct strings, so the empty name is ruled out separately.
  EXPECT_EQ(unique.size(), 200u);
  EXPECT_EQ(unique.count(""), 0u);
}

}  // namespace
}  // namespace edi::deidentify
