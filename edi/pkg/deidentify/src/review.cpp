/*
 * Turns a review's counts into keys and a readable note, and says which element kinds can identify
 * a person. SegmentEditor tabulates PersonIdentifying once and raises personKept by it, which
 * PersonKept and KeptNote then read.
 */
#include "edi/deidentify/review.h"

#include <algorithm>

namespace edi::deidentify {

bool Review::PersonKept() const {
  return std::any_of(personKept.begin(), personKept.end(), [](std::int64_t n) { return n != 0; });
}

bool PersonIdentifying(ElementKind kind) {
  using enum ElementKind;
  // A kind not listed here falls to false, so its kept values never reach personKept.
  switch (kind) {
    case PersonName:
    case Street:
    case City:
    case Postal:
    case PersonDate:
    case BirthDate:
    case PersonTime:
    case Identifier:
    case Npi:
    case Phone:
    case Fax:
    case Email:
    case Url:
    case Text:
      return true;
    default:
      return false;
  }
}

std::string_view ReasonKey(KeptReason reason) {
  // Indexed by the reason's number, so the order must match KeptReason; a key left out at the end
  // would read as empty.
  static constexpr std::array<std::string_view, kKeptReasons> kKeys = {
      "envelope", "exempt_segment", "unknown_element", "organisation", "code",
      "short",    "date_shape",     "number_kept",     "text_kept"};
  return kKeys[static_cast<std::size_t>(reason)];
}

std::string KindKey(ElementKind kind) {
  std::string key(ElementKindName(kind));
  std::replace_if(
      key.begin(), key.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  return key;
}

std::string KeptNote(const Review& review) {
  std::string note;
  for (std::size_t k = 0; k < kElementKinds; ++k) {
    const std::int64_t n = review.personKept[k];
    if (n == 0) continue;
    // The prefix goes in with the first non-zero count only, so counts of 1 and 3 read "kept as
    // specified: 1 x, 3 ys", and all zeros give an empty note.
    note += note.empty() ? "kept as specified: " : ", ";
    note += std::to_string(n) + " " + std::string(ElementKindName(static_cast<ElementKind>(k)));
    if (n != 1) note += "s";
  }
  return note;
}

}  // namespace edi::deidentify
