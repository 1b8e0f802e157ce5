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
  return std::any_of(v.begin(), v.end(), [](char c) { return kByteClasses[static_cast<unsigned char>(c)].size != 0; });
}

// Whether a guide (GS08, ST03) is the claim acknowledgement's, a 277 of its own.
bool IsClaimAcknowledgement(std::string_view guide) { return guide.find("X214") != std::string_view::npos; }

bool IsEnvelope(std::string_view id) { return EnvelopeOf(id) != Envelope::kNone; }

// Codes and the figures beside them: short ones are what the standard's lists are made of.
bool CodeLike(ElementKind kind) {
  return kind == ElementKind::Code || kind == ElementKind::Amount || kind == ElementKind::Quantity;
}

// What judging a value against a definition needs of it beyond its type and lengths, worked
// out once for each definition of the dictionary, found by its place there. Never destroyed,
// so that a thread still running while the process exits finds them whole.
struct DefinitionFacts {
  // The codes the maps list for it, split for a binary search: this runs for most kept values.
  std::vector<std::uint64_t> packed;  // of 7 bytes or fewer
  std::vector<std::string_view> longer;
  bool contextName = false;         // an acknowledgement's context name (9999)
  bool compositeReference = false;  // a data element's reference number (725)
  bool level = false;               // a level of a hierarchy (735)
};

const DefinitionFacts& FactsOf(std::size_t definition) {
  static const auto& facts = *new std::vector<DefinitionFacts>([] {
    std::vector<DefinitionFacts> all;
    for (const ElementDefinition& d : ElementDictionary()) {
      DefinitionFacts& f = all.emplace_back();
      for (std::size_t at = 0; at < d.codes.size();) {
        const std::size_t end = std::min(d.codes.find(' ', at), d.codes.size());
        const std::string_view c = d.codes.substr(at, end - at);
        if (c.size() <= 7) {
          f.packed.push_back(PackedCode(c));
        } else {
          f.longer.push_back(c);
        }
        at = end + 1;
      }
      std::sort(f.packed.begin(), f.packed.end());
      std::sort(f.longer.begin(), f.longer.end());
      f.contextName = d.dataElement == "9999";
      f.compositeReference = d.dataElement == "725";
      f.level = d.dataElement == "735";
    }
    return all;
  }());
  return facts[definition];
}

// Whether `code` is one of the codes the maps list for `definition` (any, where they list none).
bool Listed(std::string_view code, const ElementDefinition& definition, const DefinitionFacts& facts) {
  if (definition.codes.empty()) return true;
  if (code.size() <= 7) return std::binary_search(facts.packed.begin(), facts.packed.end(), PackedCode(code));
  return std::binary_search(facts.longer.begin(), facts.longer.end(), code);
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

// Masks of a word's first n bytes, for n from 0 to 8.
constexpr std::array<std::uint64_t, 9> kFirstBytes = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 1; n < 8; ++n) masks[n] = (std::uint64_t{1} << (8 * n)) - 1;
  masks[8] = ~std::uint64_t{0};
  return masks;
}();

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
bool UnlistedCode(std::string_view v, const DefinitionFacts& facts) {
  const auto digits = std::all_of(v.begin(), v.end(), IsDigit);
  const auto capitals = std::all_of(v.begin(), v.end(), [](char c) { return IsUpper(c) || IsDigit(c); });
  return (digits && v.size() <= 4) || (capitals && facts.level);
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

PackedCodes::PackedCodes(std::string_view list) {
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find(' ', at), list.size());
    codes_.push_back(PackedCode(list.substr(at, end - at)));
    at = end + 1;
  }
  std::sort(codes_.begin(), codes_.end());
}

bool PackedCodes::Has(std::string_view code) const {
  return code.size() <= 7 && std::binary_search(codes_.begin(), codes_.end(), PackedCode(code));
}

