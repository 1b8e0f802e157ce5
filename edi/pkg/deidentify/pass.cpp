#include "edi/pkg/deidentify/pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "edi/pkg/deidentify/scramble.h"
#include "edi/pkg/deidentify/value_rule.h"
#include "edi/pkg/parser/split.h"
#include "edi/pkg/parser/x12.h"
#include "edi/pkg/platform/buffered_writer.h"
#include "edi/pkg/platform/clock.h"
#include "edi/pkg/platform/generator.h"

namespace edi::deidentify {
namespace {

constexpr std::int64_t kReseedEvery = 5;
constexpr std::int64_t kCancelCheckEvery = 100;
// Long segments also bring a look for a cancel request after this many bytes, so that a
// request reaches a run within a few MiB of input however few segments they hold.
constexpr std::size_t kCancelCheckBytes = 1024 * 1024;

constexpr std::array<std::string_view, 13> kDontTouch = {
    "ISA", "GS", "ST", "SE", "GE", "IEA", "DTM", "DTP", "DMG", "HL", "LX", "BHT", "HI"};

// An ID of up to three bytes packed into one number, so the table is searched with integer
// compares: this runs once per segment.
constexpr std::uint32_t PackId(std::string_view id) {
  std::uint32_t packed = static_cast<std::uint32_t>(id.size()) << 24;
  for (std::size_t i = 0; i < id.size(); ++i) packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(id[i])) << (8 * i);
  return packed;
}

constexpr std::array<std::uint32_t, kDontTouch.size()> kDontTouchPacked = [] {
  std::array<std::uint32_t, kDontTouch.size()> packed{};
  for (std::size_t i = 0; i < kDontTouch.size(); ++i) packed[i] = PackId(kDontTouch[i]);
  return packed;
}();

void Reseed() {
  platform::Generator::Process().Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));
}

// Replaced values are made in place in the writer's buffer, as much as it has room for at a
// time. The generator's lock is taken for each piece's draws only: Claim may hand the buffer
// to the sink, and a system call must never keep overlapping runs waiting.
void PutRandom(platform::BufferedWriter& out, std::string_view s) {
  while (!s.empty()) {
    const std::span<char> room = out.Claim(s.size());
    std::memcpy(room.data(), s.data(), room.size());
    randomizeInPlace(room);
    s.remove_prefix(room.size());
  }
}

// Writes the segment from its elements with the input's separators. Returns false, with
// nothing written, for a segment without an ID: it is skipped.
bool Rebuild(platform::BufferedWriter& out, std::string_view raw, bool header, const parser::Separators& seps,
             const Options& opt) {
  bool first = true;
  bool skipped = true;
  bool exempt = false;
  parser::splitElements(raw, seps.element, seps.component, 0, header, [&](const parser::ElementView& e) {
    if (first) {
      first = false;
      skipped = e.text.empty();
      exempt = donttouch(e.text);
      out.Put(e.text);  // the segment ID, always as it stands
      return;
    }
    if (skipped) return;
    out.PutByte(e.subIndex <= 0 ? seps.element : seps.component);
    if (!exempt && mangles(e.text, opt)) {
      PutRandom(out, e.text);
    } else {
      out.Put(e.text);
    }
  });
  if (skipped) return false;
  out.PutByte(seps.terminator);
  return true;
}

// The same result for a segment other than the header that fits in the buffer's room, made
// cheaper: its elements joined by the separators that stood between them are its own bytes,
// so those are copied whole and the replaced values overwritten in place. The segment's room
// is claimed first, so its draws can all be made under one hold of the generator's lock.
bool WriteInPlace(platform::BufferedWriter& out, std::string_view raw, const parser::Separators& seps,
                  const Options& opt) {
  if (raw.empty() || raw.front() == seps.element || raw.front() == seps.component) return false;  // no ID
  const std::size_t n = raw.size();
  char* const copy = out.Claim(n + 1).data();
  std::memcpy(copy, raw.data(), n);
  copy[n] = seps.terminator;
  platform::Generator::Words words(platform::Generator::Process());
  std::size_t start = 0;  // of the element or component in hand; the segment ID comes first
  // Whether the split goes on after the element or component that ends at end.
  const auto done = [&](std::size_t end) {
    const std::size_t at = std::exchange(start, end + 1);
    const std::size_t size = end - at;
    if (at == 0) return !donttouch({copy, size});  // an exempt segment is done with the copy
    if (size > 3 && mangles({copy + at, size}, opt)) ScramblePadded(copy + at, size, words);
    return true;
  };
  bool whole = true;
  // The writer's padding lets the split and the replacement read past the copy's end.
  parser::forEachSeparator(copy, n, seps.element, seps.component, 0,
                           [&](std::size_t i) { return whole = done(i); });
  if (whole) done(n);
  return true;
}

// This is the pass's inner loop: flattening it lets the compiler fold the splitting and the
// value rule into one loop.
[[gnu::flatten]] bool WriteSegment(platform::BufferedWriter& out, std::string_view raw, bool header,
                                   const parser::Separators& seps, const Options& opt) {
  if (!header && raw.size() < out.Room()) return WriteInPlace(out, raw, seps, opt);
  return Rebuild(out, raw, header, seps, opt);
}

}  // namespace

bool donttouch(std::string_view segmentId) {
  if (segmentId.size() > 3) return false;
  const std::uint32_t packed = PackId(segmentId);
  return std::find(kDontTouchPacked.begin(), kDontTouchPacked.end(), packed) != kDontTouchPacked.end();
}

PassResult deidentify(platform::ByteSource& r, platform::ByteSink& w, const Options& opt,
                      CancelChannel* stopper) {
  auto* out = dynamic_cast<platform::BufferedWriter*>(&w);
  std::unique_ptr<platform::BufferedWriter> own;
  if (out == nullptr) {  // a writer's buffer is never smaller than the pass's 4096 bytes
    own = std::make_unique<platform::BufferedWriter>(w);
    out = own.get();
  }
  // Every way out flushes; an error already in hand outranks the flush's own.
  const auto finish = [out](PassResult result) {
    const Error flushed = out->Flush();
    if (result.err.ok()) result.err = flushed;
    return result;
  };

  // The pass works on each segment's bytes through the reader's own splitting rule, so no
  // element records are made: the copy is the same, at a fraction of the cost.
  parser::X12 it(r);
  std::int64_t count = 0;
  std::size_t sinceLook = 0;  // bytes of segments since the last look for a cancel request
  while (it.Scan()) {
    if (count != 0) out->Put(it.Crlf());
    if (!out->error().ok()) return finish({count, out->error()});
    if (count % kReseedEvery == 0) Reseed();
    if (count % kCancelCheckEvery == 0 || sinceLook >= kCancelCheckBytes) {
      sinceLook = 0;
      if (stopper != nullptr && stopper->TryTake()) return finish({0, ErrCancel});
    }
    sinceLook += it.Raw().size();
    if (it.Index() == 1 && !it.Bom().empty()) out->Put(it.Bom());
    if (!WriteSegment(*out, it.Raw(), it.Index() == 1, it.Separators(), opt)) continue;
    if (!out->error().ok()) return finish({count, out->error()});
    ++count;
  }
  return finish({count, it.Err()});
}

}  // namespace edi::deidentify
