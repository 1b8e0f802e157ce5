// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "edi/deidentify/deidentify.h"
#include "edi/parser/data.h"
#include "value_rule.h"

namespace edi::deidentify {

// Under a key alone, the pass's keyed stand-ins, given where values stand in the writer's
// buffer: the same as KeyedInPlace gives, made cheaper.
// - Values repeat a lot (names, places, a member's ID in every transaction of theirs), so the
//   stand-ins of recent values of each kind are kept, and looking one up costs far less than
//   the keyed hash. Long ones are kept apart: few, but a payer's or a provider's name comes
//   back in every claim.
// - The values of a segment the table of kinds has rows for are replaced in one pass over the
//   segment, each with its element's kind, and an NPI keeps its first digit and a valid check
//   digit. Most elements have one kind whatever their qualifiers, found by their number; only
//   the others have their rows looked up.
class KeyedStandIns {
 public:
  // The elements of a segment, its ID the first, whose kinds are found by their number; those
  // after them are searched.
  static constexpr std::size_t kNumbered = 32;
  // The qualifiers the rows of one element read, at most.
  static constexpr std::size_t kQualifiersRead = 3;
  struct SegmentKinds;

  // opt.key must be set; opt must outlive this.
  explicit KeyedStandIns(const Options& opt);

  // The number (from 1) of the kinds of the segments of the packed ID (PackId), for Segment;
  // 0 for an ID the table of kinds has no rows for, whose values are all of kind Unknown.
  // KindsNumber(PackId("N4")) is not 0; KindsNumber(PackId("ZZZ")) is.
  static std::uint8_t KindsNumber(std::uint32_t packed);

  // Gives the value of n bytes at p, of an element of the kind `kind`, its keyed stand-in; 15
  // bytes after it must be there to read and rewrite unchanged. Inline where the walk calls
  // it: most values are found.
  void Value(char* p, std::size_t n, ElementKind kind);

  // Takes the transaction set the ST segment `segment` (its ID first) begins, on which the
  // kinds of a few elements depend (TRN02 is a person's in an eligibility request's).
  void Enter(std::string_view segment, const parser::Separators& seps);

  // Replaces, where they stand, the values the default rules replace in the segment of n
  // bytes at p, of the ID whose kinds are the `number`-th (KindsNumber, not 0): its ID first,
  // its terminator not included, 64 bytes after it there to read and rewrite unchanged, as in
  // the writer's padding. It is split as the walk splits: a separator after a NUL byte is data.
  // N4*SPRINGFIELD*IL*99213 gives SPRINGFIELD the stand-in of a City and 99213 that of a
  // Postal, unrelated to the stand-in 99213 gets as the procedure code of SV1*HC:99213.
  void Segment(char* p, std::size_t n, const parser::Separators& seps, std::uint8_t number);

 private:
  // Values of up to this many bytes have their stand-ins kept, one in each of kSlots places
  // told by a hash of its bytes: 160 KB per pass, in which about half the values of generated
  // claims are found (a place for each of 16 384 would find few more).
  static constexpr std::size_t kCachedBytes = 16;
  static constexpr int kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // Longer values, up to this many bytes, in a table of their own of kLongSlots places: 34 KB.
  static constexpr std::size_t kLongCachedBytes = 64;
  static constexpr int kLongSlotBits = 8;
  static constexpr std::size_t kLongSlots = std::size_t{1} << kLongSlotBits;

  // 16 bytes, read as two words in the machine's byte order.
  using Words = std::array<std::uint64_t, 2>;
  static Words Load(const void* p) {
    Words w;
    std::memcpy(w.data(), p, sizeof w);
    return w;
  }
  static Words And(const Words& a, const Words& b) { return {a[0] & b[0], a[1] & b[1]}; }

  // A value's size and its kind, in one word: equal values of two kinds are two values.
  static std::uint64_t Tag(std::size_t n, ElementKind kind) {
    return n | std::uint64_t{static_cast<std::uint8_t>(kind)} << 56;
  }

  // A value and its stand-in, the bytes past the value 0.
  struct Slot {
    Words value{};
    Words standIn{};
    std::uint64_t tag = 0;  // 0: no value
  };

  // A longer value and its stand-in.
  struct LongSlot {
    std::array<char, kLongCachedBytes> value{};
    std::array<char, kLongCachedBytes> standIn{};
    std::uint64_t tag = 0;  // 0: no value
  };

  // Value for a value not found in its slot, which takes it.
  [[gnu::noinline]] void Miss(char* p, std::size_t n, ElementKind kind, Slot& slot, const Words& value,
                              const Words& mask);
  // Value for a value longer than kCachedBytes.
  [[gnu::noinline]] void LongValue(char* p, std::size_t n, ElementKind kind);
  // Where each element of a segment begins, up to the element in hand.
  using Starts = std::array<std::size_t, kNumbered + 1>;
  // The kind the rows of `kinds` (the number-th) give the value at element `element` (below
  // kNumbered), component `component` (from 1; 0 for a simple element) of the segment at p,
  // whose elements before it begin at `starts`.
  ElementKind KindByRows(std::uint8_t number, const SegmentKinds& kinds, const char* p, const Starts& starts,
                         std::size_t element, std::size_t component);

  // The kind the rows gave a value of a place that hangs on qualifiers, by the codes they read:
  // the same few come back in most segments of an ID, and a look here costs far less than the
  // rows. In 2^kMemoBits places told by a hash of the place and the codes.
  static constexpr int kMemoBits = 8;
  struct RowMemo {
    std::uint32_t place = 0;  // the kinds' number, the element and the component; 0 for none
    std::array<std::uint64_t, kQualifiersRead> codes{};
    ElementKind kind = ElementKind::Unknown;
  };

  const Options& opt_;
  const Key& key_;
  // The tables, in one allocation: the default walk's speed depends on the layout of the
  // copier, which holds this (see pass.cpp's compile options in this library's CMakeLists.txt).
  struct Tables {
    std::array<Slot, kSlots> slots;
    std::array<LongSlot, kLongSlots> longSlots;
    std::array<RowMemo, std::size_t{1} << kMemoBits> memos;
    std::array<std::string_view, kNumbered> elements;  // of the segment in hand, for its rows
  };
  std::unique_ptr<Tables> tables_;
  std::string transactionSet_;  // ST01 of the transaction set in hand
};

// 16 bytes of 0xFF, then 16 of 0: the 16 bytes from 16 - n on mask the first n bytes, in any
// byte order.
alignas(16) inline constexpr std::array<unsigned char, 32> kFirstBytesMask = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline void KeyedStandIns::Value(char* p, std::size_t n, ElementKind kind) {
  if (n > kCachedBytes) return LongValue(p, n, kind);
  const Words mask = Load(kFirstBytesMask.data() + kCachedBytes - n);
  const Words bytes = Load(p);
  const Words value = And(bytes, mask);
  const std::uint64_t tag = Tag(n, kind);
  // The top bits of a product with an odd constant depend on all the bits of the value.
  const std::uint64_t mixed = value[0] * 0x9E3779B97F4A7C15ULL + (value[1] ^ tag) * 0xC2B2AE3D27D4EB4FULL;
  Slot& slot = tables_->slots[mixed >> (64 - kSlotBits)];
  if (slot.tag != tag || slot.value != value) return Miss(p, n, kind, slot, value, mask);
  const Words out = {slot.standIn[0] | (bytes[0] & ~mask[0]), slot.standIn[1] | (bytes[1] & ~mask[1])};
  std::memcpy(p, out.data(), sizeof out);
}

}  // namespace edi::deidentify
