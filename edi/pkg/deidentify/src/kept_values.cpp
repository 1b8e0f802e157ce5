#include "kept_values.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "split.h"
#include "x12_date.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edi::deidentify {
namespace {

// The versions whose codes are checked, as KeptValues numbers them: 0 for none.
constexpr std::string_view kVersions[] = {"", "004010", "005010"};
constexpr std::size_t kModes = std::size(kVersions);

// What a value of a type must read as.
enum class Form : std::uint8_t { Text, Integer, Decimal, Date, Digits };

Form FormOf(X12Type type, bool typesOnly) {
  switch (type) {
    case X12Type::ID:
    case X12Type::AN:
    case X12Type::B:
      return Form::Text;
    // Senders fill an envelope's dates and times with zeros at times.
    case X12Type::DT:
      return typesOnly ? Form::Digits : Form::Date;
    // A time is held to its digits alone: the Safe Harbor profile draws new ones for a time about a person.
    case X12Type::TM:
      return Form::Digits;
    case X12Type::R:
      return Form::Decimal;
    default:
      return Form::Integer;
  }
}

// A code of up to 8 bytes as one number: codes are letters and digits, so no code packs like another.
std::uint64_t Packed(std::string_view code) {
  std::uint64_t word = 0;
  if (!code.empty()) std::memcpy(&word, code.data(), code.size());
  return word;
}

// Packed for the size bytes at p, 1 to 8, where 8 may be read.
std::uint64_t PackedPadded(const char* p, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return Packed({p, size});
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return size == 8 ? word : word & ((std::uint64_t{1} << (8 * size)) - 1);
}

// One definition of a position, as the check reads it.
struct Rule {
  const ElementDefinition* definition;
  Form form;
  std::size_t mode;                         // the version whose maps define it so; 0 for every version
  std::vector<std::uint64_t> codes;         // packed and in order; empty: any code
  std::vector<std::string_view> longCodes;  // those of more than 8 bytes
};

// Packed codes in slots under a multiplier, found by search, that puts each in a slot of its
// own, so that the quick check looks in one slot: free slots hold 0, which no code packs to.
class CodeSet {
 public:
  explicit CodeSet(const std::vector<std::uint64_t>& codes) {
    for (unsigned bits = 1;; ++bits) {
      if ((std::size_t{1} << bits) < 2 * codes.size()) continue;
      for (std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL, tries = 0; tries < 64; ++tries) {
        if (Spread(codes, bits, multiplier)) return;
        multiplier = multiplier * 6364136223846793005ULL + 1442695040888963407ULL;
        multiplier |= 1;
      }
    }
  }
  // The slots and how a value's slot is found, for a quick check to hold.
  const std::uint64_t* slots() const { return slots_.data(); }
  std::uint64_t multiplier() const { return multiplier_; }
  unsigned shift() const { return 64 - bits_; }

 private:
  bool Spread(const std::vector<std::uint64_t>& codes, unsigned bits, std::uint64_t multiplier) {
    bits_ = bits;
    multiplier_ = multiplier;
    slots_.assign(std::size_t{1} << bits, 0);
    for (const std::uint64_t code : codes) {
      std::uint64_t& slot = slots_[static_cast<std::size_t>((code * multiplier) >> shift())];
      if (slot != 0 && slot != code) return false;
      slot = code;
    }
    return true;
  }
  unsigned bits_ = 1;
  std::uint64_t multiplier_ = 0;
  std::vector<std::uint64_t> slots_;
};

// What a value of one position must be for the quick check to accept it without a closer
// look: what every rule of the position asks, so that a value that is so fits them all. Small,
// so that the positions a segment's values are checked against share a few cache lines.
struct Quick {
  static constexpr std::uint8_t kDigits = 1;  // digits alone
  static constexpr std::uint8_t kDate = 2;    // a calendar day too
  // A value fits when its size less minSize is at most span (unsigned); a position the quick
  // check does not know has a minSize no segment it looks at reaches.
  std::uint8_t minSize = 0xFF;
  std::uint8_t span = 0;
  std::uint8_t form = 0;  // kDigits and kDate
  std::uint8_t shift = 0;
  std::uint64_t multiplier = 0;
  const std::uint64_t* codes = nullptr;  // CodeSet's slots; null: any code
};

// A kept segment's definitions by element and component.
struct KeptSegment {
  std::string_view id;
  bool typesOnly = false;  // as its row in kKeptSegments
  int elements = 0;        // the last element defined
  int components = 0;
  std::vector<std::vector<Rule>> rules;  // [element * (components + 1) + component]
  // The quick check of each position under each mode: [mode][element * (components + 1) + component],
  // and of a simple value in each element, which stands for a composite's first component.
  std::array<std::vector<Quick>, kModes> quick;
  std::array<std::vector<Quick>, kModes> simple;
  std::uint32_t composites = 0;                    // a bit for each element defined as a composite
  std::vector<std::unique_ptr<CodeSet>> codeSets;  // what the quick checks point at

