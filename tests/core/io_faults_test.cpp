// Every point at which the pass's source or sink can fail, tried in turn, and a real file that cannot grow.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "edi/deidentify/pass.h"
#include "edi/parser/x12.h"
#include "edi/platform/buffered_writer.h"
#ifndef _WIN32
#include "fd_io.h"
#endif
#include "edi/platform/file.h"
#include "support/copy_frame.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif
#include "support/fixed_clock.h"
#include "support/interchange.h"
#include "support/memory_io.h"

namespace edi::deidentify {
namespace {

using edi::testkit::AfterSinkFailure;
using edi::testkit::AfterSourceFailure;
using edi::testkit::CopyFault;
using edi::testkit::FixedClock;
using edi::testkit::Frame;
using edi::testkit::FrameOf;
using edi::testkit::Interchange;
using edi::testkit::MemorySource;
using edi::testkit::PassOutcome;
using edi::testkit::StringSink;

constexpr Options kAll{true, true, true, true};
constexpr std::size_t kBuffer = platform::BufferedWriter::kDefaultSize;

// Skipped segments, composites, exempt and short values: well inside one buffer.
std::string Small() {
  return Interchange({"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1", "ST*837*0001",
                      "NM1*IL*1*SMITH*JOHN****MI*123456789", "", "REF*EA*AB-1234", "SV1*HC:99213:25*125.50*UN*1",
                      "SE*5*0001", "GE*1*1", "IEA*1*000000001"},
                     "\r\n") +
         "\r\n";
}

// Past three buffers, with values of many lengths so that the buffer's edges fall in IDs,
// separators, line breaks and replaced values alike.
std::string Large() {
  std::vector<std::string> segments{"GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1"};
  for (int i = 0; segments.size() < 400; ++i) {
    segments.push_back("NM1*IL*1*" + std::string(4 + i % 23, static_cast<char>('A' + i % 26)) +
                       "*JOHN:" + std::to_string(1000 + i));
    segments.push_back("DTP*472*D8*20180315");
  }
  return Interchange(segments, "\r\n");
}

// A byte-order mark, a header wider than the standard, and a segment whose ID is missing,
// which ends the scan with an error after the segments before it.
std::string Stopped() {
  std::string isa = Interchange({"GS*HC*1*SENDER*RECEIVER", "NM1*IL*1*SMITH*JOHN", "*NOID*JANE DOE", "IEA*1*1"}, "\n");
  isa.insert(isa.find("SUBMITTER") + 9, 16, ' ');
  return "\xEF\xBB\xBF" + isa;
}

struct Case {
  const char* name;
  std::string input;
};

std::vector<Case> Inputs() { return {{"small", Small()}, {"large", Large()}, {"stopped", Stopped()}}; }

class IoFaultsTest : public ::testing::Test {
 protected:
  // Checks one pass's result and what reached the sink against the outcome the rules give.
  void Expect(const PassResult& got, const StringSink& sink, const Frame& frame, const PassOutcome& want) {
    EXPECT_TRUE(got.err.Is(want.err)) << got.err.message();
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(sink.str().size(), want.bytes);  // flushed: all the sink could take, or all there was
    EXPECT_EQ(CopyFault(frame, sink.str()), "");
  }

