#include "edi/deidentify/pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "edi/deidentify/element_kinds.h"
#include "edi/parser/x12.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/clock.h"
#include "edi/platform/generator.h"
#include "group_draws.h"
#include "keyed_stand_ins.h"
#include "scramble.h"
#include "segment_editor.h"
#include "segment_id.h"
#include "split.h"
#include "value_rule.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edi::deidentify {
namespace {

// Segments walked in stretches are searched and copied this many bytes at a time at most.
constexpr std::size_t kStretchBytes = 1024;

// The segments whose values are kept, with the most elements their definitions allow.
struct Kept {
  std::string_view id;
  int elements;
};
constexpr std::array<Kept, 13> kKept = {{{"ISA", 16}, {"GS", 8}, {"ST", 3}, {"SE", 2}, {"GE", 2}, {"IEA", 2},
                                         {"DTM", 6}, {"DTP", 3}, {"DMG", 11}, {"HL", 4}, {"LX", 1}, {"BHT", 6},
                                         {"HI", 12}}};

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

struct KeptSlot {
  std::uint32_t packed = kFreeSlot;
  int elements = 0;
};

constexpr std::array<KeptSlot, 16> kKeptSlots = [] {
  std::array<KeptSlot, 16> slots{};
  for (const Kept& k : kKept) slots[Slot(PackId(k.id))] = {PackId(k.id), k.elements};
  return slots;
}();
static_assert(std::count_if(kKeptSlots.begin(), kKeptSlots.end(),
                            [](const KeptSlot& s) { return s.packed != kFreeSlot; }) == std::ssize(kKept),
              "two segment IDs share a slot: pick another multiplier");

// The most elements the kept segment of the packed ID may hold; 0 for a segment that is not kept.
int KeptElements(std::uint32_t packed) {
  const KeptSlot& slot = kKeptSlots[Slot(packed)];
  return slot.packed == packed ? slot.elements : 0;
}

// PackId for the size bytes at id, 1 to 3 of them, where 4 bytes may be read: they are packed
// with one load, as this runs once per segment.
std::uint32_t PackIdPadded(const char* id, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return PackId({id, size});
  std::uint32_t word;
  std::memcpy(&word, id, sizeof word);
  const std::uint32_t mine = (std::uint32_t{1} << (8 * size)) - 1;
  return (word & mine) | static_cast<std::uint32_t>(size) << 24;
}

// Whether segments of the packed ID may hold an NPI, as the element table says: under a key
// their values are replaced knowing their elements, so that an NPI keeps a valid check digit.
bool HoldsNpi(std::uint32_t packed) {
  // A few IDs in an array of fixed size, as this runs once per segment the keyed walk takes.
  static const std::array<std::uint32_t, 4> kIds = [] {
    std::array<std::uint32_t, 4> found;
    found.fill(kFreeSlot);
    std::size_t n = 0;
    for (const ElementRow& row : ElementTable()) {  // ordered by segment ID
      // Segment IDs are of 2 or 3 bytes: the scanner takes no other.
      if (row.kind != ElementKind::Npi || row.segment.size() > 3) continue;
      if (n == 0 || found[n - 1] != PackId(row.segment)) found.at(n++) = PackId(row.segment);
    }
    return found;
  }();
  return std::find(kIds.begin(), kIds.end(), packed) != kIds.end();
}

// What is wrong with a kept segment's bytes (its ID first, no terminator), or nothing: more
// elements than the definition allows, empty trailing ones aside, or a line break inside a
// value. Either says a terminator is likely missing, so that the segments after it would be
// copied as kept. An element separator after a NUL byte is data, as the split has it.
std::string Overrun(std::string_view segment, char element, int defined) {
  int elements = 0;
  int filled = 0;  // the last element that holds a byte
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (c == '\r' || c == '\n') return "holds a line break inside a value";
    if (c == element && (i == 0 || segment[i - 1] != '\0')) {
      ++elements;
    } else {
      filled = elements;
    }
  }
  if (filled <= defined) return {};
  return "has " + std::to_string(filled) + " elements where at most " + std::to_string(defined) + " are defined";
}