  const std::vector<Rule>& Rules(int element, int component) const {
    if (element > elements || component > components) return none;
    return rules[static_cast<std::size_t>(element * (components + 1) + component)];
  }
  bool Composite(int element) const { return !Rules(element, 1).empty(); }

  std::vector<Rule> none;
};

// The mode of a version; 0 for one whose codes are not checked.
std::size_t ModeOf(std::string_view version) {
  const auto* found = std::find(std::begin(kVersions), std::end(kVersions), version);
  return found == std::end(kVersions) ? 0 : static_cast<std::size_t>(found - std::begin(kVersions));
}

bool HasCodes(const Rule& r) { return !r.codes.empty() || !r.longCodes.empty(); }

// Whether the rule counts under the mode: with codes, the rules of its version do where it has
// any, else all of them.
bool Counts(const Rule& r, const std::vector<Rule>& rules, std::size_t mode) {
  const auto ofMode = [mode](const Rule& x) { return mode == 0 || x.mode == 0 || x.mode == mode; };
  return ofMode(r) || std::none_of(rules.begin(), rules.end(), ofMode);
}

Quick QuickOf(const std::vector<Rule>& rules, std::size_t mode, bool typesOnly,
              std::vector<std::unique_ptr<CodeSet>>& codeSets) {
  std::vector<const Rule*> under;
  for (const Rule& r : rules) {
    if (Counts(r, rules, mode)) under.push_back(&r);
  }
  const Quick unknown;
  if (under.empty() || under[0]->form == Form::Decimal) return unknown;
  const Form form = under[0]->form;
  // The quick check looks at segments of at most 64 bytes: no value of one is longer.
  int minSize = 1;
  int maxSize = 64;
  for (const Rule* r : under) {
    if (r->form != form || (mode != 0 && HasCodes(*r) && under.size() > 1)) return unknown;
    if (!typesOnly) {
      minSize = std::max(minSize, r->definition->minLength);
      maxSize = std::min(maxSize, r->definition->maxLength);
    }
  }
  if (minSize > maxSize) return unknown;
  Quick q{.minSize = static_cast<std::uint8_t>(minSize),
          .span = static_cast<std::uint8_t>(maxSize - minSize),
          .form = static_cast<std::uint8_t>(form == Form::Text   ? 0
                                            : form == Form::Date ? Quick::kDigits | Quick::kDate
                                                                 : Quick::kDigits)};
  if (mode != 0 && !typesOnly && HasCodes(*under[0])) {
    if (!under[0]->longCodes.empty()) return unknown;
    const CodeSet& set = *codeSets.emplace_back(std::make_unique<CodeSet>(under[0]->codes));
    q.codes = set.slots();
    q.multiplier = set.multiplier();
    q.shift = static_cast<std::uint8_t>(set.shift());
  }
  return q;
}

std::vector<KeptSegment> BuildKept() {
  std::vector<KeptSegment> kept;
  for (const KeptSegmentRow& row : kKeptSegments) {
    const std::string_view id = row.segment;
    KeptSegment s{id, row.typesOnly, 0, 0, {}, {}, {}, 0, {}, {}};
    const auto definitions = DefinitionsOf(id);
    for (const ElementDefinition& d : definitions) {
      s.elements = std::max(s.elements, d.element);
      s.components = std::max(s.components, d.component);
    }
    s.rules.resize(static_cast<std::size_t>((s.elements + 1) * (s.components + 1)));
    for (const ElementDefinition& d : definitions) {
      Rule r{&d, FormOf(d.type, s.typesOnly), ModeOf(d.version), {}, {}};
      for (std::size_t at = 0; at < d.codes.size();) {
        const std::size_t end = std::min(d.codes.find(' ', at), d.codes.size());
        const std::string_view code = d.codes.substr(at, end - at);
        if (code.size() <= 8) {
          r.codes.push_back(Packed(code));
        } else {
          r.longCodes.push_back(code);
        }
        at = end + 1;
      }
      std::sort(r.codes.begin(), r.codes.end());
      s.rules[static_cast<std::size_t>(d.element * (s.components + 1) + d.component)].push_back(std::move(r));
    }
    for (int e = 1; e <= s.elements; ++e) s.composites |= s.Composite(e) ? std::uint32_t{1} << e : 0;
    for (std::size_t mode = 0; mode < kModes; ++mode) {
      for (int e = 0; e <= s.elements; ++e) {
        for (int c = 0; c <= s.components; ++c) {
          s.quick[mode].push_back(QuickOf(s.Rules(e, c), mode, s.typesOnly, s.codeSets));
        }
        s.simple[mode].push_back(
            s.quick[mode][static_cast<std::size_t>(e * (s.components + 1) + (s.Composite(e) ? 1 : 0))]);
      }
    }
    kept.push_back(std::move(s));
  }
  return kept;
}

// Built once and never destroyed: threads may still check segments while the process exits.
const std::vector<KeptSegment>& KeptSegments() {
  static const std::vector<KeptSegment>& kept = *new std::vector<KeptSegment>(BuildKept());
  return kept;
}

}  // namespace

