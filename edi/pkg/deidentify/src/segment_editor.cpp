#include "segment_editor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// Whether a guide (GS08, ST03) is the claim acknowledgement's, a 277 of its own.
bool IsClaimAcknowledgement(std::string_view guide) { return guide.find("X214") != std::string_view::npos; }

bool IsEnvelope(std::string_view id) { return EnvelopeOf(id) != Envelope::kNone; }

// Codes and the figures beside them: short ones are what the standard's lists are made of.
bool CodeLike(ElementKind kind) {
  return kind == ElementKind::Code || kind == ElementKind::Amount || kind == ElementKind::Quantity;
}

// Whether `code` is one of the codes the maps list for `definition` (any, where they list none).
// The lists are split once, for a binary search: this runs for most kept values. Never
// destroyed, so that a thread still running while the process exits finds them whole.
bool Listed(std::string_view code, const ElementDefinition& definition) {
  if (definition.codes.empty()) return true;
  struct Codes {
    std::vector<std::uint64_t> packed;  // of 7 bytes or fewer
    std::vector<std::string_view> longer;
  };
  static const auto& lists = *new std::vector<Codes>([] {
    std::vector<Codes> split;
    for (const ElementDefinition& d : ElementDictionary()) {
      Codes& codes = split.emplace_back();
      for (std::size_t at = 0; at < d.codes.size();) {
        const std::size_t end = std::min(d.codes.find(' ', at), d.codes.size());
        const std::string_view c = d.codes.substr(at, end - at);
        if (c.size() <= 7) {
          codes.packed.push_back(PackedCode(c));
        } else {
          codes.longer.push_back(c);
        }
        at = end + 1;
      }
      std::sort(codes.packed.begin(), codes.packed.end());
      std::sort(codes.longer.begin(), codes.longer.end());
    }
    return split;
  }());
  const Codes& codes = lists[static_cast<std::size_t>(&definition - ElementDictionary().data())];
  if (code.size() <= 7) return std::binary_search(codes.packed.begin(), codes.packed.end(), PackedCode(code));
  return std::binary_search(codes.longer.begin(), codes.longer.end(), code);
}

// Where the items of each element begin in `items`, ordered by element, up to the indexed ones.
template <class Item, class Index>
void IndexByElement(std::span<const Item> items, Index& from) {
  std::size_t i = 0;
  for (std::size_t e = 0; e < from.size(); ++e) {
    while (i < items.size() && static_cast<std::size_t>(items[i].element) < e) ++i;
    from[e] = static_cast<std::uint16_t>(i);
  }
}

// The items of `items` that belong to element `element`, found by the index `from`.
template <class Item, class Index>
std::span<const Item> OfElement(std::span<const Item> items, const Index& from, std::size_t element) {
  if (element + 1 < from.size()) return items.subspan(from[element], from[element + 1] - from[element]);
  std::size_t begin = from.back();
  while (begin < items.size() && static_cast<std::size_t>(items[begin].element) < element) ++begin;
  std::size_t end = begin;
  while (end < items.size() && static_cast<std::size_t>(items[end].element) == element) ++end;
  return items.subspan(begin, end - begin);
}

// The components of an element that a row of the table may hang on: the first four.
constexpr std::size_t kComponentsRead = 4;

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

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether v names an element by the standard's reference to it: a segment ID (a capital letter,
// then one or two capitals or digits) and the element's two-digit position, as CLM01 or NM109.
bool ElementReference(std::string_view v) {
  if (v.size() < 4 || v.size() > 5 || !IsUpper(v[0])) return false;
  const std::string_view id = v.substr(1, v.size() - 3), position = v.substr(v.size() - 2);
  return std::all_of(id.begin(), id.end(), [](char c) { return IsUpper(c) || IsDigit(c); }) &&
         std::all_of(position.begin(), position.end(), IsDigit);
}

// Whether v reads as the name a guide gives an acknowledgement's context (CTX01-1): the
// segment and element contexts' SITUATIONAL TRIGGER, or an element's reference, after words
// in capitals that say whose it is (PATIENT NAME NM109). The maps list no other.
bool ContextName(std::string_view v) {
  if (v == "SITUATIONAL TRIGGER") return true;
  const std::size_t last = v.rfind(' ') + 1;  // 0 where there is no space
  const std::string_view words = v.substr(0, last);
  return ElementReference(v.substr(last)) && !words.starts_with(' ') && words.find("  ") == std::string_view::npos &&
         std::all_of(words.begin(), words.end(), [](char c) { return IsUpper(c) || c == ' '; });
}

