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

bool PersonDateKind(ElementKind kind) { return kind == ElementKind::PersonDate || kind == ElementKind::BirthDate; }

// A byte that may stand in a code: a printable ASCII byte other than a space.
bool CodeByte(char c) { return c > ' ' && c < 0x7F; }

// Whether v reads as a decimal of the standard's R type: an optional minus, digits with at
// most one point among them, at least one digit and no more than 18.
bool DecimalShaped(std::string_view v) {
  if (v.starts_with('-')) v.remove_prefix(1);
  const auto digits = std::count_if(v.begin(), v.end(), IsDigit);
  const auto points = std::count(v.begin(), v.end(), '.');
  return digits >= 1 && digits <= 18 && points <= 1 && static_cast<std::size_t>(digits + points) == v.size();
}

// The three-digit ZIP areas of 20 000 people or fewer, whose digits Safe Harbor does not let
// stand (the 2000 Census, as the guidance on de-identification lists them).
constexpr std::string_view kSmallZipAreas[] = {"036", "059", "063", "102", "203", "556", "692", "790", "821",
                                               "823", "830", "831", "878", "879", "884", "890", "893"};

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
  if (elements_[0] == "ST") transactionSet_ = elements_.size() > 1 ? elements_[1] : "";
  rows_ = RowsOf(elements_[0]);
  // The person in effect as the input names them, before any value of theirs is replaced.
  if (shift_) shift_->See(elements_);
  envelope_ = IsEnvelope(elements_[0]);
  exempt_ = donttouch(elements_[0]);
  for (std::size_t v = 1; v < values_.size(); ++v)
    EditValue(values_[v].bytes, values_[v].element, values_[v].component);
}

void SegmentEditor::EditValue(std::span<char> value, std::size_t element, std::size_t component) {
  if (value.empty()) return;
  const std::string_view v(value.data(), value.size());
  const ElementRow* row = RowFor(rows_, elements_, element, component, transactionSet_);
  const ElementKind kind = row == nullptr ? ElementKind::Unknown : row->kind;
  const std::string_view format = row == nullptr ? std::string_view() : DateFormat(*row, element);
  // Dates about a person move first: the decision then sees the moved day, so that under the
  // profile the year kept is the moved one.
  const bool moved = !envelope_ && shift_ && PersonDateKind(kind) && shift_->Move(value, format);
  if (moved) ++review_.datesMoved;
  const Decision decision = Decide(v, row, kind);
  switch (decision.fate) {
    case Fate::Keep:
      // A moved date is counted as moved, not as a date that stayed as it was.
      if (!moved) Count(v, decision.reason, kind);
      return;
    case Fate::Replace:
      return Replace(value);
    case Fate::Npi:
      return ReplaceNpi(value);
    case Fate::YearOnly:
      return ReviseDate(value, *row, format);
    case Fate::ZeroTime:
      return std::replace_if(value.begin(), value.end(), IsDigit, '0');
    case Fate::CapAge:
      return CapAge(value);
    case Fate::Zip3:
      return ReplaceZip(value);
    case Fate::ReplaceAll:
      ++review_.unknownReplaced;
      return Replace(value);
  }
}

SegmentEditor::Decision SegmentEditor::Decide(std::string_view v, const ElementRow* row, ElementKind kind) const {
  if (envelope_) return {Fate::Keep, KeptReason::Envelope};
  // Under the profile, an element the table does not know may hold anything.
  if (strict_) return row == nullptr ? Decision{Fate::ReplaceAll} : DecideStrictly(v, *row);
  if (exempt_) return {Fate::Keep, KeptReason::ExemptSegment};
  // The default rules, in the order Mangles() applies them.
  const auto kept = [kind](KeptReason reason) {
    return Decision{Fate::Keep, kind == ElementKind::Unknown ? KeptReason::UnknownElement : reason};
  };
  if (v.size() <= kLongestKept) return kept(CodeLike(kind) ? KeptReason::Code : KeptReason::Short);
  if (DateShaped(v)) return kept(KeptReason::DateShape);
  if (!KindReplaced(v, opt_))
    return kept(MayBeNumeric(v[0]) && Numeric(v) ? KeptReason::NumberKept : KeptReason::TextKept);
  // A key keeps NPIs valid too, under the default rules as the profile does: a copy meant to
  // be linked up is meant to be loaded.
  if (keyed_ && kind == ElementKind::Npi) return {Fate::Npi};
  return {Fate::Replace};
}