// A kept segment's quick checks under the mode in hand, resolved when the mode changes.
struct QuickSegment {
  const Quick* simple = nullptr;  // by element
  const Quick* quick = nullptr;   // by element * stride + component
  std::uint32_t composites = 0;   // a bit for each element defined as a composite
  std::uint8_t elements = 0;      // the last element defined
  std::uint8_t stride = 0;        // components + 1
};

namespace {

using QuickTable = std::array<QuickSegment, kKeptSegments.size()>;

// The kept segments' quick checks under the mode: a segment held to its types alone has mode
// 0's in every mode.
const QuickSegment* QuickTableOf(std::size_t mode) {
  static const auto& tables = *new std::array<QuickTable, kModes>([] {
    std::array<QuickTable, kModes> built{};
    const std::vector<KeptSegment>& kept = KeptSegments();
    for (std::size_t m = 0; m < kModes; ++m) {
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const KeptSegment& s = kept[i];
        const std::size_t under = s.typesOnly ? 0 : m;
        built[m][i] = {s.simple[under].data(), s.quick[under].data(), s.composites,
                       static_cast<std::uint8_t>(s.elements), static_cast<std::uint8_t>(s.components + 1)};
      }
    }
    return built;
  }());
  return tables[mode].data();
}

const KeptSegment* Find(std::string_view id) {
  const std::size_t number = id.size() <= 3 ? KeptNumber(PackId(id)) : 0;
  return number == 0 ? nullptr : &KeptSegments()[number - 1];
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view v) { return !v.empty() && std::all_of(v.begin(), v.end(), IsDigit); }

// The digits of a number (an integer; with one decimal point at most when decimal), a leading
// minus aside; none when the value is no such number.
std::optional<std::size_t> DigitsOf(std::string_view v, bool decimal) {
  if (v.starts_with('-')) v.remove_prefix(1);
  const auto digits = static_cast<std::size_t>(std::count_if(v.begin(), v.end(), IsDigit));
  const auto points = static_cast<std::size_t>(std::count(v.begin(), v.end(), '.'));
  if (digits == 0 || digits + points != v.size() || points > (decimal ? 1u : 0u)) return std::nullopt;
  return digits;
}

