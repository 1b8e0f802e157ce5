// The pass over a generated interchange in memory, beside reference loops over the same
// bytes through the same buffered reader and writer: what the parsing and the value rule
// cost on top of moving the bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "claimgen/claimgen.h"
#include "edi/deidentify/key.h"
#include "edi/deidentify/pass.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/buffered_writer.h"
#include "null_sink.h"
#include "support/memory_io.h"

namespace {

using edi::bench::NullSink;
using edi::platform::BufferedReader;
using edi::platform::BufferedWriter;
using edi::testkit::MemorySource;

constexpr std::uint64_t kInterchangeBytes = 64ull << 20;

const std::string& Interchange() {
  static const std::string kText = edi::claimgen::GenerateString({.bytes = kInterchangeBytes});
  return kText;
}

// What `tr 'A-Za-z0-9' 'B-ZAb-za1-90'` does: every letter and digit to the next of its class.
constexpr std::array<char, 256> kNextInClass = [] {
  std::array<char, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<char>(b);
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = c == 'Z' ? 'A' : c + 1;
  for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = c == 'z' ? 'a' : c + 1;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = c == '9' ? '0' : c + 1;
  return t;
}();

// Moves the interchange from a reader to a writer in chunks, passing each chunk through
// rewrite first; false with the error set in state when the writer fails.
template <typename Rewrite>
bool CopyChunks(benchmark::State& state, const std::string& text, Rewrite rewrite) {
  MemorySource source(text);
  NullSink sink;
  BufferedReader in(source);
  BufferedWriter out(sink);
  std::array<char, BufferedReader::kDefaultSize> chunk;
  for (;;) {
    const auto got = in.Read(chunk);
    if (got.bytes == 0) break;
    rewrite(std::span(chunk.data(), got.bytes));
    if (edi::platform::Error err = out.Write(std::span<const char>(chunk.data(), got.bytes)); !err.ok()) {
      state.SkipWithError(err.message().c_str());
      return false;
    }
  }
  if (!out.Flush().ok() || sink.bytes() != text.size()) {
    state.SkipWithError("copy: bytes lost");
    return false;
  }
  return true;
}

// The pass under opt, over and over.
void RunPass(benchmark::State& state, const edi::deidentify::Options& opt) {
  edi::platform::CancelChannel stopper;
  const std::string& text = Interchange();
  for (auto _ : state) {
    MemorySource source(text);
    NullSink sink;
    const edi::deidentify::PassResult r = edi::deidentify::deidentify(source, sink, opt, &stopper);
    if (!r.err.ok()) {
      state.SkipWithError(r.err.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Pass(benchmark::State& state) { RunPass(state, {}); }

// Under a key (a fixed one: a benchmark needs no secret), with and without moving dates.
void BM_PassKeyed(benchmark::State& state) {
  static const edi::deidentify::Key kKey(std::array<unsigned char, edi::deidentify::kKeyBytes>{1, 2, 3});
  edi::deidentify::Options opt;
  opt.key = &kKey;
  opt.ShiftDates = state.range(0) != 0;
  RunPass(state, opt);
}

void BM_Copy(benchmark::State& state) {
  const std::string& text = Interchange();
  for (auto _ : state) {
    if (!CopyChunks(state, text, [](std::span<char>) {})) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_MapLettersAndDigits(benchmark::State& state) {
  const std::string& text = Interchange();
  for (auto _ : state) {
    const bool ok = CopyChunks(state, text, [](std::span<char> bytes) {
      for (char& c : bytes) c = kNextInClass[static_cast<unsigned char>(c)];
    });
    if (!ok) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The floor for any segment-at-a-time pass: read up to each terminator and write it back.
void BM_CopySegments(benchmark::State& state) {
  const std::string& text = Interchange();
  const char term = text[105];
  for (auto _ : state) {
    MemorySource source(text);
    NullSink sink;
    BufferedReader in(source);
    BufferedWriter out(sink);
    std::string piece;
    while (in.ReadUntil(term, piece, SIZE_MAX).stop == BufferedReader::Stop::kDelimiter) {
      if (!out.Write(std::span<const char>(piece)).ok()) break;
    }
    if (!out.Write(std::span<const char>(piece)).ok() || !out.Flush().ok() || sink.bytes() != text.size()) {
      state.SkipWithError("copy: bytes lost");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassKeyed)->ArgName("shift_dates")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLettersAndDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySegments)->Unit(benchmark::kMillisecond);

}  // namespace
