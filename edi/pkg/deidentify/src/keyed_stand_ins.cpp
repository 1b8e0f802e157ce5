#include "keyed_stand_ins.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "edi/deidentify/element_kinds.h"
#include "kept_values.h"
#include "npi.h"
#include "split.h"
#include "value_rule.h"

namespace edi::deidentify {
namespace {

// In SegmentKinds::fixed, for a place whose kind depends on qualifiers.
constexpr std::uint8_t kByRow = 0xFF;

}  // namespace

// What the table of kinds says of the elements of one segment ID.
struct KeyedStandIns::SegmentKinds {
  // The components of an element whose kinds are found by their number; later ones by its rows.
  static constexpr std::size_t kComponents = 8;

  std::uint32_t packed = 0;
  std::span<const ElementRow> rows;
  // Where each element's rows begin, the next element's beginning where they end.
  std::array<std::uint16_t, kNumbered + 1> from{};
  // The kind of each component (0 for a simple element) of each element, where no qualifier
  // decides it (Unknown where no row names it), else kByRow.
  std::array<std::array<std::uint8_t, kComponents>, kNumbered> fixed{};
  // The qualifiers each element's rows read (kTransactionSet for ST01), 0 past the last.
  std::array<std::array<std::uint8_t, kQualifiersRead>, kNumbered> reads{};

  std::span<const ElementRow> RowsOfElement(std::size_t element) const {
    return rows.subspan(from[element], from[element + 1] - from[element]);
  }
};

namespace {

// PackedCode for the size bytes at p, 7 at most, where 8 may be read: one load, as this runs
// for most values whose kind hangs on a qualifier.
std::uint64_t PackedCodePadded(const char* p, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return PackedCode({p, size});
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & ((std::uint64_t{1} << (8 * size)) - 1)) | std::uint64_t{size} << 56;
}

// Every segment ID's, in the table's order. Never destroyed: a run's thread may still look here
// while the process ends.
const std::vector<KeyedStandIns::SegmentKinds>& AllKinds() {
  using SegmentKinds = KeyedStandIns::SegmentKinds;
  static const std::vector<SegmentKinds>& all = *new std::vector<SegmentKinds>([] {
    std::vector<SegmentKinds> found;
    const std::span<const ElementRow> table = ElementTable();  // ordered by segment ID, then element
    for (std::size_t at = 0; at < table.size(); at += found.back().rows.size()) {
      SegmentKinds& kinds = found.emplace_back();
      kinds.packed = PackId(table[at].segment);
      kinds.rows = RowsOf(table[at].segment);
      for (std::size_t e = 0; e < kinds.from.size(); ++e) {
        const auto before = [e](const ElementRow& row) { return row.element < e; };
        kinds.from[e] = static_cast<std::uint16_t>(std::partition_point(kinds.rows.begin(), kinds.rows.end(), before) -
                                                   kinds.rows.begin());
      }
      for (std::size_t e = 0; e < KeyedStandIns::kNumbered; ++e) {
        const std::span<const ElementRow> mine = kinds.RowsOfElement(e);
        for (std::size_t c = 0; c < SegmentKinds::kComponents; ++c) {
          // RowFor tries the rows in order: where the first one of the component hangs on no
          // qualifier, it decides every value there.
          const auto of = [c](const ElementRow& row) {
            return row.component == 0 || row.component == std::max<std::size_t>(c, 1);
          };
          const auto first = std::find_if(mine.begin(), mine.end(), of);
          kinds.fixed[e][c] = first == mine.end()     ? static_cast<std::uint8_t>(ElementKind::Unknown)
                              : first->qualifier == 0 ? static_cast<std::uint8_t>(first->kind)
                                                      : kByRow;
        }
        std::size_t read = 0;
        for (const ElementRow& row : mine) {
          const auto reads = kinds.reads[e].begin();
          if (row.qualifier != 0 && std::find(reads, reads + read, row.qualifier) == reads + read) {
            kinds.reads[e].at(read++) = row.qualifier;
          }
        }
      }
    }
    return found;
  }());
  return all;
}

}  // namespace

KeyedStandIns::KeyedStandIns(const Options& opt) : opt_(opt), key_(*opt.key), tables_(std::make_unique<Tables>()) {}