bool IsDate(std::string_view v) {
  if (!AllDigits(v) || (v.size() != 6 && v.size() != 8)) return false;
  const std::optional<DateForm> form = deidentify::FormOf("", v.size());
  // A six-digit date is read in this century, so that 29 February of a 00 year is one.
  return form && ReadDate(v, *form, 2099).has_value();
}

bool Reads(std::string_view v, Form form) {
  switch (form) {
    case Form::Text:
      return true;
    case Form::Date:
      return IsDate(v);
    case Form::Digits:
      return AllDigits(v);
    default:
      return DigitsOf(v, form == Form::Decimal).has_value();
  }
}

bool Listed(const Rule& r, std::string_view v) {
  if (v.size() > 8) return std::find(r.longCodes.begin(), r.longCodes.end(), v) != r.longCodes.end();
  return v.find('\0') == std::string_view::npos && std::binary_search(r.codes.begin(), r.codes.end(), Packed(v));
}

// How the value (not empty) fails one rule; None when it fits.
Misfit FitOf(const Rule& r, std::string_view v, bool typesOnly, bool codes) {
  const ElementDefinition& d = *r.definition;
  const bool number = r.form == Form::Integer || r.form == Form::Decimal;
  const std::optional<std::size_t> digits = number ? DigitsOf(v, r.form == Form::Decimal) : std::nullopt;
  const auto size = static_cast<int>(digits.value_or(v.size()));
  Misfit m{.size = size, .type = d.type};
  if (!typesOnly && size > d.maxLength) {
    m.kind = Misfit::Kind::TooLong;
    m.limit = d.maxLength;
  } else if (!typesOnly && size < d.minLength) {
    m.kind = Misfit::Kind::TooShort;
    m.limit = d.minLength;
  } else if (!Reads(v, r.form)) {
    m.kind = Misfit::Kind::NotOfType;
  } else if (codes && HasCodes(r) && !Listed(r, v)) {
    m.kind = Misfit::Kind::NotACode;
  }
  return m;
}

// How the value fails every rule that counts under the mode (the first one's failure), or None
// when it fits one.
Misfit FitOfAny(const std::vector<Rule>& rules, std::string_view v, bool typesOnly, std::size_t mode) {
  Misfit first{.kind = Misfit::Kind::Undefined};
  for (const Rule& r : rules) {
    if (!Counts(r, rules, mode)) continue;
    const Misfit m = FitOf(r, v, typesOnly, mode != 0);
    if (m.ok()) return m;
    if (first.kind == Misfit::Kind::Undefined) first = m;
  }
  return first;
}

bool ListedInAny(const std::vector<Rule>& rules, std::string_view v) {
  return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return HasCodes(r) && Listed(r, v); });
}

std::string_view WithoutTrailingSpaces(std::string_view v) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

std::string Sized(int n, bool number) {
  return std::to_string(n) + (number ? " digit" : " byte") + (n == 1 ? "" : "s");
}

}  // namespace

KeptValues::KeptValues() : quick_(QuickTableOf(0)) {}

bool KeptValues::Kept(std::string_view id) { return Find(id) != nullptr; }