void DrawnReplacement::Replace(std::span<char> value, ElementKind) { Scramble(value.data(), value.size(), draws_); }

void KeyedReplacement::Replace(std::span<char> value, ElementKind kind) { KeyedInPlace(value, kind, key_); }

SegmentEditor::SegmentEditor(const Options& opt, Replacement& replacement, const platform::LocalTime& today)
    : opt_(opt),
      keyed_(opt.key ? std::optional<KeyedReplacement>(*opt.key) : std::nullopt),
      replacement_(keyed_ ? *keyed_ : replacement),
      drawn_(replacement),
      today_(today),
      strict_(opt.profile == Profile::SafeHarbor),
      judgements_(std::size_t{1} << kJudgementBits),
      rowChoices_(std::size_t{1} << kRowChoiceBits),
      tables_(std::size_t{1} << kTableBits) {
  review_.counted = true;
  // The profile replaces what may tell who a person is, text and numbers alike: switching
  // a kind off does not weaken it, whoever calls.
  if (strict_) opt_.DeText = opt_.DeNum = true;
  if (opt.key && opt.ShiftDates) shift_.emplace(*opt.key, today.year);
  for (std::size_t k = 0; k < kElementKinds; ++k)
    personIdentifying_[k] = PersonIdentifying(static_cast<ElementKind>(k));
}

void SegmentEditor::Edit(std::span<char> segment, const parser::Separators& seps) {
  // Qualifiers and formats are read as the input has them: a value already replaced, such as
  // a qualifier that is no code of its element, must not decide what the values after it are.
  Split({segment.data(), segment.size()}, seps);
  const std::string_view id = ValueAt(0, 0);
  if (id == "ST") {
    transactionSet_ = ValueAt(1, 0);
    const std::string_view guide = ValueAt(3, 0);
    claimAcknowledgement_ = transactionSet_ == "277" && (claimAcknowledgementGroup_ || IsClaimAcknowledgement(guide));
  }
  if (id == "GS") {
    // A group of a guide the maps hold reads their definitions of its version; any other
    // group (a 5010 eligibility request, a dental claim) every version's.
    const std::string_view functionalId = ValueAt(1, 0);
    const std::string_view guide = ValueAt(8, 0);
    const std::span<const MappedGroup> groups = MappedGroups();
    const bool mapped = std::any_of(groups.begin(), groups.end(), [&](const MappedGroup& g) {
      return g.functionalId == functionalId && g.version == guide;
    });
    versionDigit_ = mapped && guide.size() >= 6 ? guide[2] : '\0';
    claimAcknowledgementGroup_ = IsClaimAcknowledgement(guide);
  }
  SegmentTables& tables = TablesOf(id);
  segment_ = &tables;
  rows_ = tables.rows;
  definitions_ = tables.definitions;
  envelope_ = tables.envelope;
  exempt_ = tables.exempt;
  // Most segments name no party and stand in no party's loop, which they end.
  if (strict_ && tables.partyName == 0 && tables.role == Role::Other) {
    partyRow_ = nullptr;
    organisationsLoop_ = organisations_ = false;
  } else if (strict_) {
    organisations_ = OrganisationsOwn();
  }
  // The person in effect as the input names them, before any value of theirs is replaced.
  if (shift_) shift_->See(Elements());
  // The values in order, each numbered by its element and, in a composite, its component.
  // Read through pointers of the loop's own, which the edits' stores to bytes cannot change.
  const std::uint32_t* const ends = ends_.data();
  const std::uint32_t* const firstValues = firstValues_.data();
  const std::size_t values = valueCount_;
  std::uint32_t element = 0;
  for (std::uint32_t v = 1; v < values; ++v) {
    if (v == firstValues[element + 1]) ++element;
    const std::uint32_t first = firstValues[element];
    const std::uint32_t component = firstValues[element + 1] - first == 1 ? 0 : v - first + 1;
    const std::uint32_t begin = ends[v - 1] + 1;
    EditValue(segment.data(), {begin, ends[v] - begin, element, component});
  }
}

