#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace edi::deidentify {

// The envelope segments, in the order a whole transaction opens and closes them; kNone for
// every other segment.
enum class Envelope : std::uint8_t { kNone, kIsa, kGs, kSt, kSe, kGe, kIea };

// The envelope segment the ID names: EnvelopeOf("SE") is Envelope::kSe, EnvelopeOf("CLM") kNone.
Envelope EnvelopeOf(std::string_view id);

// How an input ends, followed segment by segment: the last envelope segment tells which of SE,
// GE and IEA are still owed, and a last segment without its terminator that the input was cut
// inside it. Envelopes that do not nest as they should are a validator's business. Plain data,
// so that the pass's result stays cheap to make on each of its ways out.
class InputEnd {
 public:
  // Once per segment, in order; kNone changes nothing. After Saw(EnvelopeOf("SE")) for
  // SE*5*0001~, the input still owes GE and IEA.
  void Saw(Envelope envelope) {
    if (envelope != Envelope::kNone) last_ = envelope;
  }
  // The segment of the given number and ID (2 or 3 bytes) lacks its terminator: the input ends inside it.
  // CutInside(44, "CLM") for a last segment CLM*A37YH66 that no terminator ends.
  void CutInside(std::int64_t number, std::string_view id);
  // Empty for an input that ends with its last IEA's terminator; else what it lacks, as
  // "the input ends inside segment 44 (CLM), without SE, GE and IEA".
  std::string Note() const;

 private:
  Envelope last_ = Envelope::kNone;
  std::uint8_t cutIdSize_ = 0;
  char cutId_[3] = {};          // a segment ID has 2 or 3 bytes
  std::int64_t cutNumber_ = 0;  // 0 when the last segment is whole
};

}  // namespace edi::deidentify
