#include "edi/pkg/deidentify/pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "edi/pkg/deidentify/scramble.h"
#include "edi/pkg/deidentify/segment_editor.h"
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
// Segments written in runs are searched and copied this many bytes at a time at most.
constexpr std::size_t kRunStretch = 1024;

constexpr std::array<std::string_view, 13> kDontTouch = {
    "ISA", "GS", "ST", "SE", "GE", "IEA", "DTM", "DTP", "DMG", "HL", "LX", "BHT", "HI"};

// An ID of up to three bytes packed into one number, so the table is searched with integer
// compares: this runs once per segment.
constexpr std::uint32_t PackId(std::string_view id) {
  std::uint32_t packed = static_cast<std::uint32_t>(id.size()) << 24;
  const auto byte = [&id](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(id[i])); };
  if (id.size() > 0) packed |= byte(0);
  if (id.size() > 1) packed |= byte(1) << 8;
  if (id.size() > 2) packed |= byte(2) << 16;
  return packed;
}

// The table's slot for a packed ID: a multiplier, found by search, under which the IDs of
// the table all fall into different slots of 16, so one compare decides.
constexpr std::size_t Slot(std::uint32_t packed) { return (packed * 0x9e377a89u) >> 28; }

constexpr std::uint32_t kFreeSlot = 0xFFFFFFFF;  // no packed ID: its top byte is a size of at most 3

constexpr std::array<std::uint32_t, 16> kDontTouchSlots = [] {
  std::array<std::uint32_t, 16> slots{};
  slots.fill(kFreeSlot);
  for (const std::string_view id : kDontTouch) slots[Slot(PackId(id))] = PackId(id);
  return slots;
}();
static_assert(std::count_if(kDontTouchSlots.begin(), kDontTouchSlots.end(),
                            [](std::uint32_t s) { return s != kFreeSlot; }) == std::ssize(kDontTouch),
              "two segment IDs share a slot: pick another multiplier");

bool InDontTouch(std::uint32_t packed) { return kDontTouchSlots[Slot(packed)] == packed; }

// donttouch for the size bytes at id, where 4 bytes may be read: they are packed with one
// load, as this runs once per segment.
bool DontTouchPadded(const char* id, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return donttouch({id, size});
  if (size > 3) return false;
  std::uint32_t word;
  std::memcpy(&word, id, sizeof word);
  const std::uint32_t mine = (std::uint32_t{1} << (8 * size)) - 1;
  return InDontTouch((word & mine) | static_cast<std::uint32_t>(size) << 24);
}

void Reseed(platform::Generator::Batch& draws) {
  draws.Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));
}

// A replaced value is made in place in the writer's buffer where it has room, else in a copy:
// drawn in one piece either way, so that its replacement does not depend on where the
// buffer happens to end.
void PutRandom(platform::BufferedWriter& out, std::string_view s, platform::Generator::Batch& draws) {
  if (s.size() <= out.Room()) {
    const std::span<char> room = out.Claim(s.size());
    std::memcpy(room.data(), s.data(), s.size());
    return Scramble(room.data(), room.size(), draws);
  }
  std::string copy(s);
  Scramble(copy.data(), copy.size(), draws);
  out.Put(copy);
}

// The line-break run, at most 4 bytes, kept in 4 so that it is written with one copy of a
// fixed size where the buffer has room: a call to copy a few bytes costs more than they do.
class LineBreak {
 public:
  LineBreak() = default;
  explicit LineBreak(std::string_view run) : size_(std::min(run.size(), bytes_.size())) {
    std::copy_n(run.begin(), size_, bytes_.begin());
    std::array<unsigned char, 4> mine{};
    std::fill_n(mine.begin(), size_, 0xFF);
    std::memcpy(&mask_, mine.data(), sizeof mask_);
    std::memcpy(&word_, bytes_.data(), sizeof word_);
  }
  void Put(platform::BufferedWriter& out) const {
    if (out.Room() < bytes_.size()) return out.Put({bytes_.data(), size_});
    std::memcpy(out.Claim(size_).data(), bytes_.data(), bytes_.size());
  }
  std::string_view View() const { return {bytes_.data(), size_}; }
  // Whether the run stands at p, where 4 bytes may be read.
  bool StandsAt(const char* p) const {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & mask_) == word_;
  }

 private:
  std::array<char, 4> bytes_{};
  std::size_t size_ = 0;
  std::uint32_t mask_ = 0;  // over the run's bytes, as they lie in memory
  std::uint32_t word_ = 0;
};

