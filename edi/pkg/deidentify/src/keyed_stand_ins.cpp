#include "keyed_stand_ins.h"

#include <algorithm>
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
  static const std::vector<Holder> holders = [] {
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
  }();
  for (const Holder& h : holders) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

}  // namespace

KeyedStandIns::KeyedStandIns(const Options& opt)
    : opt_(opt), key_(*opt.key), slots_(std::make_unique<std::array<Slot, kSlots>>()) {}

void KeyedStandIns::Miss(char* p, std::size_t n, Slot& slot, const Words& value, const Words& mask) {
  KeyedPadded(p, n, key_);
  slot = {value, And(Load(p), mask), n};
}

void KeyedStandIns::Segment(char* p, std::size_t n, const parser::Separators& seps) {
  const auto keyed = [this](std::span<char> value) { Value(value.data(), value.size()); };
  const Holder* holder = nullptr;
  elements_.clear();
  // One pass over the values of elements 1 on, numbered as the table numbers them: components
  // from 1, and 0 for a simple element. The ID's element, components and all, stays. The rows
  // of an NPI read qualifiers in elements before it, which the pass has whole by then.
  std::int64_t inHand = 0;  // the element whose values the pass is in
  const char* elementStart = p;
  parser::SplitElements({p, n}, seps.element, seps.component, '\0', false, [&](const parser::ElementView& e) {
    if (e.elemID != inHand) {  // the element before is whole
      elements_.emplace_back(elementStart, static_cast<std::size_t>(e.text.data() - 1 - elementStart));
      if (elements_.size() == 1) holder = HolderOf(elements_[0]);
      inHand = e.elemID;
      elementStart = e.text.data();
    }
    const auto element = static_cast<std::size_t>(e.elemID);
    const std::span<char> value(p + (e.text.data() - p), e.text.size());
    if (element == 0 || !Mangles(e.text, opt_)) return;
    if (holder != nullptr && element < holder->npiElements.size() && holder->npiElements.test(element)) {
      const std::size_t component = e.sub ? static_cast<std::size_t>(e.subIndex) + 1 : 0;
      const ElementRow* row = RowFor(holder->rows, elements_, element, component);
      if (row != nullptr && row->kind == ElementKind::Npi) return ReplaceNpiBy(value, keyed);
    }
    keyed(value);
  });
}

}  // namespace edi::deidentify