void SegmentEditor::Split(std::string_view segment, const parser::Separators& seps) {
  constexpr std::size_t kBlock = parser::BlockScanner::kBytes;
  const std::size_t n = segment.size();
  if (input_.size() < n + kBlock) {
    input_.resize(n + kBlock, ' ');
    ends_.resize(n + 1);
    firstValues_.resize(n + 2);
    elements_.resize(n + 1);
  }
  std::memcpy(input_.data(), segment.data(), n);
  const char* const p = input_.data();
  // The bytes after the segment are read but never taken: the separators among them are left out.
  const parser::BlockScanner scanner(seps, parser::kEscape);
  std::uint32_t* const ends = ends_.data();
  std::uint32_t* const firstValues = firstValues_.data();
  std::uint32_t v = 0;
  std::uint32_t e = 0;
  firstValues[0] = 0;
  bool escapeIn = false;
  for (std::size_t at = 0; at < n; at += kBlock) {
    const parser::BlockBits bits = scanner.At(p + at);
    std::uint64_t separators = bits.Unescaped(escapeIn);
    escapeIn = bits.EscapeOut();
    if (n - at < kBlock) separators &= (std::uint64_t{1} << (n - at)) - 1;
    for (; separators != 0; separators &= separators - 1) {
      const std::size_t i = at + static_cast<std::size_t>(__builtin_ctzll(separators));
      ends[v++] = static_cast<std::uint32_t>(i);
      if (p[i] == seps.element) firstValues[++e] = v;
    }
  }
  ends[v++] = static_cast<std::uint32_t>(n);
  firstValues[++e] = v;
  valueCount_ = v;
  elementCount_ = e;
  elementsMade_ = false;
}

void SegmentEditor::EditValue(char* segment, const Value& at) {
  if (at.size == 0) return;
  const std::span<char> value(segment + at.begin, at.size);
  const std::string_view v(value.data(), value.size());
  const Place place = PlaceOf(at.element, at.component);
  // Dates about a person move first: the decision then sees the moved day, so that under the
  // profile the year kept is the moved one.
  const bool moved = !envelope_ && shift_ && PersonDateKind(place.kind) && shift_->Move(value, place.format);
  if (moved) ++review_.datesMoved;
  const Decision decision = Decide(v, {input_.data() + at.begin, at.size}, place);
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
  SegmentTables& home = tables_[(key * 0x9E3779B1u) >> (32 - kTableBits)];
  if (home.key == key && id.size() <= 3 && home.versionDigit == versionDigit_) return home;
  return FindTables(key, id);
}

SegmentEditor::SegmentTables& SegmentEditor::FindTables(std::uint32_t key, std::string_view id) {
  const std::size_t home = (key * 0x9E3779B1u) >> (32 - kTableBits);
  std::size_t slot = home;
  while (tables_[slot].key != key && tables_[slot].key != 0) {
    slot = (slot + 1) % tables_.size();
    if (slot == home) break;  // every slot taken: the ID takes its own
  }
  SegmentTables& tables = tables_[slot];
  if (tables.key == key && id.size() <= 3 && tables.versionDigit == versionDigit_) return tables;
  // The plans are made again, so what was judged by them no longer holds.
  if (tables.key != 0) {
    std::fill(judgements_.begin(), judgements_.end(), Judgement{});
    std::fill(rowChoices_.begin(), rowChoices_.end(), RowChoice{});
  }
  tables = {};
  tables.plans.resize(kIndexed * kComponentsPlanned);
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
  tables.partyName = PartyNameElement(id);
  if (id == "N2" || id == "PER" || id == "PRV") tables.role = Role::InLoop;
  if (id == "N3" || id == "N4") tables.role = Role::Address;
  if (id == "REF") tables.role = Role::Reference;
  if (id == "HL") tables.role = Role::Level;
  if (id == "TRN") tables.role = Role::Trace;
  return tables;
}

