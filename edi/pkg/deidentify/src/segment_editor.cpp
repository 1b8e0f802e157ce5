#include "segment_editor.h"

#include <algorithm>
#include <cstring>

#include "edi/deidentify/pass.h"
#include "npi.h"
#include "scramble.h"
#include "split.h"
#include "value_rule.h"
#include "x12_date.h"

namespace edi::deidentify {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasLetterOrDigit(std::string_view v) {
  return std::any_of(v.begin(), v.end(),
                     [](char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool IsEnvelope(std::string_view id) {
  return id == "ISA" || id == "GS" || id == "ST" || id == "SE" || id == "GE" || id == "IEA";
}

// Codes and the figures beside them: short ones are what the standard's lists are made of.
bool CodeLike(ElementKind kind) {
  return kind == ElementKind::Code || kind == ElementKind::Amount || kind == ElementKind::Quantity;
}

bool AboutWhen(ElementKind kind) {
  return kind == ElementKind::PersonDate || kind == ElementKind::BirthDate || kind == ElementKind::PersonTime;
}

// The day a date about a person keeps: its year, on 1 January at midnight. A birth date more
// than 89 years before today moves to the year 90 years before it, so that every such person
// reads as 90 or older and no older.
DateTime YearOnly(const DateTime& at, bool birth, const platform::LocalTime& today) {
  const DateTime limit{today.year - 89, today.month, today.day, 0, 0};
  const int year = birth && at < limit ? today.year - 90 : at.year;
  return {year, 1, 1, 0, 0};
}

}  // namespace

void DrawnReplacement::Replace(std::span<char> value) { Scramble(value.data(), value.size(), draws_); }

void KeyedReplacement::Replace(std::span<char> value) { KeyedInPlace(value, key_); }

SegmentEditor::SegmentEditor(const Options& opt, Replacement& replacement, const platform::LocalTime& today)
    : opt_(opt),
      keyed_(opt.key ? std::optional<KeyedReplacement>(*opt.key) : std::nullopt),
      replacement_(keyed_ ? *keyed_ : replacement),
      today_(today),
      strict_(opt.profile == Profile::SafeHarbor) {
  review_.counted = true;
  // The profile replaces what may tell who a person is, text and numbers alike: switching
  // a kind off does not weaken it, whoever calls.
  if (strict_) opt_.DeText = opt_.DeNum = true;
  if (opt.key && opt.ShiftDates) shift_.emplace(*opt.key, today.year);
}

void SegmentEditor::Edit(std::span<char> segment, const parser::Separators& seps) {
  char* const bytes = segment.data();
  elements_.clear();
  values_.clear();
  // Cut by the reader's own rule, so that every value is the one the walk replaces.
  parser::SplitElements({bytes, segment.size()}, seps.element, seps.component, parser::kEscape, false,
                        [&](const parser::ElementView& e) {
                          const auto element = static_cast<std::size_t>(e.elemID);
                          const char* const end = e.text.data() + e.text.size();
                          if (element == elements_.size()) {
                            elements_.push_back(e.text);
                          } else {
                            elements_.back() = {elements_.back().data(), end};
                          }
                          // Components count from 1 in the table, and a simple element is 0.
                          const std::size_t component = e.sub ? static_cast<std::size_t>(e.subIndex) + 1 : 0;
                          values_.push_back({{bytes + (e.text.data() - bytes), e.text.size()}, element, component});
                        });
  // A component separator right after the ID makes what follows it in the first element
  // values, as the walk reads them: the ID is the bytes before it.
  elements_[0] = {values_[0].bytes.data(), values_[0].bytes.size()};
  rows_ = RowsOf(elements_[0]);
  // The person in effect as the input names them, before any value of theirs is replaced.
  if (shift_) shift_->See(elements_);
  envelope_ = IsEnvelope(elements_[0]);
  exempt_ = donttouch(elements_[0]);
  for (std::size_t v = 1; v < values_.size(); ++v)
    EditValue(values_[v].bytes, values_[v].element, values_[v].component);
}

void SegmentEditor::EditValue(std::span<char> value, std::size_t element, std::size_t component) {
  const std::string_view v(value.data(), value.size());
  const ElementRow* row = RowFor(rows_, elements_, element, component);
  const ElementKind kind = row == nullptr ? ElementKind::Unknown : row->kind;
  if (envelope_) return Keep(v, KeptReason::Envelope, kind);
  // Dates about a person move first: the rules below then see the moved day, so that under
  // the profile the year kept is the moved one.
  if (shift_ && row != nullptr && (kind == ElementKind::PersonDate || kind == ElementKind::BirthDate)) {
    shift_->Move(value, DateFormat(*row));
  }
  // Of the exempt segments, the profile opens only the dates about a person.
  if (strict_ && row != nullptr && !v.empty() && (!exempt_ || AboutWhen(row->kind)) && EditByKind(value, *row)) {
    return;
  }
  if (exempt_) return Keep(v, KeptReason::ExemptSegment, kind);
  // The default rules, in the order Mangles() applies them; under the profile a date shape
  // keeps a value only when it is a valid day or range.
  if (v.size() <= 3) return Keep(v, CodeLike(kind) ? KeptReason::Code : KeptReason::Short, kind);
  if (DateShaped(v) && (!strict_ || IsDateOrRange(v))) return Keep(v, KeptReason::DateShape, kind);
  if (!KindReplaced(v, opt_)) {
    return Keep(v, MayBeNumeric(v[0]) && Numeric(v) ? KeptReason::NumberKept : KeptReason::TextKept, kind);
  }
  // A key keeps NPIs valid too, under the default rules as the profile does: a copy meant to
  // be linked up is meant to be loaded.
  if (keyed_ && kind == ElementKind::Npi) return ReplaceNpi(value);
  replacement_.Replace(value);
}

bool SegmentEditor::EditByKind(std::span<char> value, const ElementRow& row) {
  switch (row.kind) {
    using enum ElementKind;
    case PersonName:
    case Street:
    case City:
    case Postal:
    case Identifier:
    case Phone:
    case Fax:
    case Email:
    case Url:
    case Text:
      replacement_.Replace(value);
      return true;
    case Npi:
      ReplaceNpi(value);
      return true;
    case PersonDate:
    case BirthDate:
      ReviseDate(value, row);
      return true;
    case PersonTime:
      std::replace_if(value.begin(), value.end(), IsDigit, '0');
      return true;
    case Age:
      CapAge(value);
      return true;
    default:
      return false;
  }
}

std::string_view SegmentEditor::DateFormat(const ElementRow& row) const {
  return row.format != 0 && row.format < elements_.size() ? elements_[row.format] : "";
}

void SegmentEditor::ReviseDate(std::span<char> value, const ElementRow& row) {
  const std::string_view format = DateFormat(row);
  if (format == "TM") return std::replace_if(value.begin(), value.end(), IsDigit, '0');
  const std::optional<DateForm> form = FormOf(format, value.size());
  std::optional<DateValue> date;
  if (form) date = ReadDate({value.data(), value.size()}, *form, today_.year);
  if (!date) return replacement_.Replace(value);  // no day can be told from it, so none is kept
  const bool birth = row.kind == ElementKind::BirthDate;
  date->start = YearOnly(date->start, birth, today_);
  date->end = YearOnly(date->end, birth, today_);
  if (date->end < date->start) std::swap(date->start, date->end);
  WriteDate(*date, value);
  ++review_.yearsOnly;
}

void SegmentEditor::ReplaceNpi(std::span<char> value) {
  ReplaceNpiBy(value, [this](std::span<char> v) { replacement_.Replace(v); });
}

void SegmentEditor::CapAge(std::span<char> value) {
  const std::string_view v(value.data(), value.size());
  if (!std::all_of(v.begin(), v.end(), IsDigit)) return Keep(v, KeptReason::Code, ElementKind::Age);
  const std::size_t first = std::min(v.find_first_not_of('0'), v.size());
  const bool over89 = v.size() - first > 2 || (v.size() - first == 2 && v.substr(first) > "89");
  if (!over89) return Keep(v, KeptReason::Code, ElementKind::Age);
  std::fill(value.begin(), value.end(), '0');
  value[value.size() - 2] = '9';
}

void SegmentEditor::Keep(std::string_view value, KeptReason reason, ElementKind kind) {
  if (!HasLetterOrDigit(value)) return;
  if (kind == ElementKind::Unknown && reason != KeptReason::Envelope && reason != KeptReason::ExemptSegment) {
    reason = KeptReason::UnknownElement;
  }
  ++review_.kept[static_cast<std::size_t>(reason)];
  if (PersonIdentifying(kind)) ++review_.personKept[static_cast<std::size_t>(kind)];
}

}  // namespace edi::deidentify
