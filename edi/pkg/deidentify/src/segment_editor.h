// Private to this library: include "edi/deidentify/pass.h".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "date_shift.h"
#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/element_kinds.h"
#include "edi/deidentify/review.h"
#include "edi/parser/data.h"
#include "edi/platform/clock.h"
#include "edi/platform/generator.h"
#include "element_dictionary.h"

namespace edi::deidentify {

// Gives one value, of an element of the kind given, its stand-in: its ASCII letters and digits
// replaced where they stand by others of their class, every other byte and the length kept.
class Replacement {
 public:
  virtual ~Replacement() = default;
  virtual void Replace(std::span<char> value, ElementKind kind) = 0;
};

// Stand-ins drawn from the pass's generator, in the order the default rules draw them.
class DrawnReplacement final : public Replacement {
 public:
  explicit DrawnReplacement(platform::Sequence& draws) : draws_(draws) {}
  void Replace(std::span<char> value, ElementKind kind) override;

 private:
  platform::Sequence& draws_;
};

// Stand-ins drawn from the keyed hash of each value as it stands and its element's kind: the
// same value of one kind gets the same stand-in wherever the key is used.
class KeyedReplacement final : public Replacement {
 public:
  explicit KeyedReplacement(const Key& key) : key_(key) {}
  void Replace(std::span<char> value, ElementKind kind) override;

 private:
  const Key& key_;
};

// A list of codes of 7 bytes or fewer, separated by spaces, searched by integer compares:
// PackedCodes("PR PE P5").Has("PE") is true, Has("P") false.
class PackedCodes {
 public:
  explicit PackedCodes(std::string_view list);
  bool Has(std::string_view code) const;

 private:
  std::vector<std::uint64_t> codes_;  // sorted
};

// Keeps or replaces the values of each segment knowing every element by its place: the
// Safe Harbor profile's rules, and the count of what stayed under either set of rules. A
// segment is edited in place and keeps its length, so the copy keeps the input's structure.
class SegmentEditor {
 public:
  // `today` is the run's date, from which ages are reckoned. With a key in opt, values get
  // their keyed stand-ins instead of replacement's; under the profile, addresses, cities and
  // postal codes keep replacement's.
  SegmentEditor(const Options& opt, Replacement& replacement, const platform::LocalTime& today);

  // Edits the segment's bytes where they stand, its ID first, its terminator not included.
  void Edit(std::span<char> segment, const parser::Separators& seps);

  const Review& review() const { return review_; }

  // What becomes of a value.
  enum class Fate : std::uint8_t {
    Keep,
    Replace,     // every letter and digit replaced where it stands (under the profile, every other letter too)
    Npi,         // another valid NPI
    YearOnly,    // a date about a person: its year alone
    ZeroTime,    // a time of day about a person: midnight
    CapAge,      // an age: over 89 becomes 90
    Zip3,        // a US postal code: its three-digit area where that is large enough, the rest replaced
    ReplaceAll,  // an element the table does not know: replaced whole, and counted
  };
  struct Decision {
    Fate fate = Fate::Keep;
    KeptReason reason = KeptReason::Short;  // when kept
  };

 private:
  struct Plan;
  // What the tables say of a value's place.
  struct Place {
    ElementKind kind = ElementKind::Unknown;
    std::string_view format;     // for a date, the code of its format; empty where its length tells
    bool known = false;          // whether the table of kinds or, under the profile, the dictionary knows it
    const Plan* plan = nullptr;  // where the place is planned, with the dictionary's definitions under the profile
  };