bool SegmentEditor::OrganisationsOwn() {
  partyRow_ = nullptr;
  if (const std::size_t name = segment_->partyName; name != 0) {
    partyRow_ = RowAt(PlanAt(name, 0), name, 0);
    organisationsLoop_ =
        partyRow_ != nullptr && partyRow_->kind == ElementKind::OrgName && organisationParties_.Has(ValueAt(1, 0));
    return false;  // the party's own values follow their rows
  }
  bool own = false;
  switch (segment_->role) {
    case Role::Level:
      level_ = ValueAt(3, 0);
      break;
    case Role::Address:
      own = organisationsLoop_;
      break;
    case Role::Reference:
      own = organisationsLoop_ && organisationReferences_.Has(ValueAt(1, 0));
      break;
    case Role::Trace:
      // A claim acknowledgement traces batches at the levels of the clearing house, the
      // receiver and the provider (20, 21, 19); below them, at the patient's, claims.
      own = claimAcknowledgement_ && organisationLevels_.Has(level_);
      break;
    case Role::InLoop:
    case Role::Other:
      break;
  }
  // The segments of a party's loop that may stand between its NM1 or N1 and its address or
  // references; any other one ends the loop.
  const Role role = segment_->role;
  organisationsLoop_ = organisationsLoop_ && (role == Role::InLoop || role == Role::Address || role == Role::Reference);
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
    if (!plan.definitions.empty())
      plan.firstDefinition = static_cast<std::size_t>(&*first - ElementDictionary().data());
  }
  // The first row of the place decides it, unless it hangs on a qualifier; then the rows are
  // tried in turn up to the first that does not.
  const ElementRow* row = nullptr;
  bool remembered = true;
  for (const ElementRow& r : OfElement(rows_, segment_->rowsFrom, element)) {
    if (r.component != 0 && r.component != std::max<std::size_t>(component, 1)) continue;
    if (r.qualifier == 0) {
      if (!plan.conditional) row = &r;
      break;
    }
    plan.conditional = true;
    using enum Qualifier::From;
    const Qualifier q = r.qualifier == kTransactionSet ? Qualifier{TransactionSet, 0}
                        : r.component != 0             ? Qualifier{Component, r.qualifier}
                                                       : Qualifier{Element, r.qualifier};
    const auto end = plan.qualifiers.begin() + plan.qualifierCount;
    const bool known =
        std::any_of(plan.qualifiers.begin(), end, [&](const Qualifier& k) { return k.from == q.from && k.at == q.at; });
    if (known) continue;
    if (plan.qualifierCount == kQualifiersRemembered) {
      remembered = false;
    } else {
      plan.qualifiers[plan.qualifierCount++] = q;
    }
  }
  if (!remembered) plan.qualifierCount = 0;
  plan.row = row;
  if (row != nullptr) {
    plan.kind = row->kind;
    plan.known = true;
    plan.formatted = row->format != 0;
    plan.formatElement = static_cast<std::uint32_t>(row->component != 0 ? element : row->format);
    plan.formatComponent = row->component != 0 ? row->format : 0;
    return plan;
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
  plan.kind = plan.typeKind;
  plan.known = true;
  plan.formatted = plan.period;
  plan.formatElement = static_cast<std::uint32_t>(component != 0 ? element : element - 1);
  plan.formatComponent = static_cast<std::uint32_t>(component != 0 ? component - 1 : 0);
  return plan;
}

const SegmentEditor::Plan& SegmentEditor::PlanAt(std::size_t element, std::size_t component) {
  if (element >= kIndexed || component >= kComponentsPlanned) return Unplanned(element, component);
  Plan& plan = segment_->plans[element * kComponentsPlanned + component];
  if (!plan.ready) plan = PlanOf(element, component);
  return plan;
}