std::uint8_t KeyedStandIns::KindsNumber(std::uint32_t packed) {
  const std::vector<SegmentKinds>& all = AllKinds();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].packed == packed) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

void KeyedStandIns::Miss(char* p, std::size_t n, ElementKind kind, Slot& slot, const Words& value, const Words& mask) {
  KeyedPadded(p, n, kind, key_);
  slot = {value, And(Load(p), mask), Tag(n, kind)};
}

void KeyedStandIns::LongValue(char* p, std::size_t n, ElementKind kind) {
  if (n > kLongCachedBytes) return KeyedPadded(p, n, kind, key_);
  // The place is told by the first and the last 16 bytes: names that share their start, as
  // those of a payer's plans may, fall apart by their end.
  const Words head = Load(p);
  const Words tail = Load(p + n - 16);
  const std::uint64_t tag = Tag(n, kind);
  const std::uint64_t mixed = (head[0] ^ tag) * 0x9E3779B97F4A7C15ULL + head[1] * 0xC2B2AE3D27D4EB4FULL +
                              (tail[0] ^ tail[1]) * 0x165667B19E3779F9ULL;
  LongSlot& slot = tables_->longSlots[mixed >> (64 - kLongSlotBits)];
  if (slot.tag == tag && std::memcmp(slot.value.data(), p, n) == 0) {
    std::memcpy(p, slot.standIn.data(), n);
    return;
  }
  std::memcpy(slot.value.data(), p, n);
  KeyedPadded(p, n, kind, key_);
  std::memcpy(slot.standIn.data(), p, n);
  slot.tag = tag;
}

void KeyedStandIns::Enter(std::string_view segment, const parser::Separators& seps) {
  // The whole of ST01, its components and their separators with it, as the editor reads it.
  const char* begin = nullptr;
  const char* end = nullptr;
  parser::SplitElements(segment, seps.element, seps.component, parser::kEscape, false,
                        [&](const parser::ElementView& e) {
                          if (e.elemID != 1) return;
                          if (begin == nullptr) begin = e.text.data();
                          end = e.text.data() + e.text.size();
                        });
  transactionSet_ = begin == nullptr ? std::string_view() : std::string_view(begin, end);
}

ElementKind KeyedStandIns::KindByRows(std::uint8_t number, const SegmentKinds& kinds, const char* p,
                                      const Starts& starts, std::size_t element, std::size_t component) {
  // The codes the rows read, each of which must fit a word (the rows decide alone where one does
  // not), read a word at a time: the segment's padding lies after them.
  const auto place = static_cast<std::uint32_t>(number << 16 | element << 8 | std::min<std::size_t>(component, 0xFF));
  std::array<std::uint64_t, kQualifiersRead> codes{};
  bool packed = true;
  std::uint64_t mixed = place;
  for (std::size_t i = 0; i < kQualifiersRead; ++i) {
    const std::uint8_t q = kinds.reads[element][i];
    if (q == 0) break;
    if (q == kTransactionSet) {
      packed = packed && transactionSet_.size() <= 7;
      codes[i] = PackedCode(transactionSet_);
    } else {
      const std::size_t size = starts[q + 1] - 1 - starts[q];
      packed = packed && size <= 7;
      codes[i] = PackedCodePadded(p + starts[q], std::min<std::size_t>(size, 7));
    }
    mixed = (mixed ^ codes[i]) * 0x9E3779B97F4A7C15ULL;
  }
  RowMemo& memo = tables_->memos[mixed >> (64 - kMemoBits)];
  if (packed && memo.place == place && memo.codes == codes) return memo.kind;
  std::array<std::string_view, kNumbered>& elements = tables_->elements;
  for (std::size_t e = 0; e < element; ++e) elements[e] = {p + starts[e], starts[e + 1] - 1 - starts[e]};
  // No row of a segment the default rules replace hangs on a component's code (HI's, which
  // they keep whole), so none is given.
  const ElementRow* row =
      RowFor(kinds.RowsOfElement(element), {elements.data(), element}, element, component, transactionSet_);
  const ElementKind kind = row != nullptr ? row->kind : ElementKind::Unknown;
  if (packed) memo = {place, codes, kind};
  return kind;
}