// Overrun for a segment followed by 15 bytes that may be read, as in the writer's buffer,
// made cheap for the usual kept segment: no line break, and no more element separators than
// the definition allows elements, escaped or not. Only another needs a closer look.
[[gnu::always_inline]] inline bool OverrunsPadded(const char* p, std::size_t n, char element, int defined) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i separator = _mm_set1_epi8(element);
  int separators = 0;
  for (std::size_t at = 0; at < n; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const unsigned within = n - at < 16 ? (1u << (n - at)) - 1 : 0xFFFF;
    const unsigned breaks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    if ((breaks & within) != 0) return true;
    // A few per block: clearing them one by one beats a call to count bits.
    for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, separator))) & within; m != 0;
         m &= m - 1) {
      ++separators;
    }
  }
  if (separators <= defined) return false;
#endif
  return !Overrun({p, n}, element, defined).empty();
}

// The error for the kept segment raw, the segment in hand, that overruns its definition;
// none for any other.
Error CheckKept(const parser::X12& it, std::string_view id, int defined) {
  const std::string what = Overrun(it.Raw(), it.Separators().element, defined);
  if (what.empty()) return {};
  return parser::SegmentError(parser::ErrSegmentOverrun, it.Index(), id, it.Offset(),
                              what + "; a segment terminator may be missing");
}

// When the pass seeds a group's generator and looks for a cancel request: every 5 segments
// written, and every 100 segments or 1 MiB of input, whichever comes first. Empty segments
// and line space count as input, not as segments.
struct Cadence {
  static constexpr std::int64_t kGroup = 5;
  static constexpr std::int64_t kLookEvery = 100;
  static constexpr std::size_t kLookBytes = std::size_t{1024} * 1024;
  // The walk looks for a request only where a group starts.
  static_assert(kLookEvery % kGroup == 0, "every hundredth segment must start a group");

  std::int64_t count = 0;      // segments written
  std::int64_t lookedAt = -1;  // count at the last look
  std::size_t sinceLook = 0;   // bytes of input since the last look

  bool GroupStarts() const { return count % kGroup == 0; }
  bool LookDue() const { return (count % kLookEvery == 0 && count != lookedAt) || sinceLook >= kLookBytes; }
  void Looked() {
    lookedAt = count;
    sinceLook = 0;
  }
  // Looks for a request to stop: whether one was taken.
  bool Look(CancelChannel* stopper) {
    Looked();
    return stopper != nullptr && stopper->TryTake();
  }
  // The input a walk may take before the next look for a request is due by bytes.
  std::size_t BytesBeforeLook() const { return sinceLook < kLookBytes ? kLookBytes - sinceLook : 0; }
};

// The walk stops only at separators with four bytes or more before the next: values of
// three bytes or fewer always stay.
static_assert(kLongestKept == 3, "the walk's stop rule looks four bytes ahead");

// Each group of five segments draws from a generator of its own, seeded from the clock's
// second when the group starts: a run's replacements never depend on another run's draws.
std::uint64_t GroupSeed() { return static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()); }

// Mangles for a value followed by at least 15 bytes that may be read: most numbers are
// told by their bytes alone.
bool ManglesPadded(std::string_view value, const Options& opt) {
  return ManglesBy(value, opt, [](std::string_view v) {
    return MayBeNumeric(v[0]) && ((v.size() <= 16 && PlainDecimalPadded(v.data(), v.size())) || Numeric(v));
  });
}

// Replaces the value of size bytes at p where it stands if the rules say so, with 15 bytes
// after it that may be read and rewritten unchanged: by its keyed stand-in from keyed when
// kKeyed, else by draws. Most drawn values take one chunk, made inline: the walk's loop
// leaves the registers for it.
template <bool kKeyed>
[[gnu::always_inline]] inline void ReplaceIfRuled(char* p, std::size_t size, const Options& opt, GroupDraws& draws,
                                                  KeyedStandIns* keyed) {
  if (!ManglesPadded({p, size}, opt)) return;
  if constexpr (kKeyed) return keyed->Value(p, size);
  if (size <= kChunkBytes) return ScrambleChunk(p, size, draws);
  ScramblePadded(p, size, draws);
}