  FixedClock clock_;
  platform::ScopedClock held_{clock_};
  const Error readError_ = Error::Make("read faults: input vanished");
  const Error writeError_ = Error::Make("write faults: no space left");
};

TEST_F(IoFaultsTest, SourceFailingAtEveryByte) {
  for (const Case& c : Inputs()) {
    const Frame frame = FrameOf(c.input);
    ASSERT_EQ(frame.err.ok(), c.name != std::string("stopped"));
    for (const std::size_t chunk : {std::size_t{1}, kBuffer, std::size_t{1} << 20}) {
      for (std::size_t failAt = 0; failAt < c.input.size() && !HasFailure(); ++failAt) {
        SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk << ", failing at byte " << failAt);
        MemorySource source(c.input, chunk, failAt, readError_);
        StringSink sink;
        Expect(deidentify(source, sink, kAll, nullptr), sink, frame,
               AfterSourceFailure(c.input, frame, failAt, readError_));
      }
    }
  }
}

TEST_F(IoFaultsTest, SinkFailingAtEveryByte) {
  for (const Case& c : Inputs()) {
    const Frame frame = FrameOf(c.input);
    ASSERT_EQ(frame.err.ok(), c.name != std::string("stopped"));
    for (std::size_t budget = 0; budget < frame.bytes.size() && !HasFailure(); ++budget) {
      SCOPED_TRACE(testing::Message() << c.name << ", sink taking " << budget << " bytes");
      MemorySource source(c.input, 333);
      StringSink sink(budget, writeError_);
      Expect(deidentify(source, sink, kAll, nullptr), sink, frame, AfterSinkFailure(frame, budget, writeError_));
    }
  }
  // One buffer holds all of the small copy, so its only hand-over is the final flush.
  const Frame small = FrameOf(Small());
  ASSERT_LT(small.bytes.size(), kBuffer);
  EXPECT_EQ(AfterSinkFailure(small, 0, writeError_).count, static_cast<std::int64_t>(small.ids.size()));
}

// A sink that keeps the size of every write.
class HandOvers final : public platform::ByteSink {
 public:
  Error Write(std::span<const char> data) override {
    sizes.push_back(data.size());
    return {};
  }
  std::vector<std::size_t> sizes;
};

// Replaced values made in place in the buffer once passed on a partly filled buffer whenever
// a value did not fit, which moved every later hand-over and with it the count a failing
// sink reports.
TEST_F(IoFaultsTest, EveryHandOverButTheLastIsAFullBuffer) {
  const std::string input = Large();
  MemorySource source(input);
  HandOvers sink;
  ASSERT_TRUE(deidentify(source, sink, kAll, nullptr).err.ok());
  ASSERT_GE(sink.sizes.size(), 3u);
  for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i) EXPECT_EQ(sink.sizes[i], kBuffer) << "hand-over " << i;
  EXPECT_EQ(sink.sizes.size(), (FrameOf(input).bytes.size() + kBuffer - 1) / kBuffer);
}

#ifndef _WIN32  // a file size limit is a POSIX resource limit, and write a POSIX call
TEST_F(IoFaultsTest, AFileThatCannotGrowGivesTheSystemsError) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (const Case& c : {Case{"small", Small()}, Case{"large", Large()}}) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / ("edi-io-faults-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(path);
    platform::File full;
    ASSERT_TRUE(platform::File::CreateNew(path, 0600, full).error.ok());
    MemorySource source(c.input);
    PassResult got;
    {
      testkit::FileSizeLimit noRoom;
      got = deidentify(source, full, kAll, nullptr);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(got.err.message(), "write " + path + ": File too large");
    const Frame frame = FrameOf(c.input);
    EXPECT_EQ(got.count, AfterSinkFailure(frame, 0, got.err).count);
  }
}

// A write call that takes up to budget bytes in all, then reports writes of nothing; after
// a hundred of those it fails, so that a loop that repeats them ends, with an error that is
// not the one wanted.
struct ZeroWrites {
  static inline std::size_t budget = 0;
  static inline int zeros = 0;
  static ssize_t Write(int, const void*, size_t size) {
    const std::size_t n = std::min(size, budget);
    budget -= n;
    if (n > 0) return static_cast<ssize_t>(n);
    if (++zeros > 100) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
};

TEST(WriteFd, AWriteOfNothingIsAnError) {
  for (const std::size_t budget : {0, 1, 9}) {
    SCOPED_TRACE(testing::Message() << "budget " << budget);
    ZeroWrites::budget = budget;
    ZeroWrites::zeros = 0;
    const platform::Error err =
        platform::WriteFd(-1, std::span<const char>("0123456789", 10), "out", ZeroWrites::Write);
    EXPECT_EQ(err.message(), "write out: the system wrote nothing and gave no error");
    EXPECT_EQ(ZeroWrites::zeros, 1);
  }
}
#endif

}  // namespace
}  // namespace edi::deidentify