void KeptValues::Enter(std::string_view segment, const parser::Separators& seps) {
  // The elements up to the eighth, as the split reads them.
  std::array<std::string_view, 9> e{};
  parser::SplitElements(segment, seps.element, seps.component, parser::kEscape, false,
                        [&e](const parser::ElementView& v) {
                          if (v.elemID >= std::ssize(e)) return false;
                          if (v.subIndex == 0) e[static_cast<std::size_t>(v.elemID)] = v.text;
                          return true;
                        });
  if (e[0] == "GS") {
    const auto groups = MappedGroups();
    const bool mapped = std::any_of(groups.begin(), groups.end(),
                                    [&](const MappedGroup& g) { return g.functionalId == e[1] && g.version == e[8]; });
    groupMode_ = mapped ? ModeOf(e[8].substr(0, 6)) : 0;
    mode_ = 0;
  } else if (e[0] == "ST") {
    const std::vector<Rule>& rules = Find("ST")->Rules(1, 0);
    const bool defined = groupMode_ != 0 && std::any_of(rules.begin(), rules.end(), [&](const Rule& r) {
                           return (r.mode == 0 || r.mode == groupMode_) && Listed(r, e[1]);
                         });
    mode_ = defined ? groupMode_ : 0;
  }
  if (const QuickSegment* quick = QuickTableOf(mode_); quick != quick_) {
    quick_ = quick;
    accepted_ = {};  // accepted under other checks
  }
}

Misfit KeptValues::Check(std::string_view segment, parser::Separators seps, bool header) const {
  if (segment.find('\r') != std::string_view::npos || segment.find('\n') != std::string_view::npos) {
    return {.kind = Misfit::Kind::LineBreak};
  }
  const char ends[] = {seps.element, seps.component};
  const KeptSegment* s =
      Find(segment.substr(0, std::min(segment.find_first_of(std::string_view(ends, 2)), segment.size())));
  if (s == nullptr) return {};
  const std::size_t mode = s->typesOnly ? 0 : mode_;
  Misfit found;
  int lastFilled = 0;
  // A composite's first two components written as two elements (HI*BK*8901, as some senders
  // do) fit when the first is one of the codes the maps list for it.
  int qualifierAt = -1;
  // The header's fields hold what its sender puts there: its component separator is data but in ISA16.
  const char component = header ? seps.element : seps.component;
  parser::SplitElements(segment, seps.element, component, parser::kEscape, false, [&](const parser::ElementView& ev) {
    const int e = static_cast<int>(ev.elemID);
    const int c = header || !ev.sub ? 0 : static_cast<int>(ev.subIndex) + 1;
    const std::string_view v = WithoutTrailingSpaces(ev.text);
    if ((e == 0 && c <= 1) || v.empty()) return true;  // the ID, or no value
    lastFilled = e;
    if (e > s->elements) {
      found = {.kind = Misfit::Kind::PastDefinition, .element = e, .limit = s->elements};
      return true;  // on to the last element that holds a value
    }
    const bool composite = s->Composite(e);
    Misfit m{.kind = e > 0 && c > 0 && !composite ? Misfit::Kind::Components : Misfit::Kind::Undefined};
    if (e > 0 && (c == 0 || composite)) m = FitOfAny(s->Rules(e, composite && c == 0 ? 1 : c), v, s->typesOnly, mode);
    if (!m.ok() && c == 0 && composite && qualifierAt == e - 1) {
      if (FitOfAny(s->Rules(e, 2), v, s->typesOnly, mode).ok()) m = {};
    }
    qualifierAt = m.ok() && c == 0 && composite && ListedInAny(s->Rules(e, 1), v) ? e : -1;
    if (m.ok()) return true;
    m.element = e;
    m.component = m.kind == Misfit::Kind::Components ? 0 : c;
    found = m;
    return false;
  });
  if (found.kind == Misfit::Kind::PastDefinition) found.size = lastFilled;
  return found;
}

// Whether the value of size bytes at p, in the bits of notDigits from `start`, passes the quick check q.
[[gnu::always_inline]] inline bool Passes(const Quick& q, const char* p, std::size_t start, std::size_t size,
                                          std::uint64_t notDigits) {
  if (size - q.minSize > q.span) return false;
  if (q.form != 0) {
    if ((notDigits >> start & ((std::uint64_t{1} << size) - 1)) != 0) return false;
    if ((q.form & Quick::kDate) != 0 && !IsDate({p + start, size})) return false;
  }
  if (q.codes == nullptr) return true;
  if (size > 8) return false;
  const std::uint64_t packed = PackedPadded(p + start, size);
  return q.codes[(packed * q.multiplier) >> q.shift] == packed;
}