// The copy of one interchange's pieces, made in the writer's buffer: every piece is copied as
// it stands and the values the rules replace are replaced where they stand, so every byte
// outside them keeps its place. A piece larger than the buffer's room is written in parts,
// its replaced values drawn in copies.
class Copier {
 public:
  Copier(platform::BufferedWriter& out, const Options& opt, CancelChannel* stopper)
      : out_(out), opt_(opt), stopper_(stopper), editsAll_(NeedsElements(opt)) {
    // Rules that need every element in its place take each segment through the editor, and
    // the walk stays off.
    if (editsAll_) {
      editor_.emplace(opt, drawn_, platform::CurrentClock().Local());
    } else if (opt.key != nullptr) {
      keyed_.emplace(opt);
    }
  }

  Cadence cadence;

  // Writes the piece the scanner has in hand; the error of a kept segment that overruns its
  // definition, with nothing of it written, or the writer's.
  Error Piece(const parser::X12& it);
  // Writes the whole segments after the piece in hand that stand in the reader's buffer, as
  // many as fit the writer's room, without the scanner handing them out one by one.
  void Walk(parser::X12& it);
  // Whether a walk took a request to stop.
  bool Cancelled() const { return cancelled_; }

  Review review() const { return editsAll_ ? editor_->review() : Review{}; }

 private:
  // The values of the segment of n bytes at p, in the writer's buffer, replaced as ruled.
  template <bool kKeyed>
  void ReplaceValues(char* p, std::size_t n);
  // Gives the value of n bytes at p its stand-in, keyed or drawn.
  void Replace(char* p, std::size_t n);
  // Writes a segment that is not kept from its elements, its replaced values drawn in copies.
  void Rebuild(std::string_view raw);
  // Walk with keyed stand-ins (kKeyed) or drawn ones. The keyed walk stays out of line, so
  // that the drawn one, inlined where it is called, is made as it would be alone.
  template <bool kKeyed>
  void WalkAs(parser::X12& it);
  [[gnu::noinline]] void WalkKeyed(parser::X12& it);

  platform::BufferedWriter& out_;
  const Options& opt_;
  CancelChannel* const stopper_;
  bool cancelled_ = false;
  parser::Separators seps_;
  GroupDraws draws_;
  platform::Sequence editorDraws_;  // the same sequence, drawn word by word by the editor
  DrawnReplacement drawn_{editorDraws_};
  std::optional<SegmentEditor> editor_;
  std::optional<KeyedStandIns> keyed_;  // under a key alone
  const bool editsAll_;                 // whether every segment goes through the editor
  bool walks_ = false;  // whether the interchange's line ending lets Walk cut its segments
};

Error Copier::Piece(const parser::X12& it) {
  const std::string_view piece = it.Piece();
  const std::string_view raw = it.Raw();
  if (it.AtHeader()) {
    seps_ = it.Separators();
    // The walk cuts by the scanner's rule; a line ending that holds a separator or a NUL byte would
    // read as part of a segment.
    const std::string& lineEnding = it.Crlf();
    walks_ = std::none_of(lineEnding.begin(), lineEnding.end(), [this](char c) {
      return c == seps_.terminator || c == seps_.element || c == seps_.component || c == '\0';
    });
  }
  if (raw.empty()) {  // line space, or an empty segment: no segment is written
    out_.Put(piece);
    return out_.error();
  }
  const char ends[] = {seps_.element, seps_.component};
  const std::string_view id = raw.substr(0, std::min(raw.find_first_of(std::string_view(ends, 2)), raw.size()));
  const int kept = id.size() <= 3 ? KeptElements(PackId(id)) : 0;
  if (kept != 0) {
    if (Error e = CheckKept(it, id, kept); !e.ok()) return e;
  }
  // The byte-order mark goes out with the first header once that has passed its checks: a
  // file that fails there has nothing written, so no copy is made of it.
  if (it.Index() == 1 && it.AtHeader() && !it.Bom().empty()) out_.Put(it.Bom());
  if (cadence.GroupStarts()) {
    const std::uint64_t seed = GroupSeed();
    draws_.Start(seed);
    editorDraws_ = platform::Sequence(seed);
  }
  const std::size_t before = static_cast<std::size_t>(raw.data() - piece.data());
  const bool edits = !it.AtHeader() && editsAll_;
  const bool holdsNpi = !it.AtHeader() && keyed_ && id.size() <= 3 && HoldsNpi(PackId(id));
  if (piece.size() <= out_.Room()) {
    char* const copy = out_.Claim(piece.size()).data();
    std::memcpy(copy, piece.data(), piece.size());
    if (edits) {
      editor_->Edit({copy + before, raw.size()}, seps_);
    } else if (holdsNpi) {
      keyed_->Segment(copy + before, raw.size(), seps_);
    } else if (kept == 0 && opt_.key != nullptr) {
      ReplaceValues<true>(copy + before, raw.size());
    } else if (kept == 0) {
      ReplaceValues<false>(copy + before, raw.size());
    }
  } else {
    out_.Put(piece.substr(0, before));
    if (edits) {
      std::string segment(raw);
      editor_->Edit(segment, seps_);
      out_.Put(segment);
    } else if (holdsNpi) {
      // With the bytes after it that the replacement reads.
      std::string segment(raw);
      segment.append(kChunkBytes, '\0');
      keyed_->Segment(segment.data(), raw.size(), seps_);
      out_.Put(std::string_view(segment).substr(0, raw.size()));
    } else if (kept != 0) {
      out_.Put(raw);
    } else {
      Rebuild(raw);
    }
    out_.Put(piece.substr(before + raw.size()));
  }
  // A segment whose bytes did not all reach the sink is not counted as written.
  if (!out_.error().ok()) return out_.error();
  ++cadence.count;
  return {};
}

