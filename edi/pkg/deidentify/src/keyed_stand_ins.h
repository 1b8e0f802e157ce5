// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "edi/parser/data.h"
#include "value_rule.h"

namespace edi::deidentify {

// Under a key alone, the pass's keyed stand-ins, given where values stand in the writer's
// buffer: the same as KeyedInPlace gives, made cheaper.
// - Values repeat a lot (names, places, a member's ID in every transaction of theirs), so the
//   stand-ins of recent values are kept, and looking one up costs far less than the keyed
//   hash. Long ones are kept apart: few, but a payer's or a provider's name comes back in
//   every claim.
// - The values of the segments that may hold an NPI (N1, NM1) are replaced in one pass over
//   the segment, and an NPI keeps its first digit and a valid check digit. Only a value in an
//   element that may be an NPI has its row looked up.
class KeyedStandIns {
 public:
  // opt.key must be set; opt must outlive this.
  explicit KeyedStandIns(const Options& opt);

  // Gives the value of n bytes at p its keyed stand-in; 15 bytes after it must be there to
  // read and rewrite unchanged. Inline where the walk calls it: most values are found.
  void Value(char* p, std::size_t n);

  // Replaces, where they stand, the values the default rules replace in the segment of n
  // bytes at p: its ID first, its terminator not included, 64 bytes after it there to read
  // and rewrite unchanged, as in the writer's padding. It is split as the walk splits: a separator after a NUL byte is
  // data. A segment whose ID the element table gives no NPI has its values replaced alike.
  void Segment(char* p, std::size_t n, const parser::Separators& seps);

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

  // A value and its stand-in, the bytes past the value 0.
  struct Slot {
    Words value{};
    Words standIn{};
    std::size_t size = 0;  // 0: no value
  };

  // A longer value and its stand-in.
  struct LongSlot {
    std::array<char, kLongCachedBytes> value{};
    std::array<char, kLongCachedBytes> standIn{};
    std::size_t size = 0;  // 0: no value
  };

  // Value for a value not found in its slot, which takes it.
  [[gnu::noinline]] void Miss(char* p, std::size_t n, Slot& slot, const Words& value, const Words& mask);
  // Value for a value longer than kCachedBytes.
  [[gnu::noinline]] void LongValue(char* p, std::size_t n);

  const Options& opt_;
  const Key& key_;
  // Both tables, in one allocation: the default walk's speed depends on the layout of the
  // copier, which holds this (see pass.cpp's compile options in this library's CMakeLists.txt).
  struct Tables {
    std::array<Slot, kSlots> slots;
    std::array<LongSlot, kLongSlots> longSlots;
  };
  std::unique_ptr<Tables> tables_;
  std::vector<std::string_view> elements_;  // of the segment in hand, its ID first
};

// 16 bytes of 0xFF, then 16 of 0: the 16 bytes from 16 - n on mask the first n bytes, in any
// byte order.
alignas(16) inline constexpr std::array<unsigned char, 32> kFirstBytesMask = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline void KeyedStandIns::Value(char* p, std::size_t n) {
  if (n > kCachedBytes) return LongValue(p, n);
  const Words mask = Load(kFirstBytesMask.data() + kCachedBytes - n);
  const Words bytes = Load(p);
  const Words value = And(bytes, mask);
  // The top bits of a product with an odd constant depend on all the bits of the value.
  const std::uint64_t mixed = value[0] * 0x9E3779B97F4A7C15ULL + value[1] * 0xC2B2AE3D27D4EB4FULL;
  Slot& slot = tables_->slots[mixed >> (64 - kSlotBits)];
  if (slot.size != n || slot.value != value) return Miss(p, n, slot, value, mask);
  const Words out = {slot.standIn[0] | (bytes[0] & ~mask[0]), slot.standIn[1] | (bytes[1] & ~mask[1])};
  std::memcpy(p, out.data(), sizeof out);
}

}  // namespace edi::deidentify