// What the quick check q of the value of size bytes at `start` asks of its bytes, for a segment
// of the same shape to be accepted as this one is.
struct Asked {
  std::uint64_t digits = 0;
  std::uint64_t matter = 0;
  std::uint64_t last = 0;
};
[[gnu::always_inline]] inline void Ask(const Quick& q, std::size_t start, std::size_t size, Asked& asked) {
  const std::uint64_t bytes = ((std::uint64_t{1} << size) - 1) << start;
  if (q.form != 0) asked.digits |= bytes;
  if (q.codes != nullptr || (q.form & Quick::kDate) != 0) asked.matter |= bytes;
  asked.last |= std::uint64_t{1} << (start + size - 1);
}

#if defined(__SSE2__)
// The look at each value of a segment whose shape the quick look has not accepted lately.
[[gnu::noinline]] bool KeptValues::FitsValueByValue(std::size_t number, const char* p, std::size_t n,
                                                    parser::Separators seps) const {
  const QuickSegment& s = quick_[number - 1];
  // What the bytes from p hold, 16 at a time and a bit per byte: the separators, the component
  // separators among them, what makes a closer look needed (a byte below 16, such as a NUL,
  // which may escape a separator, or a line break, and a byte of 128 or more), and the bytes
  // that are no digits.
  std::uint64_t separators = 0, components = 0, closer = 0, notDigits = 0;
  const __m128i element = _mm_set1_epi8(seps.element);
  const __m128i component = _mm_set1_epi8(seps.component);
  for (std::size_t q = 0; 16 * q < n; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    const auto bits = [q](__m128i m) { return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(m))} << (16 * q); };
    const __m128i isComponent = _mm_cmpeq_epi8(v, component);
    separators |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, element), isComponent));
    components |= bits(isComponent);
    closer |= bits(_mm_cmplt_epi8(v, _mm_set1_epi8(16)));
    // A digit less '0' is below 10 unsigned: its minimum with 9 is itself.
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    notDigits |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d));
  }
  notDigits = ~notDigits;
  const std::uint64_t mine = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  separators &= mine;
  components &= mine;
  // The ID ends at an element separator: one with components after it is looked at closely.
  if ((closer & mine) != 0 || separators == 0 || (components & separators & -separators) != 0) {
    return Check({p, n}, seps, false).ok();
  }
  std::array<Accepted, kHeld>& accepted = accepted_[number - 1];
  // Accepted by the look at each value below: held for the segments of its shape that follow.
  const auto accept = [&, shape = separators](const Asked& asked) {
    Accepted& a = accepted[nextAccepted_[number - 1]];
    nextAccepted_[number - 1] = static_cast<std::uint8_t>((nextAccepted_[number - 1] + 1) % kHeld);
    std::memcpy(a.bytes.data(), p, a.bytes.size());
    a.n = n;
    a.digits = asked.digits;
    a.matter = asked.matter | shape;  // a separator that moves changes the shape
    a.last = asked.last;
    return true;
  };
  Asked asked;
  const std::size_t elements = s.elements;
  std::size_t start = static_cast<std::size_t>(std::countr_zero(separators)) + 1;  // past the ID
  separators &= separators - 1;
  // Most kept segments hold no composite: each value is an element's.
  if (components == 0) {
    for (std::size_t e = 1;; ++e) {
      const std::size_t end = separators != 0 ? static_cast<std::size_t>(std::countr_zero(separators)) : n;
      const std::size_t size = end - start;
      if (size != 0) {
        if (e > elements || p[end - 1] == ' ' || !Passes(s.simple[e], p, start, size, notDigits)) {
          return Check({p, n}, seps, false).ok();
        }
        Ask(s.simple[e], start, size, asked);
      }
      if (separators == 0) return accept(asked);
      start = end + 1;
      separators &= separators - 1;
    }
  }
  const std::size_t stride = s.stride;
  std::size_t e = 1;
  std::size_t c = 0;  // of the value in hand: 0 in a simple element
  for (;;) {
    const std::size_t end = separators != 0 ? static_cast<std::size_t>(std::countr_zero(separators)) : n;
    // The last value of a segment of 64 bytes ends past the bits: no component separator ends it.
    const bool endsComponent = end < 64 && (components >> end & 1) != 0;
    if (endsComponent && c == 0) c = 1;  // the first component of a composite
    const std::size_t size = end - start;
    if (size != 0) {
      const bool composite = (s.composites >> e & 1) != 0;
      if (e > elements || p[end - 1] == ' ' || (c != 0 && !composite) || c >= stride) {
        return Check({p, n}, seps, false).ok();
      }
      const Quick& q = c == 0 ? s.simple[e] : s.quick[e * stride + c];
      if (!Passes(q, p, start, size, notDigits)) return Check({p, n}, seps, false).ok();
      Ask(q, start, size, asked);
    }
    if (separators == 0) return accept(asked);
    if (endsComponent) {
      ++c;
    } else {
      ++e;
      c = 0;
    }
    start = end + 1;
    separators &= separators - 1;
  }
}
#endif