template <bool kKeyed>
void Copier::ReplaceValues(char* p, std::size_t n) {
  std::size_t start = 0;  // of the element or component in hand; the segment ID comes first
  bool id = true;
  KeyedStandIns* const keyed = keyed_ ? &*keyed_ : nullptr;
  // The writer's padding lets the split and the replacement read past the copy's end.
  parser::ForEachSeparator(p, n, seps_.element, seps_.component, '\0', [&](std::size_t i) {
    if (!id) ReplaceIfRuled<kKeyed>(p + start, i - start, opt_, draws_, keyed);
    id = false;
    start = i + 1;
    return true;
  });
  if (!id) ReplaceIfRuled<kKeyed>(p + start, n - start, opt_, draws_, keyed);
}

void Copier::Replace(char* p, std::size_t n) {
  if (opt_.key != nullptr) return KeyedInPlace({p, n}, *opt_.key);
  Scramble(p, n, draws_);
}

void Copier::Rebuild(std::string_view raw) {
  bool id = true;
  parser::SplitElements(raw, seps_.element, seps_.component, '\0', false, [&](const parser::ElementView& e) {
    if (!id) out_.PutByte(e.subIndex <= 0 ? seps_.element : seps_.component);
    if (id || !Mangles(e.text, opt_)) {
      out_.Put(e.text);
    } else if (e.text.size() <= out_.Room()) {
      char* const room = out_.Claim(e.text.size()).data();
      std::memcpy(room, e.text.data(), e.text.size());
      Replace(room, e.text.size());
    } else {
      // Drawn in one piece either way, so that the replacement does not depend on where the
      // buffer happens to end.
      std::string copy(e.text);
      Replace(copy.data(), copy.size());
      out_.Put(copy);
    }
    id = false;
  });
}

// Where in the stretch a walk last looked for a request to stop, and whether it took one.
struct WalkLooks {
  CancelChannel* stopper;
  std::size_t at = std::string_view::npos;
  bool taken = false;
};

// The walk over segments copied in a stretch, 64 bytes at a time. Most values are codes of three
// bytes or fewer, which stay, so it stops only at terminators and at separators followed by
// four bytes or more before the next. It ends before a segment it leaves to the scanner: one
// without an ID (an empty one, or one that fails there), an IEA (another interchange may
// follow), a kept one that overruns its definition, and one before which a request to stop is
// taken: it looks for one where the cadence says, as the scanner's loop does. Its state is in
// members of a type that lives on the stack of one call, so that it runs in registers. Under
// a key (kKeyed, the key opt's) values get their keyed stand-ins, and a segment that may hold
// an NPI has its values replaced at its terminator by keyed, which knows their elements.
template <bool kKeyed>
class Walker {
 public:
  using Looks = WalkLooks;