const SegmentEditor::Plan& SegmentEditor::Unplanned(std::size_t element, std::size_t component) {
  unplanned_ = PlanOf(element, component);
  unplanned_.remembered = false;
  return unplanned_;
}

SegmentEditor::Place SegmentEditor::PlaceOf(std::size_t element, std::size_t component) {
  const Plan& plan = PlanAt(element, component);
  Place place{.kind = plan.kind, .format = {}, .known = plan.known, .plan = &plan};
  if (plan.conditional) {
    PlaceByQualifier(place, element, component);
  } else if (plan.formatted) {
    place.format = ValueAt(plan.formatElement, plan.formatComponent);
  }
  return place;
}

const ElementRow* SegmentEditor::RowAt(const Plan& plan, std::size_t element, std::size_t component) {
  if (!plan.conditional) return plan.row;
  std::array<std::uint64_t, kQualifiersRemembered> codes{};
  bool remembered = plan.qualifierCount != 0 && plan.remembered;
  for (std::size_t i = 0; i < plan.qualifierCount; ++i) {
    const Qualifier q = plan.qualifiers[i];
    using enum Qualifier::From;
    const std::string_view code = q.from == TransactionSet  ? std::string_view(transactionSet_)
                                  : q.from == Element       ? ValueAt(q.at, 0)
                                  : q.at <= kComponentsRead ? ValueAt(element, q.at)
                                                            : std::string_view();
    remembered = remembered && code.size() <= 7;
    if (q.from == TransactionSet || code.size() > 7) {
      codes[i] = PackedCode(code);
    } else if (!code.empty()) {
      // Its bytes and size as one word, read whole from the input's copy, which has room after
      // every value.
      std::uint64_t word = 0;
      std::memcpy(&word, code.data(), 8);
      codes[i] = (word & kFirstBytes[code.size()]) | std::uint64_t{code.size()} << 56;
    }
  }
  std::uint64_t hash = reinterpret_cast<std::uintptr_t>(&plan);
  for (const std::uint64_t code : codes) hash = (hash ^ code) * 0x9E3779B97F4A7C15ULL;
  RowChoice& choice = rowChoices_[hash >> (64 - kRowChoiceBits)];
  if (remembered && choice.plan == &plan && choice.codes == codes) return choice.row;
  const ElementRow* row = RowOf(element, component);
  if (remembered) choice = {&plan, codes, row};
  return row;
}

const ElementRow* SegmentEditor::RowOf(std::size_t element, std::size_t component) {
  // The components of the element in hand, as the input has them, for rows that hang on one.
  std::array<std::string_view, kComponentsRead> components{};
  if (segment_->componentRows) {
    for (std::size_t c = 0; c < components.size(); ++c) components[c] = ValueAt(element, c + 1);
  }
  return RowFor(OfElement(rows_, segment_->rowsFrom, element), Elements(), element, component, transactionSet_,
                components);
}

void SegmentEditor::PlaceByQualifier(Place& place, std::size_t element, std::size_t component) {
  const Plan& plan = *place.plan;
  // Under the profile, the party's row is found for the segment already.
  const bool party = strict_ && element == segment_->partyName && component == 0;
  const ElementRow* row = party ? partyRow_ : RowAt(plan, element, component);
  if (row != nullptr) {
    place.kind = row->kind;
    place.format = DateFormat(*row, element);
    place.known = true;
    return;
  }
  if (plan.definitions.empty()) return;
  place.known = true;
  place.kind = plan.typeKind;
  if (plan.period) place.format = component != 0 ? ValueAt(element, component - 1) : ValueAt(element - 1, 0);
}

