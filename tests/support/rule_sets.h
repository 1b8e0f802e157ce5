#pragma once

#include <array>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/key.h"

namespace edi::testkit {

// A set of rules a run may follow, by name.
struct RuleSet {
  const char* name;
  deidentify::Options opt;
};

// One of each way the pass copies: the default walk, the walk that keeps numbers, the keyed
// walk, and the editor that sees every element (counting under the default rules, and the Safe
// Harbor profile).
inline std::vector<RuleSet> EveryWayOfCopying() {
  static const deidentify::Key kKey(std::array<unsigned char, deidentify::kKeyBytes>{9, 8, 7});
  deidentify::Options keyed;
  keyed.key = &kKey;
  return {{"default", {}},
          {"numbers kept", {.DeNum = false}},
          {"keyed", keyed},
          {"counted", {.CountKept = true}},
          {"safe harbor", {.profile = deidentify::Profile::SafeHarbor}}};
}

}  // namespace edi::testkit
