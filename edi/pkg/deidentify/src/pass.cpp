#include "edi/deidentify/pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edi/deidentify/element_kinds.h"
#include "edi/deidentify/input_end.h"
#include "edi/parser/x12.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/clock.h"
#include "edi/platform/generator.h"
#include "fresh_draws.h"
#include "group_draws.h"
#include "kept_values.h"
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

// Segments the walk takes are searched and copied in stretches: the first of this many bytes
// at most, and each next one twice as long as the one before, up to kLongestStretch.
constexpr std::size_t kFirstStretch = 1024;
constexpr std::size_t kLongestStretch = std::size_t{16} * 1024;

// PackId for the size bytes at id, 1 to 3 of them, where 4 bytes may be read: they are packed
// with one load, as this runs once per segment.
std::uint32_t PackIdPadded(const char* id, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return PackId({id, size});
  std::uint32_t word;
  std::memcpy(&word, id, sizeof word);
  const std::uint32_t mine = (std::uint32_t{1} << (8 * size)) - 1;
  return (word & mine) | static_cast<std::uint32_t>(size) << 24;
}

// The error for the kept segment in hand whose values do not all fit their elements; none
// for one whose values fit.
Error CheckKept(const parser::X12& it, std::string_view id, const KeptValues& kept) {
  const Misfit misfit = kept.Check(it.Raw(), it.Separators(), it.AtHeader());
  if (misfit.ok()) return {};
  return parser::SegmentError(parser::ErrSegmentOverrun, it.Index(), id, it.Offset(),
                              misfit.Message() + "; a segment terminator may be missing");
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

// Numeric for a value followed by at least 15 bytes that may be read: most numbers are told
// by their bytes alone. Out of line: the default rules never ask.
[[gnu::noinline]] bool NumericPadded(std::string_view v) {
  return MayBeNumeric(v[0]) && ((v.size() <= 16 && PlainDecimalPadded(v.data(), v.size())) || Numeric(v));
}

// Mangles for a value followed by at least 15 bytes that may be read. Inlined into the walk,
// where the default rules decide by the value's size and first bytes alone.
[[gnu::always_inline]] inline bool ManglesPadded(std::string_view value, const Options& opt) {
  return ManglesBy(value, opt, NumericPadded);
}

// Replaces the value of size bytes at p where it stands if the rules say so, with 15 bytes
// after it that may be read and rewritten unchanged: by its keyed stand-in from keyed when
// kKeyed, else by draws. kEveryKind says the rules replace numbers and text alike, so that opt
// need not be read for each value. Most drawn values take one chunk, made inline: the walk's
// loop leaves the registers for it.
template <bool kKeyed, bool kEveryKind>
[[gnu::always_inline]] inline void ReplaceIfRuled(char* p, std::size_t size, const Options& opt, GroupDraws& draws,
                                                  KeyedStandIns* keyed) {
  if constexpr (kEveryKind) {
    if (!LongAndNotDate({p, size})) return;
  } else if (!ManglesPadded({p, size}, opt)) {
    return;
  }
  if constexpr (kKeyed) return keyed->Value(p, size, ElementKind::Unknown);
  if (size <= kChunkBytes) return ScrambleChunk(p, size, draws);
  ScramblePadded(p, size, draws);
}

// What the walk finds where a segment starts, kept per interchange for the few ways most of
// its segments start: a line break and one of a few IDs. A start is its bytes up to the first
// separator (a start of 1 to 7 bytes is found by one compare), and what they decide does not
// depend on the bytes after it: the line space is cut and the ID read up to that separator.
class SegmentStarts {
 public:
  static constexpr std::size_t kLongest = 7;

  struct Start {
    std::uint64_t key = 0;  // 0 for a free slot: a key holds its size
    std::size_t lead = 0;   // bytes before the ID
    // Its segment's number among the kept ones (from 1), else 0; above it, from bit 8, the
    // Envelope of an envelope segment, which is kept too: one field, so that the walk looks at
    // envelopes only at a kept segment's end.
    std::uint16_t kept = 0;
    bool id = false;                // an ID stands there
    bool walks = false;             // its segment is one the walk takes, group and cancel aside
    std::uint8_t elementKinds = 0;  // under a key, for a segment the walk replaces: KeyedStandIns::KindsNumber
  };
  static constexpr int kKeptNumber = 0xFF;  // the bits of kept that give its number

  // The key of the size bytes at p, 1 to kLongest, where 8 bytes may be read.
  static std::uint64_t Key(const char* p, std::size_t size) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, p, sizeof word);
      word &= (std::uint64_t{1} << (8 * size)) - 1;
    } else {
      for (std::size_t i = 0; i < size; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return word | std::uint64_t{size} << 56;
  }
  // The start of key, if it was met; null else.
  const Start* Find(std::uint64_t key) const {
    const std::size_t slot = Slot(key);
    if (starts_[slot].key == key) return &starts_[slot];
    if (starts_[slot ^ 1].key == key) return &starts_[slot ^ 1];
    return nullptr;
  }
  // Keeps start, in place of the one of its two slots met longer ago: two starts that share a
  // slot, as a line's two IDs may, do not push each other out.
  void Add(const Start& start) {
    const std::size_t slot = Slot(start.key);
    starts_[slot ^ 1] = starts_[slot];
    starts_[slot] = start;
  }
  // Forgets every start: another interchange's separators and line breaks decide them anew.
  void Clear() { starts_.fill({}); }

 private:
  static std::size_t Slot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ULL) >> 56; }

  std::array<Start, 256> starts_{};
};

