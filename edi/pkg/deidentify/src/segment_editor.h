#pragma once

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

namespace edi::deidentify {

// Gives one value its stand-in: its ASCII letters and digits replaced where they stand by
// others of their class, every other byte and the length kept.
class Replacement {
 public:
  virtual ~Replacement() = default;
  virtual void Replace(std::span<char> value) = 0;
};

// Stand-ins drawn from the pass's generator, in the order the default rules draw them.
class DrawnReplacement final : public Replacement {
 public:
  explicit DrawnReplacement(platform::Sequence& draws) : draws_(draws) {}
  void Replace(std::span<char> value) override;

 private:
  platform::Sequence& draws_;
};

// Stand-ins drawn from the keyed hash of each value as it stands: the same value gets the
// same stand-in wherever the key is used.
class KeyedReplacement final : public Replacement {
 public:
  explicit KeyedReplacement(const Key& key) : key_(key) {}
  void Replace(std::span<char> value) override;

 private:
  const Key& key_;
};

// Keeps or replaces the values of each segment knowing every element by its place: the
// Safe Harbor profile's rules, and the count of what stayed under either set of rules. A
// segment is edited in place and keeps its length, so the copy keeps the input's structure.
class SegmentEditor {
 public:
  // `today` is the run's date, from which ages are reckoned. With a key in opt, values get
  // their keyed stand-ins instead of replacement's.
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
  void EditValue(std::span<char> value, std::size_t element, std::size_t component);
  // The one place that decides a value's fate, as it stands after a date shift, under the
  // run's rules: the copy follows it and the count is made from it.
  Decision Decide(std::string_view value, const ElementRow* row, ElementKind kind) const;
  Decision DecideStrictly(std::string_view value, const ElementRow& row) const;
  // A date about a person keeps its year alone, in its own format; an unreadable one is replaced.
  void ReviseDate(std::span<char> value, const ElementRow& row, std::string_view format);
  void ReplaceNpi(std::span<char> value);
  void CapAge(std::span<char> value);
  void ReplaceZip(std::span<char> value);
  // Replaces value where it stands; under the profile no byte of it that is not ASCII
  // punctuation or a space survives.
  void Replace(std::span<char> value);
  void Count(std::string_view value, KeptReason reason, ElementKind kind);

  // The format of a date in row's element (component `component` of element `element`): the
  // code in the element or component the row names, if any.
  std::string_view DateFormat(const ElementRow& row, std::size_t element) const;

  Options opt_;
  std::optional<KeyedReplacement> keyed_;  // with a key, in place of the replacement given
  Replacement& replacement_;
  std::optional<DateShift> shift_;  // with a key and dates to shift
  platform::LocalTime today_;
  bool strict_;  // the Safe Harbor profile's rules in place of the default ones
  bool envelope_ = false;
  bool exempt_ = false;
  // One value of the segment in hand, numbered as the table numbers it.
  struct Value {
    std::span<char> bytes;
    std::size_t element;
    std::size_t component;
  };
  std::string transactionSet_;              // ST01 of the transaction set in hand
  std::vector<std::string_view> elements_;  // the segment in hand: its ID, then its elements
  std::vector<Value> values_;               // its ID first, then its values
  std::span<const ElementRow> rows_;        // the table's rows for its ID
  Review review_;
};

}  // namespace edi::deidentify
