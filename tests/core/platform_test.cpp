/*
 * Drives the buffered reader and writer, the cancel channel and the generator through their edge
 * cases. Reader and writer run against in-memory sources and sinks with small read sizes, limits
 * and set failures, so refills, partial output and errors happen at known byte counts. Each test
 * builds its own objects except the generator one, which reseeds the process generator and leaves
 * it seeded with 9.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "edi/platform/buffered_reader.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/cancel_channel.h"
#include "edi/platform/generator.h"
#include "support/memory_io.h"

namespace edi::platform {
namespace {

using edi::testkit::MemorySource;
using edi::testkit::StringSink;

// Cycles through 'a' to 'w', so '~' never occurs in it and can serve as a delimiter. 4096 is not a
// multiple of 23, so a lost, repeated or swapped buffer changes the text.
std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 23));
  return s;
}

TEST(BufferedWriter, WritesEveryByteAcrossFlushes) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{3 * 4096 + 7}}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    StringSink sink;
    BufferedWriter out(sink);
    // Half goes in as one block and the rest byte by byte, so both paths share a buffer: for 12295
    // bytes, 6147 and then 6148.
    out.Put(data.substr(0, size / 2));
    for (char c : data.substr(size / 2)) out.PutByte(c);
    EXPECT_EQ(sink.str().size() % 4096, 0u);  // only full buffers leave before Flush
    ASSERT_TRUE(out.Flush().ok());
    EXPECT_EQ(sink.str(), data);
  }
}

TEST(BufferedWriter, FirstErrorSticksAndNothingMoreIsPassedOn) {
  const Error full = Error::Make("write out: no space left on device");
  StringSink sink(5000, full);
  BufferedWriter out(sink);
  // 9000 bytes go past the sink's 5000, so the error has to show before any Flush.
  out.Put(Pattern(9000));
  EXPECT_TRUE(out.error().Is(full));
  const int writes = sink.writes();
  out.Put("more");
  EXPECT_TRUE(out.Flush().Is(full));
  EXPECT_TRUE(out.Write(std::span<const char>("x", 1)).Is(full));
  EXPECT_EQ(sink.writes(), writes);
}

constexpr std::size_t kNoLimit = SIZE_MAX;

TEST(BufferedReader, PeeksWithoutConsumingAndReadsUntilAcrossRefills) {
  const std::string data = Pattern(10000) + "~tail";
  MemorySource source(data, 100);
  BufferedReader in(source);
  const auto peek = in.Peek(125);
  ASSERT_EQ(peek.bytes.size(), 125u);
  EXPECT_EQ(std::string(peek.bytes.data(), 125), data.substr(0, 125));
  std::string piece;
  // The delimiter comes back as part of the piece, hence 10001 bytes.
  EXPECT_EQ(in.ReadUntil('~', piece, kNoLimit).stop, BufferedReader::Stop::kDelimiter);
  EXPECT_EQ(piece, data.substr(0, 10001));
  EXPECT_EQ(in.ReadUntil('~', piece, kNoLimit).stop, BufferedReader::Stop::kEnd);
  EXPECT_EQ(piece, "tail");
  // The end can be asked for again: it repeats, and the piece is emptied rather than left at
  // "tail".
  EXPECT_EQ(in.ReadUntil('~', piece, kNoLimit).stop, BufferedReader::Stop::kEnd);
  EXPECT_EQ(piece, "");
}

TEST(BufferedReader, StopsAtTheLimitWithoutReadingFurther) {
  const std::string data = Pattern(10000) + "~" + std::string(5000, 'x');
  MemorySource source(data, 100);
  BufferedReader in(source);
  std::string piece;
  EXPECT_EQ(in.ReadUntil('~', piece, 10000).stop, BufferedReader::Stop::kDelimiter);  // exactly the limit
  EXPECT_EQ(piece.size(), 10001u);
  // 5000 bytes without a delimiter are one more than the limit allows.
  EXPECT_EQ(in.ReadUntil('~', piece, 4999).stop, BufferedReader::Stop::kTooLong);
  EXPECT_LE(source.offered(), 10001u + 4999u + BufferedReader::kDefaultSize);
}

TEST(BufferedReader, ErrorsComeBackAfterTheBytesBeforeThem) {
  const Error broken = Error::Make("read in: input/output error");
  const std::string data = "abc~defgh~";
  MemorySource source(data, 3, 6, broken);
  BufferedReader in(source);
  // Asking for 50 bytes runs into the error after 6. Those 6 stay readable, so "abc~" is still
  // delivered without an error and "de" comes with it.
  EXPECT_TRUE(in.Peek(50).error.Is(broken));
  std::string piece;
  EXPECT_EQ(in.ReadUntil('~', piece, kNoLimit).stop, BufferedReader::Stop::kDelimiter);
  EXPECT_EQ(piece, "abc~");
  const auto r = in.ReadUntil('~', piece, kNoLimit);
  EXPECT_EQ(r.stop, BufferedReader::Stop::kError);
  EXPECT_TRUE(r.error.Is(broken));
  EXPECT_EQ(piece, "de");
}

TEST(CancelChannel, HoldsFiveAndNeverWaits) {
  CancelChannel ch;
  EXPECT_FALSE(ch.TryTake());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ch.TryPut());
  EXPECT_FALSE(ch.TryPut());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ch.TryTake());
  EXPECT_FALSE(ch.TryTake());
}

// Nothing is taken out, so of the 800 tries exactly 5 succeed, however the threads interleave.
TEST(CancelChannel, ConcurrentPutsNeverExceedTheRoom) {
  CancelChannel ch;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) accepted += ch.TryPut() ? 1 : 0;
    });
  }
  // The threads hold references to ch and accepted, so they must end before either is read or
  // destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted, 5);
  EXPECT_EQ(ch.Size(), 5);
}

// How evenly the words become letters and digits is the replacement's own test.
TEST(Generator, SeedRestartsTheSequence) {
  Generator& g = Generator::Process();
  const auto words = [&g](std::uint64_t seed) {
    g.Seed(seed);
    Generator::Words held(g);
    std::vector<std::uint64_t> out;
    for (int i = 0; i < 100; ++i) out.push_back(held.Next());
    return out;
  };
  const std::vector<std::uint64_t> first = words(7);
  EXPECT_EQ(words(7), first);
  EXPECT_NE(words(8), first);

  // A sequence of one's own gives the same words from the same seed, whatever was drawn.
  for (int drawn : {0, 3, 40}) {
    SCOPED_TRACE(drawn);
    // The process generator was last seeded with 8 or 9 here, so matching the words of seed 7
    // shows that this sequence keeps its own state.
    Sequence own(7);
    std::vector<std::uint64_t> mine;
    for (int i = 0; i < 100; ++i) mine.push_back(own.Next());
    for (int i = 0; i < drawn; ++i) (void)words(9);
    EXPECT_EQ(mine, first);
  }
}

}  // namespace
}  // namespace edi::platform