// What a walk under rules that edit every segment hands each whole segment to, and the
// editor's draws, seeded where each group starts as the scanner's loop seeds them.
struct WalkEditor {
  SegmentEditor& editor;
  platform::Sequence& draws;

  void StartGroup(std::uint64_t seed) { draws = platform::Sequence(seed); }
};

// The copy of one interchange's pieces, made in the writer's buffer: every piece is copied as
// it stands and the values the rules replace are replaced where they stand, so every byte
// outside them keeps its place. A piece larger than the buffer's room is made the same way in
// a copy of its own, then written in parts.
class Copier {
 public:
  Copier(platform::BufferedWriter& out, const Options& opt, CancelChannel* stopper)
      : out_(out), opt_(opt), stopper_(stopper), editsAll_(NeedsElements(opt)) {
    // Rules that need every element in its place take each segment through the editor, and
    // the walk hands it whole segments.
    if (editsAll_) {
      // Rules other than the default ones draw what no other copy or group draws, so that
      // distinct values keep distinct stand-ins as often as chance allows.
      if (opt.profile != Profile::AsSpecified) fresh_ = std::make_unique<FreshReplacement>();
      editor_.emplace(opt, fresh_ ? static_cast<Replacement&>(*fresh_) : drawn_, platform::CurrentClock().Local());
      editing_.emplace(WalkEditor{*editor_, editorDraws_});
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
  // Whether Walk may write any, which the interchange's line ending says.
  bool Walks() const { return walks_; }
  // Whether a walk took a request to stop.
  bool Cancelled() const { return cancelled_; }

  Review review() const { return editsAll_ ? editor_->review() : Review{}; }
  const InputEnd& end() const { return end_; }

 private:
  // Tells the input's end of the segment in hand, whose ID is id and whose number among the kept
  // segments is keptNumber (0 for none). Out of line: inlined into the pass's loop it crowds
  // out the walk.
  [[gnu::noinline]] void FollowEnd(const parser::X12& it, std::string_view id, std::size_t keptNumber);
  // The values of the segment of n bytes at p, in the writer's buffer, replaced as ruled.
  template <bool kKeyed>
  void ReplaceValues(char* p, std::size_t n);
  // Walk with keyed stand-ins (kKeyed) or drawn ones, under rules that replace numbers and
  // text alike (kEveryKind) or not. Only the default walk is inlined where it is called, so
  // that it is made as it would be alone.
  template <bool kKeyed, bool kEveryKind, bool kEdits = false>
  // Inlined by force, as Walker::Over is: GCC's own judgement keeps the walk in one piece only
  // while the pass around it stays small, and a few more bytes in the pass's result, or a few
  // more lines in it, were enough to leave the walk out of line at 9.5 to 9.6 instructions per
  // byte rather than 9.1.
  [[gnu::always_inline]] inline void WalkAs(parser::X12& it);
  [[gnu::noinline]] void WalkKeyed(parser::X12& it);
  [[gnu::noinline]] void WalkByKind(parser::X12& it);
  // Walk handing each whole segment to the editor, under rules that edit every segment.
  [[gnu::noinline]] void WalkEditing(parser::X12& it);

  platform::BufferedWriter& out_;
  const Options& opt_;
  CancelChannel* const stopper_;
  bool cancelled_ = false;
  parser::Separators seps_;
  parser::ByteKinds kinds_{};  // the scanner's, for the walk to cut segments as it does
  GroupDraws draws_;
  platform::Sequence editorDraws_;  // the same sequence, drawn word by word by the editor
  DrawnReplacement drawn_{editorDraws_};
  std::optional<SegmentEditor> editor_;
  std::optional<WalkEditor> editing_;   // the editor and its draws, under rules that edit every segment
  std::optional<KeyedStandIns> keyed_;  // under a key alone
  const bool editsAll_;                 // whether every segment goes through the editor
  bool walks_ = false;                  // whether the interchange's line ending lets Walk cut its segments
  std::string large_;                   // a piece larger than the writer's room, with the writer's padding after it
  SegmentStarts starts_;
  InputEnd end_;
  KeptValues keptValues_;                    // the kept segments' definitions, and the transaction set in hand
  std::unique_ptr<FreshReplacement> fresh_;  // the editor's, under rules other than the default ones
};

Error Copier::Piece(const parser::X12& it) {
  const std::string_view piece = it.Piece();
  const std::string_view raw = it.Raw();
  if (it.AtHeader()) {
    seps_ = it.Separators();
    kinds_ = parser::KindsWith(seps_);
    // The walk cuts by the scanner's rule; a line ending that holds a separator or a NUL byte
    // would read as part of a segment.
    const std::string& lineEnding = it.Crlf();
    walks_ = std::none_of(lineEnding.begin(), lineEnding.end(), [this](char c) {
      return c == seps_.terminator || c == seps_.element || c == seps_.component || c == '\0';
    });
    starts_.Clear();
  }
  if (raw.empty()) {  // line space, or an empty segment: no segment is written
    out_.Put(piece);
    return out_.error();
  }
  // Byte by byte: an ID is of a few bytes, which a search for either separator would outweigh.
  std::size_t idSize = 0;
  while (idSize < raw.size() && raw[idSize] != seps_.element && raw[idSize] != seps_.component) ++idSize;
  const std::string_view id = raw.substr(0, idSize);
  const std::size_t keptNumber = id.size() <= 3 ? KeptNumber(PackId(id)) : 0;
  const bool kept = keptNumber != 0;
  // A header is checked where it stands; any other kept segment in its copy, where the
  // writer's padding after it lets the quick look read on.
  if (kept && it.AtHeader()) {
    if (Error e = CheckKept(it, id, keptValues_); !e.ok()) return e;
  }
  FollowEnd(it, id, keptNumber);
  // The byte-order mark goes out with the first header once that has passed its checks: a
  // file that fails there has nothing written, so no copy is made of it.
  if (it.Index() == 1 && it.AtHeader() && !it.Bom().empty()) out_.Put(it.Bom());
  if (cadence.GroupStarts()) {
    const std::uint64_t seed = GroupSeed();
    draws_.Start(seed);
    if (editing_) editing_->StartGroup(seed);
  }
  const std::size_t before = static_cast<std::size_t>(raw.data() - piece.data());
  const bool edits = !it.AtHeader() && editsAll_;
  const std::uint8_t elementKinds =
      !it.AtHeader() && keyed_ && !kept && id.size() <= 3 ? KeyedStandIns::KindsNumber(PackId(id)) : 0;
  const bool fits = piece.size() <= out_.Room();
  if (!fits) large_.assign(piece.size() + platform::BufferedWriter::kPadding, '\0');
  char* const copy = fits ? out_.Claim(piece.size()).data() : large_.data();
  std::memcpy(copy, piece.data(), piece.size());
  if (kept && !it.AtHeader() && !keptValues_.FitsPadded(keptNumber, copy + before, raw.size(), seps_)) {
    if (fits) out_.Unclaim(piece.size());  // nothing of it is written
    return CheckKept(it, id, keptValues_);
  }
  if (id == "GS" || id == "ST") keptValues_.Enter(raw, seps_);
  if (keyed_ && id == "ST") keyed_->Enter(raw, seps_);
  if (edits) {
    editor_->Edit({copy + before, raw.size()}, seps_);
  } else if (elementKinds != 0) {
    keyed_->Segment(copy + before, raw.size(), seps_, elementKinds);
  } else if (!kept && opt_.key != nullptr) {
    ReplaceValues<true>(copy + before, raw.size());
  } else if (!kept) {
    ReplaceValues<false>(copy + before, raw.size());
  }
  if (!fits) out_.Put({copy, piece.size()});
  // A segment whose bytes did not all reach the sink is not counted as written.
  if (!out_.error().ok()) return out_.error();
  ++cadence.count;
  return {};
}

void Copier::FollowEnd(const parser::X12& it, std::string_view id, std::size_t keptNumber) {
  // Every envelope segment is a kept one, found by its number without comparing its ID again.
  end_.Saw(keptNumber != 0 ? kKeptSegments[keptNumber - 1].envelope : Envelope::kNone);
  // Only the input's end leaves a segment without its terminator, which the scanner then
  // keeps in its bytes.
  const std::string_view piece = it.Piece();
  const std::string_view raw = it.Raw();
  if (raw.data() + raw.size() == piece.data() + piece.size()) end_.CutInside(it.Index(), id);
}

template <bool kKeyed>
void Copier::ReplaceValues(char* p, std::size_t n) {
  bool id = true;  // the segment ID comes first
  KeyedStandIns* const keyed = keyed_ ? &*keyed_ : nullptr;
  // The padding after the segment lets the replacement read past its end.
  parser::SplitElements({p, n}, seps_.element, seps_.component, parser::kEscape, false,
                        [&](const parser::ElementView& e) {
                          if (!id)
                            ReplaceIfRuled<kKeyed, false>(p + (e.text.data() - p), e.text.size(), opt_, draws_, keyed);
                          id = false;
                        });
}

// Where in the stretch a walk last looked for a request to stop, and whether it took one; and
// the last envelope segment it met, which the input's end is told.
struct WalkLooks {
  CancelChannel* stopper;
  std::size_t at = std::string_view::npos;
  bool taken = false;
  Envelope envelope = Envelope::kNone;
};

// The walk over segments copied in a stretch, 64 bytes at a time. Most values are codes of three
// bytes or fewer, which stay, so it stops only at terminators and at separators followed by
// four bytes or more before the next. It ends before a segment it leaves to the scanner: one
// without an ID (an empty one, or one that fails there), an IEA (another interchange may
// follow), a kept one that overruns its definition, and one before which a request to stop is
// taken: it looks for one where the cadence says, as the scanner's loop does. Its state is in
// members of a type that lives on the stack of one call, so that it runs in registers. Under
// a key (kKeyed, the key opt's) values get their keyed stand-ins, which hang on their
// elements' kinds: a segment the table of kinds has rows for has its values replaced at its
// terminator by keyed, which knows their elements; any other one's are all of kind Unknown.
// kEveryKind: the rules replace numbers and text alike. kEdits: the rules edit every segment,
// which the walk hands whole to the editor at its terminator, replacing nothing itself.
template <bool kKeyed, bool kEveryKind, bool kEdits = false>
class Walker {
 public:
  using Looks = WalkLooks;

  Walker(const parser::Separators& seps, const parser::ByteKinds& kinds, char* copy, const Options& opt,
         GroupDraws& draws, Cadence& cadence, Looks& looks, SegmentStarts& starts, KeyedStandIns* keyed,
         const KeptValues& keptValues, WalkEditor* editing = nullptr)
      : kinds_(kinds),
        copy_(copy),
        seps_(seps),
        scanner_(seps_, parser::kEscape),
        opt_(opt),
        draws_(draws),
        cadence_(cadence),
        looks_(looks),
        starts_(starts),
        keyed_(keyed),
        keptValues_(keptValues),
        editing_(editing),
        untilGroup_((Cadence::kGroup - cadence.count % Cadence::kGroup) % Cadence::kGroup) {}

  // The whole segments of the copy from `from`, a segment's start, to `to`, a terminator's
  // end: where the last one walked ends. The writer's padding lets the walk read past them.
  // Inlined by force (see Copier::WalkAs).
  [[gnu::always_inline]] inline std::size_t Over(std::size_t from, std::size_t to);

 private:
  // Whether the segment at b, whose first separator stands head bytes on (any figure past
  // SegmentStarts::kLongest where that is not known), is one to walk; if so, takes it in hand.
  bool Take(std::size_t b, std::size_t head);
  // What the rules say of the segment start at p.
  SegmentStarts::Start Look(const char* p) const;
  // Where the element or component that runs into the 64 bytes at `at` ends; escapeIn says
  // the byte before them is a NUL.
  std::size_t EndFrom(std::size_t at, bool escapeIn) const;

  const parser::ByteKinds& kinds_;
  char* const copy_;  // in the writer's buffer
  const parser::Separators seps_;
  const parser::BlockScanner scanner_;
  const Options& opt_;
  GroupDraws& draws_;
  Cadence& cadence_;
  Looks& looks_;
  SegmentStarts& starts_;
  KeyedStandIns* const keyed_;  // under a key
  const KeptValues& keptValues_;
  WalkEditor* const editing_;      // under rules that edit every segment (kEdits)
  std::size_t begin_ = 0;          // of the segment in hand, the line space before it included
  std::size_t id_ = 0;             // of its ID
  int kept_ = 0;                   // as its start's kept
  std::uint8_t elementKinds_ = 0;  // under a key: as its start's elementKinds
  // Segments until the next group starts: one division per walk, not one per segment.
  std::int64_t untilGroup_;
};

template <bool kKeyed, bool kEveryKind, bool kEdits>
SegmentStarts::Start Walker<kKeyed, kEveryKind, kEdits>::Look(const char* p) const {
  SegmentStarts::Start start;
  start.lead = parser::LeadAt(kinds_, p);
  const char* const id = p + start.lead;
  const std::size_t size = parser::SegmentIdSizeAt(kinds_, id);
  start.id = size != 0;
  if (!start.id) return start;
  const std::uint32_t packed = PackIdPadded(id, size);
  start.kept = static_cast<std::uint16_t>(KeptNumber(packed) | static_cast<int>(EnvelopeOf({id, size})) << 8);
  // After an IEA another interchange may follow; a GS or ST says whose codes are checked.
  start.walks = !parser::EndsInterchange({id, size}) && packed != PackId("GS") && packed != PackId("ST");
  if constexpr (kKeyed) start.elementKinds = start.kept == 0 ? KeyedStandIns::KindsNumber(packed) : 0;
  return start;
}

template <bool kKeyed, bool kEveryKind, bool kEdits>
[[gnu::always_inline]] inline bool Walker<kKeyed, kEveryKind, kEdits>::Take(std::size_t b, std::size_t head) {
  begin_ = b;
  SegmentStarts::Start start;
  if (head - 1 < SegmentStarts::kLongest) {
    const std::uint64_t key = SegmentStarts::Key(copy_ + b, head);
    if (const SegmentStarts::Start* met = starts_.Find(key)) {
      start = *met;
    } else {
      start = Look(copy_ + b);
      start.key = key;
      starts_.Add(start);
    }
  } else {
    start = Look(copy_ + b);
  }
  id_ = b + start.lead;
  // A segment left to the scanner is seeded for and looked at before by the scanner's loop.
  if (!start.id || !start.walks) return false;
  if (untilGroup_ == 0) {
    if (cadence_.LookDue()) {
      looks_.at = b;
      if (cadence_.Look(looks_.stopper)) {
        looks_.taken = true;
        return false;
      }
    }
    const std::uint64_t seed = GroupSeed();
    draws_.Start(seed);
    if constexpr (kEdits) editing_->StartGroup(seed);
    untilGroup_ = Cadence::kGroup;
  }
  kept_ = start.kept;
  if constexpr (kKeyed) elementKinds_ = start.elementKinds;
  return true;
}

template <bool kKeyed, bool kEveryKind, bool kEdits>
std::size_t Walker<kKeyed, kEveryKind, kEdits>::EndFrom(std::size_t at, bool escapeIn) const {
  for (;; at += parser::BlockScanner::kBytes) {
    const parser::BlockBits bits = scanner_.At(copy_ + at);
    if (const std::uint64_t ends = bits.Unescaped(escapeIn) | bits.terminators; ends != 0) {
      return at + static_cast<std::size_t>(__builtin_ctzll(ends));
    }
    escapeIn = bits.EscapeOut();
  }
}

template <bool kKeyed, bool kEveryKind, bool kEdits>
std::size_t Walker<kKeyed, kEveryKind, kEdits>::Over(std::size_t from, std::size_t to) {
  // 64 bytes at a time, each read once, a block ahead: an element or the start of a segment
  // may run into the next. The bytes of the last block past `to` are not the stretch's, but they
  // are never looked at: the terminator that ends the stretch stops the walk first, and no end
  // before it is decided by what follows it.
  static_assert(platform::BufferedWriter::kPadding >= parser::BlockScanner::kBytes,
                "the walk reads 64 bytes at a time");
  constexpr std::size_t kBlock = parser::BlockScanner::kBytes;
  const parser::BlockBits first = scanner_.At(copy_ + from);
  std::uint64_t terminators = first.terminators;
  std::uint64_t ends = first.Unescaped(false) | terminators;  // a segment's start follows a terminator
  bool escapeOut = first.EscapeOut();
  if (!Take(from, static_cast<std::size_t>(std::countr_zero(ends)))) return from;
  for (std::size_t block = from; block < to; block += kBlock) {
    const std::size_t next = block + kBlock;
    std::uint64_t nextTerminators = 0;
    std::uint64_t nextEnds = 0;
    bool nextEscapeOut = false;
    if (next < to) {
      const parser::BlockBits bits = scanner_.At(copy_ + next);
      nextTerminators = bits.terminators;
      nextEnds = bits.Unescaped(escapeOut) | nextTerminators;
      nextEscapeOut = bits.EscapeOut();
    }
    // Where the first end after the byte at bit stands: in this block, the next, or later.
    const auto endAfter = [&](unsigned bit) {
      if (const std::uint64_t later = ends & (~std::uint64_t{1} << bit); later != 0) {
        return block + static_cast<std::size_t>(__builtin_ctzll(later));
      }
      return nextEnds != 0 ? next + static_cast<std::size_t>(__builtin_ctzll(nextEnds))
                           : EndFrom(next + kBlock, nextEscapeOut);
    };
    // Ends with no other end in the four bytes after them, as far as this block tells; where
    // the editor takes whole segments, their terminators alone.
    const std::uint64_t near = (ends >> 1) | (ends >> 2);
    const std::uint64_t valueStops = kEdits ? 0 : ends & ~(near | (near >> 2));
    for (std::uint64_t stops = valueStops | terminators; stops != 0; stops &= stops - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(stops));
      const std::size_t i = block + bit;
      if (!kEdits && (terminators >> bit & 1) == 0) {
        bool replaces = kept_ == 0;
        if constexpr (kKeyed) replaces = replaces && elementKinds_ == 0;
        if (replaces) ReplaceIfRuled<kKeyed, kEveryKind>(copy_ + i + 1, endAfter(bit) - i - 1, opt_, draws_, keyed_);
        continue;
      }
      if (kept_ != 0) {
        const auto number = static_cast<std::size_t>(kept_ & SegmentStarts::kKeptNumber);
        if (!keptValues_.FitsPadded(number, copy_ + id_, i - id_, seps_)) return begin_;
        if (kept_ > SegmentStarts::kKeptNumber) looks_.envelope = static_cast<Envelope>(kept_ >> 8);
      }
      if constexpr (kEdits) editing_->editor.Edit({copy_ + id_, i - id_}, seps_);
      if constexpr (kKeyed) {
        if (elementKinds_ != 0) keyed_->Segment(copy_ + id_, i - id_, seps_, elementKinds_);
      }
      ++cadence_.count;
      --untilGroup_;
      if (i + 1 == to) return to;
      if (!Take(i + 1, endAfter(bit) - i - 1)) return i + 1;
    }
    terminators = nextTerminators;
    ends = nextEnds;
    escapeOut = nextEscapeOut;
  }
  return begin_;
}

void Copier::Walk(parser::X12& it) {
  if (!walks_) return;
  if (editsAll_) return WalkEditing(it);
  if (opt_.key != nullptr) return WalkKeyed(it);
  if (!opt_.DeNum || !opt_.DeText) return WalkByKind(it);
  WalkAs<false, true>(it);
}

void Copier::WalkKeyed(parser::X12& it) { WalkAs<true, false>(it); }

void Copier::WalkByKind(parser::X12& it) { WalkAs<false, false>(it); }

void Copier::WalkEditing(parser::X12& it) { WalkAs<false, true, true>(it); }

template <bool kKeyed, bool kEveryKind, bool kEdits>
void Copier::WalkAs(parser::X12& it) {
  const std::string_view ahead = it.Ahead().substr(0, std::min(out_.Room(), cadence.BytesBeforeLook()));
  // Stretch by stretch, so that where the walk stops soon, little was searched and copied
  // for nothing, and where it goes on, each stretch's own work is paid for fewer bytes.
  char* copy = nullptr;
  std::size_t copied = 0;
  std::size_t walked = 0;
  const std::int64_t countBefore = cadence.count;
  WalkLooks looks{stopper_};
  for (std::size_t most = kFirstStretch;; most = std::min(2 * most, kLongestStretch)) {
    const std::string_view stretch = ahead.substr(copied, most);
    const std::size_t n = stretch.rfind(seps_.terminator) + 1;  // 0 when there is none
    if (n == 0) break;
    char* const to = out_.Claim(n).data();
    std::memcpy(to, stretch.data(), n);
    if (copy == nullptr) copy = to;
    walked =
        Walker<kKeyed, kEveryKind, kEdits>(seps_, kinds_, copy, opt_, draws_, cadence, looks, starts_,
                                           keyed_ ? &*keyed_ : nullptr, keptValues_, editing_ ? &*editing_ : nullptr)
            .Over(copied, copied + n);
    copied += n;
    if (walked != copied) break;
  }
  // What was copied past the last segment walked goes back, and the scanner takes up there.
  out_.Unclaim(copied - walked);
  it.Skip(walked, cadence.count - countBefore);
  cadence.sinceLook = looks.at == std::string_view::npos ? cadence.sinceLook + walked : walked - looks.at;
  cancelled_ = looks.taken;
  end_.Saw(looks.envelope);
}

}  // namespace