  Walker(const parser::X12& it, char* copy, const Options& opt, GroupDraws& draws, Cadence& cadence, Looks& looks,
         KeyedStandIns* keyed)
      : it_(it),
        copy_(copy),
        seps_(it.Separators()),
        blocks_(seps_),
        opt_(opt),
        draws_(draws),
        cadence_(cadence),
        looks_(looks),
        keyed_(keyed),
        untilGroup_((Cadence::kGroup - cadence.count % Cadence::kGroup) % Cadence::kGroup) {}

  // The whole segments of the copy from `from`, a segment's start, to `to`, a terminator's
  // end: where the last one walked ends. The writer's padding lets the walk read past them.
  std::size_t Over(std::size_t from, std::size_t to);

 private:
  // Whether the segment at b is one to walk; if so, takes it in hand.
  bool Take(std::size_t b);
  // Where the element or component that starts in the block at `at` or after it ends.
  std::size_t EndFrom(std::size_t at, unsigned escapeIn) const;

  const parser::X12& it_;
  char* const copy_;  // the copy, in the writer's buffer
  const parser::Separators seps_;
  const parser::StretchBlocks blocks_;
  const Options& opt_;
  GroupDraws& draws_;
  Cadence& cadence_;
  Looks& looks_;
  KeyedStandIns* const keyed_;  // under a key
  std::size_t begin_ = 0;  // of the segment in hand, the line space before it included
  std::size_t id_ = 0;     // of its ID
  int kept_ = 0;           // the elements it may hold if it is kept, else 0
  bool holdsNpi_ = false;  // under a key: whether it may hold an NPI
  // Segments until the next group starts: one division per walk, not one per segment.
  std::int64_t untilGroup_;
};

template <bool kKeyed>
[[gnu::always_inline]] inline bool Walker<kKeyed>::Take(std::size_t b) {
  begin_ = b;
  id_ = b + it_.Lead(copy_ + b);
  const std::size_t size = it_.SegmentIdSizeAt(copy_ + id_);
  if (size == 0) return false;
  if (untilGroup_ == 0) {
    if (cadence_.LookDue()) {
      looks_.at = b;
      if (cadence_.Look(looks_.stopper)) {
        looks_.taken = true;
        return false;
      }
    }
    draws_.Start(GroupSeed());
    untilGroup_ = Cadence::kGroup;
  }
  const std::uint32_t packed = PackIdPadded(copy_ + id_, size);
  kept_ = KeptElements(packed);
  if constexpr (kKeyed) holdsNpi_ = kept_ == 0 && HoldsNpi(packed);
  return !(kept_ != 0 && size == 3 && copy_[id_] == 'I' && copy_[id_ + 1] == 'E' && copy_[id_ + 2] == 'A');
}

template <bool kKeyed>
std::size_t Walker<kKeyed>::EndFrom(std::size_t at, unsigned escapeIn) const {
  for (;; at += 16) {
    const parser::StretchBits bits = blocks_.At(copy_ + at, escapeIn);
    if (bits.ends != 0) return at + static_cast<std::size_t>(__builtin_ctz(bits.ends));
    escapeIn = bits.escapeOut;
  }
}

