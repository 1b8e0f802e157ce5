#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "edi/pkg/deidentify/deidentify.h"
#include "edi/pkg/parser/data.h"

namespace edi::deidentify {

// Under a key alone, the pass's keyed stand-ins, given where values stand in the writer's
// buffer: the same as keyedInPlace gives, made cheaper.
// - Values repeat a lot (names, places, a member's ID in every transaction of theirs), so the
//   stand-ins of recent short values are kept, and looking one up costs far less than the
//   keyed hash.
// - The values of the segments that may hold an NPI (N1, NM1) are replaced in one pass over
//   the segment, and an NPI keeps its first digit and a valid check digit. Only a value in an
//   element that may be an NPI has its row looked up.
class KeyedStandIns {
 public:
  // opt.key must be set; opt must outlive this.
  explicit KeyedStandIns(const Options& opt);

  // Gives the value of n bytes at p its keyed stand-in; 15 bytes after it must be there to
  // read and rewrite unchanged.
  void Value(char* p, std::size_t n);

  // Replaces, where they stand, the values the default rules replace in the segment of n
  // bytes at p: its ID first, its terminator not included, 15 bytes after it there to read
  // and rewrite unchanged. It is split as the walk splits: a separator after a NUL byte is
  // data. A segment whose ID the element table gives no NPI has its values replaced alike.
  void Segment(char* p, std::size_t n, const parser::Separators& seps);

 private:
  // Values of up to this many bytes have their stand-ins kept.
  static constexpr std::size_t kCachedBytes = 16;
  static constexpr int kSlotBits = 12;

  // A value and its stand-in as two words each, the bytes past the value 0.
  struct Slot {
    std::array<std::uint64_t, 2> value{};
    std::array<std::uint64_t, 2> standIn{};
    std::size_t size = 0;  // 0: no value
  };

  const Options& opt_;
  const Key& key_;
  std::unique_ptr<std::array<Slot, std::size_t{1} << kSlotBits>> slots_;  // made at the first value
  std::vector<std::string_view> elements_;                                // of the segment in hand, its ID first
};

}  // namespace edi::deidentify