SegmentEditor::Decision SegmentEditor::Decide(std::string_view v, std::string_view input, const Place& place) {
  if (envelope_) return {Fate::Keep, KeptReason::Envelope};
  // Under the profile, a place neither table knows may hold anything.
  if (strict_) return place.known ? DecideStrictly(v, input, place) : Decision{Fate::ReplaceAll};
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

SegmentEditor::Decision SegmentEditor::DecideStrictly(std::string_view v, std::string_view input, const Place& place) {
  switch (place.kind) {
    using enum ElementKind;
    case OrgName:
    case OrgId:
      return {Fate::Keep, KeptReason::Organisation};
    case Npi:
      // An organisation's NPI is public and routes the copy; a person's becomes another valid one.
      return partyRow_ != nullptr && partyRow_->kind == OrgName ? Decision{Fate::Keep, KeptReason::Organisation}
                                                                : Decision{Fate::Npi};
    case Postal: {
      // A US ZIP code, where the country is not another's: 5 or 9 digits.
      const std::string_view country = ValueAt(0, 0) == "N4" ? ValueAt(4, 0) : "";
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
      // Judged as the input has it: no code, amount or quantity has moved.
      return Fits(input, place) ? Decision{Fate::Keep, KeptReason::Code} : Decision{Fate::Replace};
    case Street:
    case City:
    case Identifier:
      // An organisation's address and references route a test copy; a person's never stay.
      return organisations_ ? Decision{Fate::Keep, KeptReason::Organisation} : Decision{Fate::Replace};
    default:  // a name, a contact, free text
      return {Fate::Replace};
  }
}

bool SegmentEditor::Fits(std::string_view v, const Place& place) {
  const Plan& plan = *place.plan;
  if (!plan.remembered || v.size() > 16) return FitsDefinitions(v, place);
  // The value's bytes as two words, read whole from the input's copy, which has room after
  // every value; the bytes past the value's end are left out.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, v.data(), 8);
  std::memcpy(&high, v.data() + 8, 8);
  low &= kFirstBytes[std::min<std::size_t>(v.size(), 8)];
  high &= kFirstBytes[v.size() - std::min<std::size_t>(v.size(), 8)];
  const std::uint64_t hash = (low ^ (high * 0x9E3779B97F4A7C15ULL) ^ reinterpret_cast<std::uintptr_t>(&plan) ^
                              (static_cast<std::uint64_t>(place.kind) << 56)) *
                             0xC2B2AE3D27D4EB4FULL;
  Judgement& j = judgements_[hash >> (64 - kJudgementBits)];
  if (j.plan == &plan && j.low == low && j.high == high && j.size == v.size() && j.kind == place.kind) return j.fits;
  const bool fits = FitsDefinitions(v, place);
  j = {&plan, low, high, static_cast<std::uint8_t>(v.size()), place.kind, fits};
  return fits;
}

bool SegmentEditor::FitsDefinitions(std::string_view v, const Place& place) const {
  const bool number = place.kind == ElementKind::Amount || place.kind == ElementKind::Quantity;
  const auto codeBytes = [v] { return std::all_of(v.begin(), v.end(), CodeByte); };
  // A place only the table of kinds knows: a number that reads as one, a short code (or any
  // code of HL, LX, BHT, DMG, DTP, DTM and HI, such as a diagnosis).
  const Plan& plan = *place.plan;
  if (plan.definitions.empty()) return number ? DecimalShaped(v) : codeBytes() && (v.size() <= kLongestKept || exempt_);
  const auto fits = [&](const ElementDefinition& d, const DefinitionFacts& facts) {
    const auto size = static_cast<int>(v.size());
    if (facts.contextName) return size <= d.maxLength && ContextName(v);
    if (facts.compositeReference && CompositeReference(v)) return true;
    switch (d.type) {
      case X12Type::ID:
      case X12Type::AN:
        return !number && size >= d.minLength && size <= d.maxLength && codeBytes() &&
               (Listed(v, d, facts) || UnlistedCode(v, facts));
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
  for (std::size_t i = 0; i < plan.definitions.size(); ++i) {
    if (fits(plan.definitions[i], FactsOf(plan.firstDefinition + i))) return true;
  }
  return false;
}

std::string_view SegmentEditor::ValueAt(std::size_t element, std::size_t component) const {
  if (element >= elementCount_) return {};
  const std::uint32_t first = firstValues_[element];
  const std::uint32_t next = firstValues_[element + 1];
  const auto bytes = [this](std::uint32_t from, std::uint32_t to) {
    const std::uint32_t begin = from == 0 ? 0 : ends_[from - 1] + 1;
    return std::string_view(input_.data() + begin, ends_[to] - begin);
  };
  // A component separator right after the ID makes what follows it in the first element
  // values, as the walk reads them: the ID is the bytes before it.
  if (component == 0) return bytes(first, element == 0 ? first : next - 1);
  // A simple element's one value is no component; a composite's stand in order.
  const std::size_t v = first + component - 1;
  return next - first > 1 && v < next ? bytes(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v))
                                      : std::string_view();
}

std::span<const std::string_view> SegmentEditor::Elements() {
  if (!elementsMade_) {
    for (std::size_t e = 0; e < elementCount_; ++e) elements_[e] = ValueAt(e, 0);
    elementsMade_ = true;
  }
  return {elements_.data(), elementCount_};
}

std::string_view SegmentEditor::DateFormat(const ElementRow& row, std::size_t element) const {
  if (row.format == 0) return {};
  return row.component != 0 ? ValueAt(element, row.format) : ValueAt(row.format, 0);
}

void SegmentEditor::ReviseDate(std::span<char> value, ElementKind kind, std::string_view format) {
  if (format == "TM") return std::replace_if(value.begin(), value.end(), IsDigit, '0');
  const std::optional<DateForm> form = FormOf(format, value.size());
  const bool birth = kind == ElementKind::BirthDate;
  if (form == DateForm::D8 && value.size() == 8) {
    // The form nearly every date about a person has, CCYYMMDD, read and written in place:
    // the same day as ReadDate reads and the same bytes as WriteDate writes, at a fraction
    // of their cost, which is most of a date's.
    const auto digits = [&value](std::size_t at, std::size_t n) {
      int number = 0;
      for (std::size_t i = at; i < at + n; ++i) {
        if (!IsDigit(value[i])) return -1;
        number = number * 10 + (value[i] - '0');
      }
      return number;
    };
    const DateTime day{digits(0, 4), digits(4, 2), digits(6, 2), 0, 0};
    if (!Valid(day)) return Replace(value, kind);
    int year = YearOnly(day, birth, today_).year;
    for (std::size_t i = 4; i > 0; --i, year /= 10) value[i - 1] = static_cast<char>('0' + year % 10);
    value[4] = value[6] = '0';
    value[5] = value[7] = '1';
    ++review_.yearsOnly;
    return;
  }
  std::optional<DateValue> date;
  if (form) date = ReadDate({value.data(), value.size()}, *form, today_.year);
  if (!date) return Replace(value, kind);  // no day can be told from it, so none is kept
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
  const auto same = [area](std::string_view small) {
    return small[0] == area[0] && small[1] == area[1] && small[2] == area[2];
  };
  if (std::any_of(std::begin(kSmallZipAreas), std::end(kSmallZipAreas), same)) {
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
    // Most values hold none: 8 bytes at a time are passed over while none of them is 127 or
    // above (adding 1 to each byte sets its high bit there and only there, or carries out of
    // a byte whose high bit is set already).
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= value.size(); i += 8) {
      std::memcpy(&word, value.data() + i, 8);
      if (((word | (word + kOnes)) & (kOnes << 7)) != 0) break;
    }
    for (char& c : value.subspan(i)) {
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
  if (reason != KeptReason::Organisation && personIdentifying_[static_cast<std::size_t>(kind)]) {
    ++review_.personKept[static_cast<std::size_t>(kind)];
  }
}

}  // namespace edi::deidentify