SegmentEditor::Decision SegmentEditor::DecideStrictly(std::string_view v, const ElementRow& row) const {
  const Decision keptCode{Fate::Keep, KeptReason::Code};
  switch (row.kind) {
    using enum ElementKind;
    case OrgName:
    case OrgId:
      return {Fate::Keep, KeptReason::Organisation};
    case Npi:
      return {Fate::Npi};
    case Postal: {
      // A US ZIP code, where the country is not another's: 5 or 9 digits.
      const std::string_view country = elements_.size() > 4 && elements_[0] == "N4" ? elements_[4] : "";
      const bool zip = (v.size() == 5 || v.size() == 9) && std::all_of(v.begin(), v.end(), IsDigit);
      return {zip && (country.empty() || country == "US") ? Fate::Zip3 : Fate::Replace};
    }
    case PersonDate:
    case BirthDate:
      return {Fate::YearOnly};
    case PersonTime:
      return {Fate::ZeroTime};
    case Age:
      return {Fate::CapAge};
    case Date: {
      // A date about no one stays when it reads as one.
      const std::optional<DateForm> form = FormOf(DateFormat(row, row.element), v.size());
      return form && ReadDate(v, *form, today_.year) ? Decision{Fate::Keep, KeptReason::DateShape}
                                                     : Decision{Fate::Replace};
    }
    case Amount:
    case Quantity:
      return DecimalShaped(v) ? keptCode : Decision{Fate::Replace};
    case Code:
    case State:
    case Country:
      // A code of a list is short and of code bytes; the exempt segments' codes (diagnoses,
      // hierarchy IDs) stay as the default rules keep them.
      return (v.size() <= kLongestKept || exempt_) && std::all_of(v.begin(), v.end(), CodeByte)
                 ? keptCode
                 : Decision{Fate::Replace};
    default:  // a name, an address, an identifier, a contact, free text
      return {Fate::Replace};
  }
}

std::string_view SegmentEditor::DateFormat(const ElementRow& row, std::size_t element) const {
  if (row.format == 0) return {};
  if (row.component != 0) {
    const auto same = [&](const Value& v) { return v.element == element && v.component == row.format; };
    const auto found = std::find_if(values_.begin(), values_.end(), same);
    return found == values_.end() ? std::string_view() : std::string_view(found->bytes.data(), found->bytes.size());
  }
  return row.format < elements_.size() ? elements_[row.format] : "";
}

void SegmentEditor::ReviseDate(std::span<char> value, const ElementRow& row, std::string_view format) {
  if (format == "TM") return std::replace_if(value.begin(), value.end(), IsDigit, '0');
  const std::optional<DateForm> form = FormOf(format, value.size());
  std::optional<DateValue> date;
  if (form) date = ReadDate({value.data(), value.size()}, *form, today_.year);
  if (!date) return Replace(value);  // no day can be told from it, so none is kept
  const bool birth = row.kind == ElementKind::BirthDate;
  date->start = YearOnly(date->start, birth, today_);
  date->end = YearOnly(date->end, birth, today_);
  if (date->end < date->start) std::swap(date->start, date->end);
  WriteDate(*date, value);
  ++review_.yearsOnly;
}

void SegmentEditor::ReplaceNpi(std::span<char> value) {
  ReplaceNpiBy(value, [this](std::span<char> v) { Replace(v); });
}

void SegmentEditor::CapAge(std::span<char> value) {
  const std::string_view v(value.data(), value.size());
  if (!std::all_of(v.begin(), v.end(), IsDigit)) return Replace(value);
  const std::size_t first = std::min(v.find_first_not_of('0'), v.size());
  const bool over89 = v.size() - first > 2 || (v.size() - first == 2 && v.substr(first) > "89");
  if (!over89) return Count(v, KeptReason::Code, ElementKind::Age);
  std::fill(value.begin(), value.end(), '0');
  value[value.size() - 2] = '9';
}

void SegmentEditor::ReplaceZip(std::span<char> value) {
  const std::string_view area(value.data(), 3);
  if (std::find(std::begin(kSmallZipAreas), std::end(kSmallZipAreas), area) != std::end(kSmallZipAreas)) {
    std::fill_n(value.begin(), 3, '0');
  }
  Replace(value.subspan(3));
}

void SegmentEditor::Replace(std::span<char> value) {
  if (strict_) {
    // Letters outside ASCII, and control bytes, would pass a replacement by class as they
    // stand: each byte becomes an ASCII letter first (one for each byte of a character of
    // several), which the replacement then draws anew.
    for (char& c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x7F || byte < ' ') c = static_cast<char>('A' + byte % 26);
    }
  }
  replacement_.Replace(value);
}

void SegmentEditor::Count(std::string_view value, KeptReason reason, ElementKind kind) {
  if (!HasLetterOrDigit(value)) return;
  ++review_.kept[static_cast<std::size_t>(reason)];
  if (PersonIdentifying(kind)) ++review_.personKept[static_cast<std::size_t>(kind)];
}

}  // namespace edi::deidentify
