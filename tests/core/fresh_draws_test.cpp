// Under rules other than the default ones, stand-ins are drawn from a seed of the copy's own:
// distinct values keep distinct stand-ins as often as chance allows, and no two copies are
// alike, while the default rules keep their draws seeded by the clock's second.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "claimgen/claimgen.h"
#include "edi/deidentify/pass.h"
#include "support/fixed_clock.h"
#include "support/memory_io.h"
#include "support/split_at.h"

namespace edi::deidentify {
namespace {

using testkit::FixedClock;

std::string Pass(const std::string& input, const Options& opt) {
  testkit::MemorySource source(input, 333);
  testkit::StringSink sink;
  const PassResult result = deidentify(source, sink, opt, nullptr);
  EXPECT_TRUE(result.err.ok()) << result.err.message();
  return sink.str();
}

// Of the values at one place in every segment that starts with `start`, the pairs of distinct
// values whose stand-ins are one, and the values seen.
struct Collisions {
  std::size_t pairs = 0;
  std::size_t values = 0;
};

Collisions CollisionsAt(const std::string& input, const std::string& copy, std::string_view start,
                        std::size_t element) {
  const std::vector<std::string_view> in = testkit::SplitAt(input, '~');
  const std::vector<std::string_view> out = testkit::SplitAt(copy, '~');
  EXPECT_EQ(in.size(), out.size());
  std::map<std::string_view, std::set<std::string_view>> inputsOf;  // by stand-in
  Collisions found;
  for (std::size_t s = 0; s < std::min(in.size(), out.size()); ++s) {
    if (!in[s].starts_with(start)) continue;
    const std::vector<std::string_view> before = testkit::SplitAt(in[s], '*');
    const std::vector<std::string_view> after = testkit::SplitAt(out[s], '*');
    if (before.size() <= element || after.size() != before.size()) continue;
    ++found.values;
    std::set<std::string_view>& inputs = inputsOf[after[element]];
    if (inputs.insert(before[element]).second) found.pairs += inputs.size() - 1;
  }
  return found;
}

TEST(FreshDraws, DistinctClaimsAndMembersKeepDistinctStandIns) {
  FixedClock clock;  // one second for the whole run, as a fast machine has
  const platform::ScopedClock held(clock);
  const std::string input = claimgen::GenerateString({.bytes = 3000000, .lineBreak = ""});
  const std::string copy = Pass(input, {.profile = Profile::SafeHarbor});
  // CLM01 is 2 letters and 8 digits, a member ID 3 letters and 9 digits: among some ten
  // thousand of each, chance makes a pair share a stand-in about once in 1 000 and 100 000
  // copies.
  for (const auto& [start, element] : {std::pair{"CLM*", 1}, std::pair{"NM1*IL*", 9}}) {
    SCOPED_TRACE(start);
    const Collisions found = CollisionsAt(input, copy, start, element);
    EXPECT_GT(found.values, 5000u);
    EXPECT_EQ(found.pairs, 0u);
  }
}

TEST(FreshDraws, TwoCopiesInOneSecondDifferUnderTheProfileAlone) {
  FixedClock clock;
  const platform::ScopedClock held(clock);
  const std::string input = claimgen::GenerateString({.bytes = 20000, .lineBreak = "\n"});
  for (const Options& opt : {Options{}, Options{.CountKept = true}}) {
    EXPECT_EQ(Pass(input, opt), Pass(input, opt));
  }
  const Options profile{.profile = Profile::SafeHarbor};
  const std::string first = Pass(input, profile);
  EXPECT_EQ(first.size(), input.size());
  EXPECT_NE(first, Pass(input, profile));
}

}  // namespace
}  // namespace edi::deidentify
