#include "keyed_stand_ins.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <span>

#include "edi/deidentify/element_kinds.h"
#include "npi.h"
#include "split.h"
#include "value_rule.h"

namespace edi::deidentify {
namespace {

// A segment ID the element table gives an NPI, the elements one may stand in, and their rows
// in the table's order up to the last NPI row of each: all RowFor needs to tell whether a
// value there is an NPI.
struct Holder {
  std::string_view id;
  std::bitset<256> npiElements;
  std::vector<ElementRow> rows;
};

const Holder* HolderOf(std::string_view id) {
  // Never destroyed: a run's thread may still look here while the process ends.
  static const std::vector<Holder>& holders = *new std::vector<Holder>([] {
    std::vector<Holder> found;
    for (const ElementRow& row : ElementTable()) {  // ordered by segment ID
      if (row.kind != ElementKind::Npi) continue;
      if (found.empty() || found.back().id != row.segment) found.push_back({row.segment, {}, {}});
      found.back().npiElements.set(row.element);
    }
    for (Holder& h : found) {
      const std::span<const ElementRow> rows = RowsOf(h.id);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto npiLater = [&](const ElementRow& later) {
          return later.element == rows[r].element && later.kind == ElementKind::Npi;
        };
        if (std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(r), rows.end(), npiLater)) {
          h.rows.push_back(rows[r]);
        }
      }
    }
    return found;
  }());
  for (const Holder& h : holders) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

}  // namespace

KeyedStandIns::KeyedStandIns(const Options& opt) : opt_(opt), key_(*opt.key), tables_(std::make_unique<Tables>()) {}

void KeyedStandIns::Miss(char* p, std::size_t n, Slot& slot, const Words& value, const Words& mask) {
  KeyedPadded(p, n, key_);
  slot = {value, And(Load(p), mask), n};
}

void KeyedStandIns::LongValue(char* p, std::size_t n) {
  if (n > kLongCachedBytes) return KeyedPadded(p, n, key_);
  // The place is told by the first and the last 16 bytes: names that share their start, as
  // those of a payer's plans may, fall apart by their end.
  const Words head = Load(p);
  const Words tail = Load(p + n - 16);
  const std::uint64_t mixed = (head[0] ^ n) * 0x9E3779B97F4A7C15ULL + head[1] * 0xC2B2AE3D27D4EB4FULL +
                              (tail[0] ^ tail[1]) * 0x165667B19E3779F9ULL;
  LongSlot& slot = tables_->longSlots[mixed >> (64 - kLongSlotBits)];
  if (slot.size == n && std::memcmp(slot.value.data(), p, n) == 0) {
    std::memcpy(p, slot.standIn.data(), n);
    return;
  }
  std::memcpy(slot.value.data(), p, n);
  KeyedPadded(p, n, key_);
  std::memcpy(slot.standIn.data(), p, n);
  slot.size = n;
}

void KeyedStandIns::Segment(char* p, std::size_t n, const parser::Separators& seps) {
  const auto keyed = [this](std::span<char> value) { Value(value.data(), value.size()); };
  const Holder* holder = nullptr;
  elements_.clear();
  // One pass over the values, numbered as the table numbers them: components from 1, and 0
  // for a simple element. The ID stays; components after it in its element (a separator the
  // file misplaced) are values, as the walk reads them. The rows of an NPI read qualifiers in
  // elements before it, which the pass has seen by then.
  std::size_t element = 0;
  std::size_t components = 0;  // of the element in hand, before the value in hand
  std::size_t start = 0;       // of the value in hand
  std::size_t elementStart = 0;
  const auto replace = [&](std::size_t end, bool endsComponent) {
    const std::span<char> value(p + start, end - start);
    if ((element == 0 && start == 0) || !Mangles({value.data(), value.size()}, opt_)) return;
    if (holder != nullptr && element < holder->npiElements.size() && holder->npiElements.test(element)) {
      const std::size_t component = components == 0 && !endsComponent ? 0 : components + 1;
      const ElementRow* row = RowFor(holder->rows, elements_, element, component);
      if (row != nullptr && row->kind == ElementKind::Npi) return ReplaceNpiBy(value, keyed);
    }
    keyed(value);
  };
  // Replacing a value changes no separator, so bits found before it still hold.
  constexpr std::size_t kBlock = parser::BlockScanner::kBytes;
  const parser::BlockScanner scanner(seps, parser::kEscape);
  bool escapeIn = false;
  for (std::size_t block = 0; block < n; block += kBlock) {
    const parser::BlockBits bits = scanner.At(p + block);
    std::uint64_t separators = bits.Unescaped(escapeIn);
    escapeIn = bits.EscapeOut();
    if (n - block < kBlock) separators &= (std::uint64_t{1} << (n - block)) - 1;
    for (; separators != 0; separators &= separators - 1) {
      const std::size_t i = block + static_cast<std::size_t>(std::countr_zero(separators));
      const bool endsElement = p[i] == seps.element;
      replace(i, !endsElement);
      start = i + 1;
      if (!endsElement) {
        ++components;
        continue;
      }
      elements_.emplace_back(p + elementStart, i - elementStart);
      if (element == 0) holder = HolderOf(elements_[0].substr(0, elements_[0].find(seps.component)));
      ++element;
      components = 0;
      elementStart = start;
    }
  }
  replace(n, false);
}

}  // namespace edi::deidentify