// mangles for a value followed by at least 15 bytes that may be read: most numbers are
// told by their bytes alone.
bool ManglesPadded(std::string_view value, const Options& opt) {
  return manglesBy(value, opt, [](std::string_view v) {
    return mayBeNumeric(v[0]) && ((v.size() <= 16 && plainDecimalPadded(v.data(), v.size())) || numeric(v));
  });
}

// Replaces the value of size bytes at p where it stands if the rules say so, with 15 bytes
// after it that may be read and rewritten unchanged. Most values take one chunk, made
// inline: the walk's loop leaves the registers for it.
void ReplaceIfRuled(char* p, std::size_t size, const Options& opt, platform::Generator::Batch& draws) {
  if (!ManglesPadded({p, size}, opt)) return;
  if (size <= kChunkBytes) return ScrambleChunk(p, size, draws);
  ScramblePadded(p, size, draws);
}

// Writes the segment from its elements with the input's separators. Returns false, with
// nothing written, for a segment without an ID: it is skipped.
bool Rebuild(platform::BufferedWriter& out, std::string_view raw, bool header, const parser::Separators& seps,
             const Options& opt, platform::Generator::Batch& draws) {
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
      PutRandom(out, e.text, draws);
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
// so those are copied whole and the replaced values overwritten in place.
bool WriteInPlace(platform::BufferedWriter& out, std::string_view raw, const parser::Separators& seps,
                  const Options& opt, platform::Generator::Batch& draws) {
  if (raw.empty() || raw.front() == seps.element || raw.front() == seps.component) return false;  // no ID
  const std::size_t n = raw.size();
  char* const copy = out.Claim(n + 1).data();
  std::memcpy(copy, raw.data(), n);
  copy[n] = seps.terminator;
  std::size_t start = 0;  // of the element or component in hand; the segment ID comes first
  bool exempt = false;
  // The writer's padding lets the split and the replacement read past the copy's end.
  parser::forEachSeparator(copy, n, seps.element, seps.component, 0, [&](std::size_t i) {
    if (start == 0) {
      exempt = DontTouchPadded(copy, i);
    } else {
      ReplaceIfRuled(copy + start, i - start, opt, draws);
    }
    start = i + 1;
    return !exempt;
  });
  if (start != 0 && !exempt) ReplaceIfRuled(copy + start, n - start, opt, draws);
  return true;
}

// This is the pass's inner loop: flattening it lets the compiler fold the splitting and the
// value rule into one loop.
[[gnu::flatten]] bool WriteSegment(platform::BufferedWriter& out, std::string_view raw, bool header,
                                   const parser::Separators& seps, const Options& opt,
                                   platform::Generator::Batch& draws) {
  if (!header && raw.size() < out.Room()) return WriteInPlace(out, raw, seps, opt, draws);
  return Rebuild(out, raw, header, seps, opt, draws);
}

// Where the pass stands: the segments written, and the bytes of segments since the last
// look for a cancel request. Every segment written moves the count, so a re-seeding is due
// whenever the count is a multiple of five.
struct Progress {
  std::int64_t count = 0;
  std::size_t sinceLook = 0;

  bool ReseedDue() const { return count % kReseedEvery == 0; }
  bool LookDue() const { return count % kCancelCheckEvery == 0 || sinceLook >= kCancelCheckBytes; }
};

// The segments after the one in hand that stand whole in the reader's buffer, as many as fit
// the writer's room, written without the scanner handing them out one by one. Where a
// segment's line break is the detected run and its ID follows at once, the scanner's cut
// gives back exactly its bytes, so stretches of such segments are copied at once and walked
// sixteen bytes at a time. Most values are codes of three bytes or fewer, which stay, so the
// walk stops only at terminators and at separators followed by four bytes or more before
// the next. It ends before a segment that is not so plain (other line space, no ID, a NUL
// byte, which escapes a separator after it), and before one that is due for a look for a
// cancel request: the scanner hands that one out as usual. Kept out of the pass's loop, with
// its state in locals, so that the walk runs in registers.
[[gnu::noinline]] void WriteRun(parser::X12& it, platform::BufferedWriter& out, const LineBreak& lineBreak,
                                const Options& opt, platform::Generator::Batch& draws, Progress& progress) {
  const parser::Separators seps = it.Separators();
  const std::string_view ahead = it.Ahead().substr(0, out.Room());
  const LineBreak before = lineBreak;
  const std::size_t idAfter = before.View().size();  // the ID's offset in a segment
  // In a file whose segments are not plain, none is: the first is looked at where it stands,
  // before anything is copied.
  if (ahead.size() < idAfter + 4 || !before.StandsAt(ahead.data()) || !it.SegmentIdAt(ahead.data() + idAfter)) {
    return;
  }

  const parser::RunBlocks blocks(seps);
  char* run = nullptr;  // the copy, in the writer's buffer
  std::int64_t count = progress.count;
  // Segments until the count is a multiple of five: one division per run, not per segment.
  std::int64_t untilReseed = (kReseedEvery - count % kReseedEvery) % kReseedEvery;
  std::size_t begin = 0;  // of the segment in hand, its line break included
  bool exempt = false;
  // Whether the segment at b is plain and not due for a look; if so, takes it in hand. The
  // look for a cancel request comes with a re-seeding, as every hundredth segment is a fifth.
  const auto take = [&](std::size_t b) {
    begin = b;
    const std::size_t id = b + idAfter;
    if (!before.StandsAt(run + b) || !it.SegmentIdAt(run + id)) return false;
    if (untilReseed == 0) {
      if (Progress{count, progress.sinceLook + b}.LookDue()) return false;
      Reseed(draws);
      untilReseed = kReseedEvery;
    }
    // The ID is two bytes or three: its end decides whether it is exempt.
    const char third = run[id + 2];
    const bool two = third == seps.element || third == seps.component || third == seps.terminator;
    exempt = DontTouchPadded(run + id, two ? 2 : 3);
    return true;
  };
  // Where the element or component that starts in the block at or after at ends.
  const auto endFrom = [&](std::size_t at) {
    unsigned ends = 0;
    for (; (ends = blocks.At(run + at).ends) == 0; at += 16) {
    }
    return at + static_cast<std::size_t>(__builtin_ctz(ends));
  };
  // The copy's whole segments from `from` to `to`, a terminator's end: where the last one
  // written ends. The writer's padding lets the walk read past them.
  const auto walk = [&](std::size_t from, std::size_t to) -> std::size_t {
    if (!take(from)) return from;
    for (std::size_t block = from; block < to; block += 16) {
      const unsigned inRun = to - block < 16 ? (1u << (to - block)) - 1 : 0xFFFF;
      const parser::RunBits bits = blocks.At(run + block);
      const unsigned ends = bits.ends & inRun;
      // Ends with no other end in the four bytes after them, as far as this block tells.
      const unsigned longAfter = ends & ~(ends >> 1) & ~(ends >> 2) & ~(ends >> 3) & ~(ends >> 4);
      for (unsigned stops = (longAfter & ~bits.terminators) | (bits.terminators & inRun); stops != 0;
           stops &= stops - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(stops));
        const std::size_t i = block + bit;
        if ((bits.terminators >> bit & 1) == 0) {
          if (exempt) continue;
          const unsigned later = ends >> bit >> 1;
          const std::size_t end = later != 0 ? i + 1 + static_cast<std::size_t>(__builtin_ctz(later)) : endFrom(block + 16);
          ReplaceIfRuled(run + i + 1, end - i - 1, opt, draws);
          continue;
        }
        ++count;
        --untilReseed;
        if (i + 1 == to) return to;
        if (!take(i + 1)) return i + 1;
      }
    }
    return begin;
  };
  // A stretch at a time, so that where the walk stops soon, little was searched and copied
  // for nothing. A NUL byte ends the stretch before its segment.
  std::size_t copied = 0;
  std::size_t written = 0;
  for (;;) {
    std::string_view stretch = ahead.substr(copied, kRunStretch);
    if (const std::size_t nul = stretch.find('\0'); nul != std::string_view::npos) stretch = stretch.substr(0, nul);
    const std::size_t n = stretch.rfind(seps.terminator) + 1;  // 0 when there is none
    if (n == 0) break;
    char* const to = out.Claim(n).data();
    std::memcpy(to, stretch.data(), n);
    if (run == nullptr) run = to;
    written = walk(copied, copied + n);
    copied += n;
    if (written != copied) break;
  }
  out.Unclaim(copied - written);
  it.Skip(written, count - progress.count);
  progress.count = count;
  progress.sinceLook += written;
}