// Whether v reads as a composite's reference number, where the maps want a data element's
// (CTX06-1 of an error in a composite, C023).
bool CompositeReference(std::string_view v) {
  return v.size() == 4 && v[0] == 'C' && std::all_of(v.begin() + 1, v.end(), IsDigit);
}

// A code the guides use where the maps list others (a 278's BHT01 0007 and HCR03 01, its HL03
// EV): up to four digits, which spell no name nor any whole identifier; and a level of a
// hierarchy (HL03), in capitals too, since levels are all it names.
bool UnlistedCode(std::string_view v, const ElementDefinition& definition) {
  const auto digits = std::all_of(v.begin(), v.end(), IsDigit);
  const auto capitals = std::all_of(v.begin(), v.end(), [](char c) { return IsUpper(c) || IsDigit(c); });
  return (digits && v.size() <= 4) || (capitals && definition.dataElement == "735");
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

void DrawnReplacement::Replace(std::span<char> value, ElementKind) { Scramble(value.data(), value.size(), draws_); }

void KeyedReplacement::Replace(std::span<char> value, ElementKind kind) { KeyedInPlace(value, kind, key_); }

SegmentEditor::SegmentEditor(const Options& opt, Replacement& replacement, const platform::LocalTime& today)
    : opt_(opt),
      keyed_(opt.key ? std::optional<KeyedReplacement>(*opt.key) : std::nullopt),
      replacement_(keyed_ ? *keyed_ : replacement),
      drawn_(replacement),
      today_(today),
      strict_(opt.profile == Profile::SafeHarbor),
      tables_(64) {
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
  // Qualifiers and formats are read as the input has them: a value already replaced, such as
  // a qualifier that is no code of its element, must not decide what the values after it are.
  input_.assign(bytes, segment.size());
  // Cut by the reader's own rule, so that every value is the one the walk replaces.
  parser::SplitElements(
      input_, seps.element, seps.component, parser::kEscape, false, [&](const parser::ElementView& e) {
        const auto element = static_cast<std::size_t>(e.elemID);
        const char* const end = e.text.data() + e.text.size();
        if (element == elements_.size()) {
          elements_.push_back(e.text);
        } else {
          elements_.back() = {elements_.back().data(), end};
        }
        // Components count from 1 in the table, and a simple element is 0.
        const std::size_t component = e.sub ? static_cast<std::size_t>(e.subIndex) + 1 : 0;
        values_.push_back({{bytes + (e.text.data() - input_.data()), e.text.size()}, e.text, element, component});
      });
  // A component separator right after the ID makes what follows it in the first element
  // values, as the walk reads them: the ID is the bytes before it.
  elements_[0] = values_[0].input;
  if (elements_[0] == "ST") {
    transactionSet_ = elements_.size() > 1 ? elements_[1] : "";
    const std::string_view guide = elements_.size() > 3 ? elements_[3] : "";
    claimAcknowledgement_ = transactionSet_ == "277" && (claimAcknowledgementGroup_ || IsClaimAcknowledgement(guide));
  }
  if (elements_[0] == "GS") {
    // A group of a guide the maps hold reads their definitions of its version; any other
    // group (a 5010 eligibility request, a dental claim) every version's.
    const std::string_view functionalId = elements_.size() > 1 ? elements_[1] : "";
    const std::string_view guide = elements_.size() > 8 ? elements_[8] : "";
    const std::span<const MappedGroup> groups = MappedGroups();
    const bool mapped = std::any_of(groups.begin(), groups.end(), [&](const MappedGroup& g) {
      return g.functionalId == functionalId && g.version == guide;
    });
    versionDigit_ = mapped && guide.size() >= 6 ? guide[2] : '\0';
    claimAcknowledgementGroup_ = IsClaimAcknowledgement(guide);
  }
  SegmentTables& tables = TablesOf(elements_[0]);
  segment_ = &tables;
  rows_ = tables.rows;
  definitions_ = tables.definitions;
  envelope_ = tables.envelope;
  exempt_ = tables.exempt;
  if (strict_) organisations_ = OrganisationsOwn();
  // The person in effect as the input names them, before any value of theirs is replaced.
  if (shift_) shift_->See(elements_);
  for (std::size_t v = 1; v < values_.size(); ++v)
    EditValue(values_[v].bytes, values_[v].element, values_[v].component);
}

void SegmentEditor::EditValue(std::span<char> value, std::size_t element, std::size_t component) {
  if (value.empty()) return;
  const std::string_view v(value.data(), value.size());
  const Place place = PlaceOf(element, component);
  // Dates about a person move first: the decision then sees the moved day, so that under the
  // profile the year kept is the moved one.
  const bool moved = !envelope_ && shift_ && PersonDateKind(place.kind) && shift_->Move(value, place.format);
  if (moved) ++review_.datesMoved;
  const Decision decision = Decide(v, place);
  switch (decision.fate) {
    case Fate::Keep:
      // A moved date is counted as moved, not as a date that stayed as it was.
      if (!moved) Count(v, decision.reason, place.kind);
      return;
    case Fate::Replace:
      return Replace(value, place.kind);
    case Fate::Npi:
      return ReplaceNpi(value);
    case Fate::YearOnly:
      return ReviseDate(value, place.kind, place.format);
    case Fate::ZeroTime:
      return std::replace_if(value.begin(), value.end(), IsDigit, '0');
    case Fate::CapAge:
      return CapAge(value);
    case Fate::Zip3:
      return ReplaceZip(value);
    case Fate::ReplaceAll:
      ++review_.unknownReplaced;
      return Replace(value, place.kind);
  }
}

SegmentEditor::SegmentTables& SegmentEditor::TablesOf(std::string_view id) {
  // The IDs a scanner takes are of 2 or 3 bytes; a test may hand in another, which is looked up.
  std::uint32_t key = static_cast<std::uint32_t>(std::min<std::size_t>(id.size(), 4)) << 24;
  for (std::size_t i = 0; i < std::min<std::size_t>(id.size(), 3); ++i) {
    key |= std::uint32_t{static_cast<unsigned char>(id[i])} << (8 * i);
  }
  const std::size_t home = (key * 0x9E3779B1u) >> 26;
  std::size_t slot = home;
  while (tables_[slot].key != key && tables_[slot].key != 0) {
    slot = (slot + 1) % tables_.size();
    if (slot == home) break;  // every slot taken: the ID takes its own
  }
  SegmentTables& tables = tables_[slot];
  if (tables.key == key && id.size() <= 3 && tables.versionDigit == versionDigit_) return tables;
  tables = {};
  tables.key = key;
  tables.versionDigit = versionDigit_;
  tables.rows = RowsOf(id);
  if (strict_) tables.definitions = DefinitionsOf(id);
  IndexByElement(tables.rows, tables.rowsFrom);
  IndexByElement(tables.definitions, tables.definitionsFrom);
  tables.componentRows = std::any_of(tables.rows.begin(), tables.rows.end(), [](const ElementRow& r) {
    return r.component != 0 && r.qualifier != 0 && r.qualifier != kTransactionSet;
  });
  tables.envelope = IsEnvelope(id);
  tables.exempt = donttouch(id);
  return tables;
}

bool SegmentEditor::OrganisationsOwn() {
  const std::string_view id = elements_[0];
  if (const std::size_t name = PartyNameElement(id); name != 0) {
    const ElementRow* party = RowFor(rows_, elements_, name, 0, transactionSet_);
    organisationsLoop_ =
        party != nullptr && party->kind == ElementKind::OrgName && QualifierIn(ValueAt(1, 0), kOrganisationParties);
    return false;  // the party's own values follow their rows
  }
  if (id == "HL") level_ = ValueAt(3, 0);
  bool own = false;
  if (id == "N3" || id == "N4") own = organisationsLoop_;
  if (id == "REF") own = organisationsLoop_ && QualifierIn(ValueAt(1, 0), kOrganisationReferences);
  // A claim acknowledgement traces batches at the levels of the clearing house, the receiver and
  // the provider (20, 21, 19); below them, at the patient's, claims.
  if (id == "TRN") own = claimAcknowledgement_ && QualifierIn(level_, "19 20 21");
  // The segments of a party's loop that may stand between its NM1 or N1 and its address or
  // references; any other one ends the loop.
  organisationsLoop_ =
      organisationsLoop_ && (id == "N2" || id == "N3" || id == "N4" || id == "REF" || id == "PER" || id == "PRV");
  return own;
}

SegmentEditor::Plan SegmentEditor::PlanOf(std::size_t element, std::size_t component) const {
  Plan plan;
  plan.ready = true;
  if (strict_) {
    // The definitions of the place in the group's version; a simple value at a composite's
    // place is its first component. A version the maps do not hold takes every version's.
    const auto at = [&](const ElementDefinition& d) {
      return static_cast<std::size_t>(d.component) == (component == 0 && d.component == 1 ? 1 : component) &&
             (d.version.empty() || versionDigit_ == 0 || d.version[2] == versionDigit_);
    };
    const std::span<const ElementDefinition> all = OfElement(definitions_, segment_->definitionsFrom, element);
    const auto first = std::find_if(all.begin(), all.end(), at);
    plan.definitions = {first, std::find_if_not(first, all.end(), at)};
  }
  // The first row of the place decides it, unless it hangs on a qualifier.
  for (const ElementRow& row : OfElement(rows_, segment_->rowsFrom, element)) {
    if (row.component != 0 && row.component != std::max<std::size_t>(component, 1)) continue;
    plan.conditional = row.qualifier != 0;
    if (!plan.conditional) plan.row = &row;
    break;
  }
  if (plan.definitions.empty()) return plan;
  // A place the table of kinds does not name: its kind from its type. Dates and times are
  // about a person (a date period takes its format from the qualifier before it); a string
  // may be anything.
  const ElementDefinition& d = plan.definitions.front();
  if (d.dataElement == "1251") {
    plan.typeKind = ElementKind::PersonDate;
    plan.period = true;
  } else if (d.type == X12Type::DT) {
    plan.typeKind = ElementKind::PersonDate;
  } else if (d.type == X12Type::TM) {
    plan.typeKind = ElementKind::PersonTime;
  } else if (d.type == X12Type::ID || d.dataElement == "1271" || d.dataElement == "447") {
    // An industry code (a diagnosis, a remark, a tooth) and a loop's ID are codes the maps
    // type as strings.
    plan.typeKind = ElementKind::Code;
  } else if (d.type == X12Type::AN || d.type == X12Type::B) {
    plan.typeKind = ElementKind::Text;
  } else {
    plan.typeKind = ElementKind::Amount;
  }
  return plan;
}

SegmentEditor::Place SegmentEditor::PlaceOf(std::size_t element, std::size_t component) {
  Plan unplanned;
  const bool planned = element < kIndexed && component < kComponentsPlanned;
  Plan& plan = planned ? segment_->plans[element * kComponentsPlanned + component] : unplanned;
  if (!plan.ready) plan = PlanOf(element, component);
  Place place;
  place.definitions = plan.definitions;
  if (planned) place.plan = &plan;
  const ElementRow* row = plan.row;
  if (plan.conditional) {
    // The components of the element in hand, as the input has them, for rows that hang on one.
    std::array<std::string_view, kComponentsRead> components{};
    if (segment_->componentRows) {
      for (const Value& v : values_) {
        if (v.element == element && v.component != 0 && v.component <= components.size()) {
          components[v.component - 1] = v.input;
        }
      }
    }
    row = RowFor(OfElement(rows_, segment_->rowsFrom, element), elements_, element, component, transactionSet_,
                 components);
  }
  if (row != nullptr) {
    place.kind = row->kind;
    place.format = DateFormat(*row, element);
    place.known = true;
    return place;
  }
  if (place.definitions.empty()) return place;
  place.known = true;
  place.kind = plan.typeKind;
  if (plan.period) place.format = component != 0 ? ValueAt(element, component - 1) : ValueAt(element - 1, 0);
  return place;
}

SegmentEditor::Decision SegmentEditor::Decide(std::string_view v, const Place& place) const {
  if (envelope_) return {Fate::Keep, KeptReason::Envelope};
  // Under the profile, a place neither table knows may hold anything.
  if (strict_) return place.known ? DecideStrictly(v, place) : Decision{Fate::ReplaceAll};
  if (exempt_) return {Fate::Keep, KeptReason::ExemptSegment};
  // The default rules, in the order Mangles() applies them.
  const auto kept = [&place](KeptReason reason) {
    return Decision{Fate::Keep, place.known ? reason : KeptReason::UnknownElement};
  };
  if (v.size() <= kLongestKept) return kept(CodeLike(place.kind) ? KeptReason::Code : KeptReason::Short);
  if (DateShaped(v)) return kept(KeptReason::DateShape);
  if (!KindReplaced(v, opt_))
    return kept(MayBeNumeric(v[0]) && Numeric(v) ? KeptReason::NumberKept : KeptReason::TextKept);
  // A key keeps NPIs valid too, under the default rules as the profile does: a copy meant to
  // be linked up is meant to be loaded.
  if (keyed_ && place.kind == ElementKind::Npi) return {Fate::Npi};
  return {Fate::Replace};
}

SegmentEditor::Decision SegmentEditor::DecideStrictly(std::string_view v, const Place& place) const {
  switch (place.kind) {
    using enum ElementKind;
    case OrgName:
    case OrgId:
      return {Fate::Keep, KeptReason::Organisation};
    case Npi: {
      // An organisation's NPI is public and routes the copy; a person's becomes another valid one.
      const std::size_t name = PartyNameElement(elements_[0]);
      const ElementRow* party = name == 0 ? nullptr : RowFor(rows_, elements_, name, 0, transactionSet_);
      return party != nullptr && party->kind == OrgName ? Decision{Fate::Keep, KeptReason::Organisation}
                                                        : Decision{Fate::Npi};
    }
    case Postal: {
      // A US ZIP code, where the country is not another's: 5 or 9 digits.
      const std::string_view country = elements_[0] == "N4" ? ValueAt(4, 0) : "";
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
      const std::optional<DateForm> form = FormOf(place.format, v.size());
      return form && ReadDate(v, *form, today_.year) ? Decision{Fate::Keep, KeptReason::DateShape}
                                                     : Decision{Fate::Replace};
    }
    case Amount:
    case Quantity:
    case Code:
    case State:
    case Country:
      return Fits(v, place) ? Decision{Fate::Keep, KeptReason::Code} : Decision{Fate::Replace};
    case Street:
    case City:
    case Identifier:
      // An organisation's address and references route a test copy; a person's never stay.
      return organisations_ ? Decision{Fate::Keep, KeptReason::Organisation} : Decision{Fate::Replace};
    default:  // a name, a contact, free text
      return {Fate::Replace};
  }
}

bool SegmentEditor::Fits(std::string_view v, const Place& place) const {
  Plan* const plan = place.plan;
  const bool short_ = plan != nullptr && v.size() <= plan->judged.size();
  // Byte by byte: these values are of a few bytes, which a call to compare them would outweigh.
  if (short_ && v.size() == plan->judgedSize && place.kind == plan->judgedKind) {
    bool same = true;
    for (std::size_t i = 0; i < v.size(); ++i) same = same && v[i] == plan->judged[i];
    if (same) return plan->fitted;
  }
  const bool fits = FitsDefinitions(v, place);
  if (short_) {
    std::memcpy(plan->judged.data(), v.data(), v.size());
    plan->judgedSize = static_cast<std::uint8_t>(v.size());
    plan->judgedKind = place.kind;
    plan->fitted = fits;
  }
  return fits;
}

bool SegmentEditor::FitsDefinitions(std::string_view v, const Place& place) const {
  const bool number = place.kind == ElementKind::Amount || place.kind == ElementKind::Quantity;
  const bool codeBytes = std::all_of(v.begin(), v.end(), CodeByte);
  // A place only the table of kinds knows: a number that reads as one, a short code (or any
  // code of HL, LX, BHT, DMG, DTP, DTM and HI, such as a diagnosis).
  if (place.definitions.empty()) return number ? DecimalShaped(v) : codeBytes && (v.size() <= kLongestKept || exempt_);
  const auto fits = [&](const ElementDefinition& d) {
    const auto size = static_cast<int>(v.size());
    if (d.dataElement == "9999") return size <= d.maxLength && ContextName(v);
    if (d.dataElement == "725" && CompositeReference(v)) return true;
    switch (d.type) {
      case X12Type::ID:
      case X12Type::AN:
        return !number && codeBytes && size >= d.minLength && size <= d.maxLength &&
               (Listed(v, d) || UnlistedCode(v, d));
      case X12Type::R: {
        const auto digits = static_cast<int>(std::count_if(v.begin(), v.end(), IsDigit));
        return DecimalShaped(v) && digits >= d.minLength && digits <= d.maxLength;
      }
      case X12Type::DT:  // a date or time about no one, such as when a batch was made
      case X12Type::TM:
        return !number && size >= d.minLength && size <= d.maxLength && std::all_of(v.begin(), v.end(), IsDigit);
      case X12Type::B:
        return false;
      default: {  // N0 to N9: digits, with a minus
        const std::string_view digits = v.starts_with('-') ? v.substr(1) : v;
        const auto n = static_cast<int>(digits.size());
        return n >= d.minLength && n <= d.maxLength && std::all_of(digits.begin(), digits.end(), IsDigit);
      }
    }
  };
  return std::any_of(place.definitions.begin(), place.definitions.end(), fits);
}

std::string_view SegmentEditor::ValueAt(std::size_t element, std::size_t component) const {
  if (component == 0) return element < elements_.size() ? elements_[element] : "";
  const auto same = [&](const Value& v) { return v.element == element && v.component == component; };
  const auto found = std::find_if(values_.begin(), values_.end(), same);
  return found == values_.end() ? std::string_view() : found->input;
}

std::string_view SegmentEditor::DateFormat(const ElementRow& row, std::size_t element) const {
  if (row.format == 0) return {};
  return row.component != 0 ? ValueAt(element, row.format) : ValueAt(row.format, 0);
}

void SegmentEditor::ReviseDate(std::span<char> value, ElementKind kind, std::string_view format) {
  if (format == "TM") return std::replace_if(value.begin(), value.end(), IsDigit, '0');
  const std::optional<DateForm> form = FormOf(format, value.size());
  std::optional<DateValue> date;
  if (form) date = ReadDate({value.data(), value.size()}, *form, today_.year);
  if (!date) return Replace(value, kind);  // no day can be told from it, so none is kept
  const bool birth = kind == ElementKind::BirthDate;
  date->start = YearOnly(date->start, birth, today_);
  date->end = YearOnly(date->end, birth, today_);
  if (date->end < date->start) std::swap(date->start, date->end);
  WriteDate(*date, value);
  ++review_.yearsOnly;
}

void SegmentEditor::ReplaceNpi(std::span<char> value) {
  ReplaceNpiBy(value, [this](std::span<char> v) { Replace(v, ElementKind::Npi); });
}

void SegmentEditor::CapAge(std::span<char> value) {
  const std::string_view v(value.data(), value.size());
  if (!std::all_of(v.begin(), v.end(), IsDigit)) return Replace(value, ElementKind::Age);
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
  Replace(value.subspan(3), ElementKind::Postal);
}

void SegmentEditor::Replace(std::span<char> value, ElementKind kind) {
  if (strict_) {
    // Letters outside ASCII would pass a replacement by class as they stand: each byte of 127
    // or above becomes an ASCII letter first (one for each byte of a character of several),
    // which the replacement then draws anew. Control bytes stay: they are no letter of a
    // name, and a NUL escapes the separator after it, which the copy must read as the input.
    for (char& c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x7F) c = static_cast<char>('A' + byte % 26);
    }
  }
  // Under the profile a keyed place would be a pseudonymous geocode, every member of one ZIP
  // sharing its stand-in: addresses, cities and postal codes are drawn, never keyed.
  const bool located = kind == ElementKind::Street || kind == ElementKind::City || kind == ElementKind::Postal;
  (strict_ && keyed_ && located ? drawn_ : replacement_).Replace(value, kind);
}

void SegmentEditor::Count(std::string_view value, KeptReason reason, ElementKind kind) {
  if (!HasLetterOrDigit(value)) return;
  ++review_.kept[static_cast<std::size_t>(reason)];
  // An organisation's NPI is kept as an organisation's, not as a person's.
  if (reason != KeptReason::Organisation && PersonIdentifying(kind)) {
    ++review_.personKept[static_cast<std::size_t>(kind)];
  }
}

}  // namespace edi::deidentify