template <bool kKeyed>
std::size_t Walker<kKeyed>::Over(std::size_t from, std::size_t to) {
  if (!Take(from)) return from;
  unsigned escapeIn = 0;  // a segment's start follows a terminator
  // Four blocks of 16 bytes at a time, so that a block's own work is paid once per 64 bytes.
  // The bytes of the last blocks past `to` are not the stretch's, but they are never looked at:
  // the terminator that ends the stretch stops the walk first, and no end before it is decided by
  // what follows it.
  static_assert(platform::BufferedWriter::kPadding >= 64, "the walk reads 64 bytes at a time");
  for (std::size_t block = from; block < to; block += 64) {
    std::uint64_t ends = 0;
    std::uint64_t terminators = 0;
    for (unsigned q = 0; q < 4; ++q) {
      const parser::StretchBits bits = blocks_.At(copy_ + block + 16 * q, escapeIn);
      escapeIn = bits.escapeOut;
      ends |= std::uint64_t{bits.ends} << (16 * q);
      terminators |= std::uint64_t{bits.terminators} << (16 * q);
    }
    // Ends with no other end in the four bytes after them, as far as these blocks tell.
    const std::uint64_t near = (ends >> 1) | (ends >> 2);
    for (std::uint64_t stops = (ends & ~(near | (near >> 2))) | terminators; stops != 0; stops &= stops - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(stops));
      const std::size_t i = block + bit;
      if ((terminators >> bit & 1) == 0) {
        if (kept_ != 0) continue;
        if constexpr (kKeyed) {
          if (holdsNpi_) continue;
        }
        const std::uint64_t later = ends >> bit >> 1;
        const std::size_t end =
            later != 0 ? i + 1 + static_cast<std::size_t>(__builtin_ctzll(later)) : EndFrom(block + 64, escapeIn);
        ReplaceIfRuled<kKeyed>(copy_ + i + 1, end - i - 1, opt_, draws_, keyed_);
        continue;
      }
      if (kept_ != 0 && OverrunsPadded(copy_ + id_, i - id_, seps_.element, kept_)) return begin_;
      if constexpr (kKeyed) {
        if (holdsNpi_) keyed_->Segment(copy_ + id_, i - id_, seps_);
      }
      ++cadence_.count;
      --untilGroup_;
      if (i + 1 == to) return to;
      if (!Take(i + 1)) return i + 1;
    }
  }
  return begin_;
}

void Copier::Walk(parser::X12& it) {
  if (!walks_ || editsAll_) return;
  if (opt_.key != nullptr) return WalkKeyed(it);
  WalkAs<false>(it);
}

void Copier::WalkKeyed(parser::X12& it) { WalkAs<true>(it); }

template <bool kKeyed>
void Copier::WalkAs(parser::X12& it) {
  const std::string_view ahead = it.Ahead().substr(0, std::min(out_.Room(), cadence.BytesBeforeLook()));
  // Stretch by stretch, so that where the walk stops soon, little was searched and copied
  // for nothing.
  char* copy = nullptr;
  std::size_t copied = 0;
  std::size_t walked = 0;
  const std::int64_t countBefore = cadence.count;
  WalkLooks looks{stopper_};
  for (;;) {
    const std::string_view stretch = ahead.substr(copied, kStretchBytes);
    const std::size_t n = stretch.rfind(seps_.terminator) + 1;  // 0 when there is none
    if (n == 0) break;
    char* const to = out_.Claim(n).data();
    std::memcpy(to, stretch.data(), n);
    if (copy == nullptr) copy = to;
    walked =
        Walker<kKeyed>(it, copy, opt_, draws_, cadence, looks, keyed_ ? &*keyed_ : nullptr).Over(copied, copied + n);
    copied += n;
    if (walked != copied) break;
  }
  // What was copied past the last segment walked goes back, and the scanner takes up there.
  out_.Unclaim(copied - walked);
  it.Skip(walked, cadence.count - countBefore);
  cadence.sinceLook = looks.at == std::string_view::npos ? cadence.sinceLook + walked : walked - looks.at;
  cancelled_ = looks.taken;
}

}  // namespace

bool donttouch(std::string_view segmentId) {
  return segmentId.size() <= 3 && KeptElements(PackId(segmentId)) != 0;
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

  parser::X12 it(r);
  // A piece that arrives slowly is looked at for a cancel request between its reads too. The
  // reader may be the caller's, so the question leaves with the pass.
  struct Unhook {
    parser::X12& it;
    ~Unhook() { it.LookBetweenReads({}); }
  } unhook{it};
  if (stopper != nullptr) it.LookBetweenReads([stopper] { return stopper->TryTake() ? ErrCancel : Error(); });

  Copier copier(*out, opt, stopper);
  Cadence& cadence = copier.cadence;
  while (it.Scan()) {
    if (cadence.LookDue() && cadence.Look(stopper)) return finish({0, ErrCancel});
    cadence.sinceLook += it.Piece().size();
    if (Error e = copier.Piece(it); !e.ok()) return finish({cadence.count, e});
    copier.Walk(it);
    if (copier.Cancelled()) return finish({0, ErrCancel});
  }
  if (it.Err().Is(ErrCancel)) return finish({0, ErrCancel});
  return finish({cadence.count, it.Err(), copier.review()});
}

}  // namespace edi::deidentify
