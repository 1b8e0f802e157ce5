#include "edi/deidentify/input_end.h"

#include <algorithm>

#include <vector>

#include "kept_values.h"

namespace edi::deidentify {

Envelope EnvelopeOf(std::string_view id) {
  // Unrolled by the compiler into a compare per envelope row, as cheap as a hand-written chain:
  // this runs once per segment.
  for (const KeptSegmentRow& row : kKeptSegments) {
    if (row.envelope != Envelope::kNone && row.segment == id) return row.envelope;
  }
  return Envelope::kNone;
}

void InputEnd::CutInside(std::int64_t number, std::string_view id) {
  cutNumber_ = number;
  cutIdSize_ = static_cast<std::uint8_t>(std::min(id.size(), sizeof cutId_));
  std::copy_n(id.begin(), cutIdSize_, cutId_);
}

std::string InputEnd::Note() const {
  // What the last envelope segment leaves open, innermost first.
  std::vector<std::string_view> owed;
  switch (last_) {
    case Envelope::kSt:
      owed = {"SE", "GE", "IEA"};
      break;
    case Envelope::kGs:
    case Envelope::kSe:
      owed = {"GE", "IEA"};
      break;
    case Envelope::kIsa:
    case Envelope::kGe:
      owed = {"IEA"};
      break;
    case Envelope::kNone:
    case Envelope::kIea:
      break;
  }
  if (cutNumber_ == 0 && owed.empty()) return {};
  std::string note = "the input ends";
  if (cutNumber_ != 0)
    note += " inside segment " + std::to_string(cutNumber_) + " (" + std::string(cutId_, cutIdSize_) + ")";
  if (cutNumber_ != 0 && !owed.empty()) note += ",";
  for (std::size_t i = 0; i < owed.size(); ++i) {
    note += i == 0 ? " without " : i + 1 == owed.size() ? " and " : ", ";
    note += owed[i];
  }
  return note;
}

}  // namespace edi::deidentify