  // One value of the segment in hand, numbered as the table numbers it: its bytes at `begin`
  // in the segment and in input_; a component 0 in a simple element.
  struct Value {
    std::uint32_t begin;
    std::uint32_t size;
    std::uint32_t element;
    std::uint32_t component;
  };
  // Edits one value where it stands in the segment, whose bytes begin at `segment`.
  // Inlined by force into the segment's loop, so that a value pays for no call of its own.
  [[gnu::always_inline]] inline void EditValue(char* segment, const Value& value);
  // The elements whose rows and definitions are found at once; those after them are searched.
  static constexpr std::size_t kIndexed = 32;
  // Where each element's rows or definitions begin in a segment's, the next element's
  // beginning where they end: both tables are ordered by element.
  using ElementIndex = std::array<std::uint16_t, kIndexed + 1>;
  // The components of an element whose places are planned; later ones are worked out value by value.
  static constexpr std::size_t kComponentsPlanned = 8;
  // Where a row's qualifier stands: the transaction set's ID, an element of the segment, or a
  // component of the element in hand.
  struct Qualifier {
    enum class From : std::uint8_t { TransactionSet, Element, Component };
    From from = From::Element;
    std::uint32_t at = 0;
  };
  static constexpr std::size_t kQualifiersRemembered = 3;
  // What a place needs whatever its value, worked out the first time it is met.
  struct Plan {
    bool ready = false;
    bool conditional = false;  // its row hangs on a qualifier, so it is found value by value
    bool period = false;       // a date period, whose format the qualifier before it gives
    // Where it is not conditional, what the place is, and where the code that gives a date's
    // format stands: the value at formatElement, formatComponent (0 for a simple one).
    ElementKind kind = ElementKind::Unknown;
    bool known = false;
    bool formatted = false;
    std::uint32_t formatElement = 0;
    std::uint32_t formatComponent = 0;
    ElementKind typeKind = ElementKind::Unknown;     // from its definitions' type, where no row names it
    std::span<const ElementDefinition> definitions;  // the dictionary's in the group's version, under the profile
    std::size_t firstDefinition = 0;                 // the place of the first of them in the dictionary
    bool remembered = true;                          // whether judgements of its values are remembered
    const ElementRow* row = nullptr;                 // where it is not conditional, its row, if any
    // Where it is conditional, the qualifiers its rows hang on, by which the row found is
    // remembered; none where they are more than can be remembered.
    std::array<Qualifier, kQualifiersRemembered> qualifiers{};
    std::uint8_t qualifierCount = 0;
  };
  // What a segment is to the loop of a party that may be an organisation.
  enum class Role : std::uint8_t {
    Other,      // ends the loop
    InLoop,     // may stand between a party's name and its address or references (N2, PER, PRV)
    Address,    // N3, N4: the party's
    Reference,  // REF: the party's where its qualifier is an organisation's
    Level,      // HL: names the level of the hierarchy in hand
    Trace,      // TRN
  };
  // What the tables say of a segment ID, looked up once for each ID met (and again when the
  // group's version changes, which changes its definitions).
  struct SegmentTables {
    std::uint32_t key = 0;  // the ID's bytes and size; 0 for a free slot
    std::span<const ElementRow> rows;
    std::span<const ElementDefinition> definitions;  // under the profile
    ElementIndex rowsFrom{};
    ElementIndex definitionsFrom{};
    bool componentRows = false;  // whether a row hangs on a component's code (HI's)
    bool envelope = false;
    bool exempt = false;
    std::size_t partyName = 0;  // the element that names the party the segment is about, if any
    Role role = Role::Other;
    char versionDigit = '\0';
    std::vector<Plan> plans;  // of the first elements' first components, made with the tables
  };
  // Inlined by force for the ID met before, which is found in its home slot; any other is
  // looked up or its tables made out of line.
  [[gnu::always_inline]] inline SegmentTables& TablesOf(std::string_view id);
  [[gnu::noinline]] SegmentTables& FindTables(std::uint32_t key, std::string_view id);
  // Whether the addresses and references of the segment in hand are an organisation's, as the
  // loop it stands in tells; follows the loops from segment to segment.
  bool OrganisationsOwn();
  // Cuts the segment into its elements and values, by the reader's own rule, so that every
  // value is the one the walk replaces.
  void Split(std::string_view segment, const parser::Separators& seps);
  // Inlined by force into the value's path, as the decision and the count are: called, each
  // would cost about as much again as its work.
  [[gnu::always_inline]] inline Place PlaceOf(std::size_t element, std::size_t component);
  // The plan of a place, worked out the first time it is met.
  [[gnu::always_inline]] inline const Plan& PlanAt(std::size_t element, std::size_t component);
  // Where a place's row hangs on a qualifier: the place as the segment in hand's qualifiers make it.
  [[gnu::noinline]] void PlaceByQualifier(Place& place, std::size_t element, std::size_t component);
  // The row of the place planned by plan, as the segment in hand's qualifiers choose it; null where none applies.
  const ElementRow* RowAt(const Plan& plan, std::size_t element, std::size_t component);
  // The row of a place as the table's rows and the segment in hand's qualifiers give it.
  [[gnu::noinline]] const ElementRow* RowOf(std::size_t element, std::size_t component);
  // Out of line, as every path that runs once for a place or seldom for a value is: inlined
  // into the value's path, they would make each value pay for the registers they need.
  [[gnu::noinline]] Plan PlanOf(std::size_t element, std::size_t component) const;
  [[gnu::noinline]] const Plan& Unplanned(std::size_t element, std::size_t component);
  // The one place that decides a value's fate, as it stands after a date shift, under the
  // run's rules: the copy follows it and the count is made from it.
  // `input` is the value as the input has it, with the segment's room after it.
  [[gnu::always_inline]] inline Decision Decide(std::string_view value, std::string_view input, const Place& place);
  [[gnu::always_inline]] inline Decision DecideStrictly(std::string_view value, std::string_view input,
                                                        const Place& place);
  // Whether a code or a number fits its place: its definitions' type, lengths and codes.
  [[gnu::always_inline]] inline bool Fits(std::string_view input, const Place& place);
  [[gnu::noinline]] bool FitsDefinitions(std::string_view value, const Place& place) const;
  // A date about a person keeps its year alone, in its own format; an unreadable one is replaced.
  void ReviseDate(std::span<char> value, ElementKind kind, std::string_view format);
  void ReplaceNpi(std::span<char> value);
  void CapAge(std::span<char> value);
  void ReplaceZip(std::span<char> value);
  // Replaces value, of an element of kind, where it stands; under the profile no byte of it
  // that is not ASCII punctuation or a space survives.
  void Replace(std::span<char> value, ElementKind kind);
  [[gnu::always_inline]] inline void Count(std::string_view value, KeptReason reason, ElementKind kind);

