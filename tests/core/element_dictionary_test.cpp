/*
 * Checks the table of element definitions as a whole, for strict order and for entries that agree
 * with themselves, then looks up single segments and compares what comes back with known entries.
 */
#include "element_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace edi::deidentify {
namespace {

// DefinitionsOf searches the table by halves: it must stay in its order, each position once per
// version and data element.
TEST(ElementDictionary, IsOrderedAndHoldsEachPositionOnce) {
  const auto all = ElementDictionary();
  // Segment comes first, so the entries of one segment lie side by side and can be given as one
  // range.
  const auto key = [](const ElementDefinition& d) {
    return std::tuple(d.segment, d.element, d.component, d.version, d.dataElement);
  };
  // The negated < stops at equal neighbours as well as at falling ones, so a duplicate fails here
  // too.
  EXPECT_TRUE(std::adjacent_find(all.begin(), all.end(),
                                 [&](const auto& a, const auto& b) { return !(key(a) < key(b)); }) == all.end());
  for (const ElementDefinition& d : all) {
    SCOPED_TRACE(std::string(d.segment) + std::to_string(d.element) + "-" + std::to_string(d.component));
    EXPECT_GE(d.element, 1);
    EXPECT_LE(d.minLength, d.maxLength);
    EXPECT_TRUE(d.codes.empty() || d.type == X12Type::ID);
  }
}

TEST(ElementDictionary, GivesEachSegmentItsDefinitions) {
  const auto dmg = DefinitionsOf("DMG");
  ASSERT_FALSE(dmg.empty());
  EXPECT_TRUE(std::all_of(dmg.begin(), dmg.end(), [](const auto& d) { return d.segment == "DMG"; }));
  // The first match is the one of lowest component, then lowest version, by the table's order.
  const auto gender = std::find_if(dmg.begin(), dmg.end(), [](const auto& d) { return d.element == 3; });
  ASSERT_NE(gender, dmg.end());
  EXPECT_EQ(gender->dataElement, "1068");
  EXPECT_EQ(gender->type, X12Type::ID);
  EXPECT_EQ(gender->maxLength, 1);
  EXPECT_EQ(gender->codes, "F M U");
  // A composite's components, and a segment the maps do not know.
  const auto hi = DefinitionsOf("HI");
  EXPECT_TRUE(std::any_of(hi.begin(), hi.end(), [](const auto& d) {
    return d.element == 2 && d.component == 2 && d.dataElement == "1271" && d.type == X12Type::AN && d.maxLength == 30;
  }));
  // An unknown segment gives an empty range, not an error.
  EXPECT_TRUE(DefinitionsOf("ZZZ").empty());
  EXPECT_FALSE(MappedGroups().empty());
}

}  // namespace
}  // namespace edi::deidentify