void KeyedStandIns::Segment(char* p, std::size_t n, const parser::Separators& seps, std::uint8_t number) {
  const SegmentKinds& kinds = AllKinds()[number - 1u];
  // One scan tells element separators from component ones: a scanner whose separators are the
  // element separator alone and whose terminator is the component separator.
  const parser::BlockScanner scanner({.terminator = seps.component, .element = seps.element, .component = seps.element},
                                     parser::kEscape);
  constexpr std::size_t kBlock = parser::BlockScanner::kBytes;
  struct Ends {
    std::uint64_t elements;
    std::uint64_t components;
  };
  const auto endsAt = [&](std::size_t block, bool escapeIn) {
    const parser::BlockBits bits = scanner.At(p + block);
    const std::uint64_t escaped = (bits.escapes << 1) | static_cast<std::uint64_t>(escapeIn);
    Ends ends{bits.separators & ~escaped, bits.terminators & ~escaped};
    if (n - block < kBlock) {
      const std::uint64_t mine = (std::uint64_t{1} << (n - block)) - 1;
      ends.elements &= mine;
      ends.components &= mine;
    }
    return std::pair{ends, bits.EscapeOut()};
  };
  // Where the value that runs into the block at `block` ends: the first separator from there, or n.
  const auto endFrom = [&](std::size_t block, bool escapeIn) {
    for (; block < n; block += kBlock) {
      const auto [ends, escapeOut] = endsAt(block, escapeIn);
      if (const std::uint64_t any = ends.elements | ends.components; any != 0) {
        return block + static_cast<std::size_t>(std::countr_zero(any));
      }
      escapeIn = escapeOut;
    }
    return n;
  };
  // Only values of 4 bytes or more may be replaced, so only after the separators with no other
  // one in the 4 bytes after them is a value looked at, as the walk does; the others are only
  // counted. The ID, before any separator, stays. Replacing a value changes no separator, so
  // bits found before it still hold.
  Starts starts;  // of the elements up to the one in hand
  starts[0] = 0;
  std::size_t element = 0;
  std::size_t components = 0;  // of the element in hand, before the value in hand
  bool escapeIn = false;
  for (std::size_t block = 0; block < n; block += kBlock) {
    const auto [ends, escapeOut] = endsAt(block, escapeIn);
    escapeIn = escapeOut;
    const std::uint64_t separators = ends.elements | ends.components;
    std::uint64_t any = separators;
    if (n - block < kBlock) any |= std::uint64_t{1} << (n - block);  // the segment's end ends its last value
    const std::uint64_t near = (any >> 1) | (any >> 2);
    const std::uint64_t stops = separators & ~(near | (near >> 2));
    // In the last block, no separator after the last value looked at needs counting.
    std::uint64_t left = separators;
    if (n - block <= kBlock) left &= stops == 0 ? 0 : ~std::uint64_t{0} >> std::countl_zero(stops);
    for (; left != 0; left &= left - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(left));
      const std::size_t start = block + bit + 1;
      if ((ends.elements >> bit & 1) != 0) {
        if (++element < starts.size()) starts[element] = start;
        components = 0;
      } else {
        ++components;
      }
      if ((stops >> bit & 1) == 0) continue;
      const std::uint64_t later = any & (~std::uint64_t{1} << bit);
      const std::size_t end =
          later != 0 ? block + static_cast<std::size_t>(std::countr_zero(later)) : endFrom(block + kBlock, escapeIn);
      const std::span<char> value(p + start, end - start);
      if (!Mangles({value.data(), value.size()}, opt_)) continue;
      const bool endsComponent = end < n && p[end] == seps.component;
      const std::size_t component = components == 0 && !endsComponent ? 0 : components + 1;
      // No row names an element past the numbered ones.
      ElementKind kind = ElementKind::Unknown;
      if (element < kNumbered) {
        const std::uint8_t fixed = component < SegmentKinds::kComponents ? kinds.fixed[element][component] : kByRow;
        kind = fixed != kByRow ? static_cast<ElementKind>(fixed)
                               : KindByRows(number, kinds, p, starts, element, component);
      }
      if (kind != ElementKind::Npi) {
        Value(value.data(), value.size(), kind);
        continue;
      }
      ReplaceNpiBy(value, [this](std::span<char> digits) { Value(digits.data(), digits.size(), ElementKind::Npi); });
    }
  }
}

}  // namespace edi::deidentify