bool KeptValues::FitsPadded(std::size_t number, const char* p, std::size_t n, parser::Separators seps) const {
#if defined(__SSE2__)
  if (n > 64) return Check({p, n}, seps, false).ok();
  // A segment of a shape accepted lately fits when the bytes in which it differs from the one
  // accepted are no codes or dates, no separators or bytes that need a closer look, digits
  // where digits stand, and no space that ends a value: its values then pass as that one's did.
  const std::uint64_t mine = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const __m128i element = _mm_set1_epi8(seps.element);
  const __m128i component = _mm_set1_epi8(seps.component);
  for (const Accepted& a : accepted_[number - 1]) {
    if (a.n != n) continue;
    std::uint64_t same = 0, bad = 0, digits = 0, spaces = 0;
    for (std::size_t q = 0; 16 * q < n; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.bytes.data() + 16 * q));
      const auto bits = [q](__m128i m) {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(m))} << (16 * q);
      };
      same |= bits(_mm_cmpeq_epi8(v, was));
      bad |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, element), _mm_cmpeq_epi8(v, component)),
                               _mm_cmplt_epi8(v, _mm_set1_epi8(16))));
      const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
      digits |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d));
      spaces |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    }
    const std::uint64_t changed = ~same & mine;
    if ((changed & (a.matter | bad | (a.digits & ~digits) | (a.last & spaces))) == 0) return true;
  }
  return FitsValueByValue(number, p, n, seps);
#else
  return Check({p, n}, seps, false).ok();
#endif
}

std::string Misfit::Message() const {
  using enum Kind;
  if (kind == LineBreak) return "holds a line break inside a value";
  if (kind == PastDefinition) {
    return "has " + std::to_string(size) + " elements where at most " + std::to_string(limit) +
           (limit == 1 ? " is" : " are") + " defined";
  }
  if (kind == Undefined && element == 0) return ": its ID is followed by a component where none is defined";
  const std::string where = component == 0
                                ? "element " + std::to_string(element)
                                : "component " + std::to_string(component) + " of element " + std::to_string(element);
  const bool number =
      type != X12Type::ID && type != X12Type::AN && type != X12Type::B && type != X12Type::DT && type != X12Type::TM;
  const std::string defined = std::to_string(limit) + (limit == 1 ? " is" : " are") + " defined";
  switch (kind) {
    case Undefined:
      return ": " + where + " holds a value where none is defined";
    case Components:
      return ": " + where + " holds components where none are defined";
    case TooLong:
      return ": " + where + " holds " + Sized(size, number) + " where at most " + defined;
    case TooShort:
      return ": " + where + " holds " + Sized(size, number) + " where at least " + defined;
    case NotOfType:
      return ": " + where + " holds a value that is not " +
             (type == X12Type::DT   ? "a date"
              : type == X12Type::TM ? "a time"
              : type == X12Type::R  ? "a decimal number"
                                    : "a whole number");
    case NotACode:
      return ": " + where + " holds a code its definition does not list";
    default:
      return {};
  }
}

}  // namespace edi::deidentify