bool donttouch(std::string_view segmentId) { return segmentId.size() <= 3 && KeptNumber(PackId(segmentId)) != 0; }

PassResult deidentify(platform::ByteSource& r, platform::ByteSink& w, const Options& opt, CancelChannel* stopper) {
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
  // A piece that arrives slowly is looked at for a cancel request between its reads too, and
  // a source that waits for its bytes waits for a request as well. The reader may be the
  // caller's, so the channel leaves with the pass.
  struct Unhook {
    parser::X12& it;
    ~Unhook() { it.CancelOn(nullptr, {}); }
  } unhook{it};
  if (stopper != nullptr) it.CancelOn(stopper, ErrCancel);

  if (opt.profile != Profile::AsSpecified && !FreshDraws::Available()) {
    return finish({0, Error::Make("deidentify: the cryptography library could not start")});
  }
  Copier copier(*out, opt, stopper);
  Cadence& cadence = copier.cadence;
  while (it.Scan()) {
    if (cadence.LookDue() && cadence.Look(stopper)) return finish({0, ErrCancel});
    cadence.sinceLook += it.Piece().size();
    if (Error e = copier.Piece(it); !e.ok()) return finish({cadence.count, e});
    if (copier.Walks()) copier.Walk(it);
    if (copier.Cancelled()) return finish({0, ErrCancel});
  }
  if (it.Err().Is(ErrCancel)) return finish({0, ErrCancel});
  return finish({cadence.count, it.Err(), copier.review(), it.Err().ok() ? copier.end() : InputEnd{}});
}

}  // namespace edi::deidentify