// Whether WriteRun may cut segments by the line-break run: only when the run holds no byte
// that the walk takes for something else, nor a NUL byte, before which every run would end.
bool RunsCanFollow(const LineBreak& lineBreak, const parser::Separators& seps) {
  const std::string_view run = lineBreak.View();
  return std::none_of(run.begin(), run.end(), [&](char c) {
    return c == seps.terminator || c == seps.element || c == seps.component || c == '\0';
  });
}

}  // namespace

bool donttouch(std::string_view segmentId) {
  return segmentId.size() <= 3 && InDontTouch(PackId(segmentId));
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
  // Replacements draw from the process-wide generator a batch of words at a time.
  platform::Generator::Batch draws(platform::Generator::Process());
  // Rules that need every element in its place take each segment through the editor, and
  // the fast walk stays off.
  DrawnReplacement drawn(draws);
  std::optional<SegmentEditor> editor;
  if (NeedsElements(opt)) editor.emplace(opt, drawn, platform::CurrentClock().Local());
  Progress progress;
  LineBreak lineBreak;  // known once the header is read
  bool runs = false;    // whether WriteRun may follow a segment
  while (it.Scan()) {
    if (progress.count != 0) lineBreak.Put(*out);
    if (!out->error().ok()) return finish({progress.count, out->error()});
    if (progress.ReseedDue()) Reseed(draws);
    if (progress.LookDue()) {
      progress.sinceLook = 0;
      if (stopper != nullptr && stopper->TryTake()) return finish({0, ErrCancel});
    }
    progress.sinceLook += it.Raw().size();
    if (it.Index() == 1) {
      lineBreak = LineBreak(it.Crlf());
      runs = RunsCanFollow(lineBreak, it.Separators());
      if (!it.Bom().empty()) out->Put(it.Bom());
    }
    const bool written = editor && it.Index() != 1
                             ? editor->Write(*out, it.Raw(), it.Separators())
                             : WriteSegment(*out, it.Raw(), it.Index() == 1, it.Separators(), opt, draws);
    if (!written) continue;
    if (!out->error().ok()) return finish({progress.count, out->error()});
    ++progress.count;
    if (runs && !editor) WriteRun(it, *out, lineBreak, opt, draws, progress);
  }
  return finish({progress.count, it.Err(), editor ? editor->review() : Review{}});
}

}  // namespace edi::deidentify