  // The value of the segment in hand at element `element`, component `component` (0 for a
  // simple element); empty where there is none.
  [[gnu::always_inline]] inline std::string_view ValueAt(std::size_t element, std::size_t component) const;
  // The segment in hand's ID and elements, as the input has them.
  // Made when first asked for in a segment.
  std::span<const std::string_view> Elements();
  // The format of a date in row's element `element`: the code in the element or component the
  // row names, if any.
  std::string_view DateFormat(const ElementRow& row, std::size_t element) const;

  Options opt_;
  std::optional<KeyedReplacement> keyed_;  // with a key, in place of the replacement given
  Replacement& replacement_;
  Replacement& drawn_;              // the replacement given, which draws what a key would link
  std::optional<DateShift> shift_;  // with a key and dates to shift
  platform::LocalTime today_;
  bool strict_;  // the Safe Harbor profile's rules in place of the default ones
  bool envelope_ = false;
  bool exempt_ = false;
  std::string transactionSet_;  // ST01 of the transaction set in hand
  // The version of the group in hand, by the byte that tells the maps' versions apart: '4'
  // for 004010, '5' for 005010, 0 for a group of a guide the maps do not hold.
  char versionDigit_ = '\0';
  bool claimAcknowledgementGroup_ = false;  // whether the group in hand follows the claim acknowledgement's guide
  bool claimAcknowledgement_ = false;       // whether the transaction set in hand is a claim acknowledgement
  std::string level_;                       // HL03 of the hierarchical level in hand
  bool organisationsLoop_ = false;          // whether the loop in hand is that of an NM1 or N1 naming an organisation
  bool organisations_ = false;              // whether the segment in hand's addresses and references are its
  std::span<const ElementDefinition> definitions_;  // the dictionary's for the segment in hand, under the profile
  // The segment in hand as the input has it, with room after it for a block scanner to read
  // whole blocks, and the places of its elements and values, all kept from segment to
  // segment so that none is allocated again once they are large enough.
  std::vector<char> input_;
  std::vector<std::uint32_t> ends_;         // where each value ends: its ID first, then its values
  std::vector<std::uint32_t> firstValues_;  // the first value of each element, then the values' end
  std::vector<std::string_view> elements_;  // in input_: its ID, then its elements, once made
  bool elementsMade_ = false;
  std::size_t elementCount_ = 0;
  std::size_t valueCount_ = 0;
  const ElementRow* partyRow_ = nullptr;  // the row of the party the segment in hand names, under the profile
  // Judgements of whether a short value fits its place, by place, kind and value: codes and
  // amounts repeat, place by place. Forgotten whenever a plan is made again.
  struct Judgement {
    const Plan* plan = nullptr;  // null for none
    std::uint64_t low = 0;       // the value's first 8 bytes, then the rest, 0 past its end
    std::uint64_t high = 0;
    std::uint8_t size = 0;
    ElementKind kind = ElementKind::Unknown;
    bool fits = false;
  };
  static constexpr std::size_t kJudgementBits = 13;
  std::vector<Judgement> judgements_;
  // The rows found for conditional places, by place and qualifiers' codes: the same few
  // qualifiers recur. Forgotten whenever a plan is made again.
  struct RowChoice {
    const Plan* plan = nullptr;  // null for none
    std::array<std::uint64_t, kQualifiersRemembered> codes{};
    const ElementRow* row = nullptr;
  };
  static constexpr std::size_t kRowChoiceBits = 8;
  std::vector<RowChoice> rowChoices_;
  // The entity codes of organisations and the qualifiers of their own references.
  PackedCodes organisationParties_{kOrganisationParties};
  PackedCodes organisationReferences_{kOrganisationReferences};
  PackedCodes organisationLevels_{"19 20 21"};
  Plan unplanned_;  // the plan of a place past the planned ones, made again for each value there
  // Slots for many more IDs than an interchange holds, so that nearly every one is in its home slot.
  static constexpr std::size_t kTableBits = 8;
  std::vector<SegmentTables> tables_;  // by the hash of the ID, probed linearly; on the heap, being large
  SegmentTables* segment_ = nullptr;   // the tables of the segment in hand
  std::span<const ElementRow> rows_;   // the table's rows for its ID
  Review review_;
  std::array<bool, kElementKinds> personIdentifying_{};  // PersonIdentifying of each kind
};

}  // namespace edi::deidentify
