/*
 * Looks up what kind of data an element holds, by its segment ID, its number and the qualifiers
 * that stand beside it. KindIn splits a segment as text and asks RowsOf for the rows of its ID,
 * then RowFor for the row that fits; the table of cases runs through it. The other tests check
 * what that lookup relies on: the rows of one segment are adjacent, the listed segments have rows,
 * and qualifier lists match whole codes.
 */
#include "edi/deidentify/element_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace edi::deidentify {
namespace {

using enum ElementKind;

// The kind the table gives element `element`, component `component`, of `segment`.
ElementKind KindIn(const std::string& segment, std::size_t element, std::size_t component = 0) {
  // These are views into the caller's segment, which outlives them; what leaves the function is a
  // kind, not a view.
  std::vector<std::string_view> elements;
  std::size_t at = 0;
  for (std::size_t star; (star = segment.find('*', at)) != std::string::npos; at = star + 1) {
    elements.push_back(std::string_view(segment).substr(at, star - at));
  }
  // The piece after the last star, or the whole text when there is none. There is thus at least
  // one element, and elements[0] below can be read even for an empty segment.
  elements.push_back(std::string_view(segment).substr(at));
  // The whole element list goes in, not just the one asked for, because the row can depend on a
  // neighbour: in NM1, MI in element 8 makes element 9 an Identifier, while XX there makes it an
  // Npi.
  const ElementRow* row = RowFor(RowsOf(elements[0]), elements, element, component);
  // No fitting row is an answer too, not an error: an unlisted segment such as ZZZ, or element 30
  // of NM1, comes back as Unknown.
  return row == nullptr ? Unknown : row->kind;
}

TEST(ElementKinds, QualifiersDecideWhatAnElementHolds) {
  const struct {
    int line;
    std::string segment;
    // The number may lie past the end of the segment. ISA*00* stops at element 2, yet element 6 is
    // still an OrgId, since the row is found by number and not by the text present.
    std::size_t element;
    // Components count from 1 here, and 0 asks about the element as a whole: in WO:CLAIM123 of the
    // PLB rows, 1 is WO, a Code, and 2 is CLAIM123, an Identifier.
    std::size_t component;
    // Pairs of rows that differ in one qualifier show that it decides: with S7 in element 9 of EB,
    // the 65 after it is an Age, with VS a Quantity.
    ElementKind want;
  } cases[] = {
      {__LINE__, "NM1*IL*1*LEE*AL*J***MI*123456789", 3, 0, PersonName},
      {__LINE__, "NM1*IL*1*LEE*AL*J***MI*123456789", 4, 0, PersonName},
      {__LINE__, "NM1*IL*1*LEE*AL*J***MI*123456789", 5, 0, PersonName},
      {__LINE__, "NM1*IL*1*LEE*AL*J***MI*123456789", 9, 0, Identifier},
      {__LINE__, "NM1*PR*2*ACME HEALTH*****PI*87726", 3, 0, OrgName},
      {__LINE__, "NM1*PR*2*ACME HEALTH*****PI*87726", 9, 0, OrgId},
      {__LINE__, "NM1*85*2*CLINIC*****XX*1234567893", 9, 0, Npi},
      {__LINE__, "NM1*82*1*COX*ED****XX*1234567893", 9, 0, Npi},
      {__LINE__, "NM1*36*2*WIDGET WORKS*****FI*123", 3, 0, PersonName},  // the employer
      {__LINE__, "NM1*36*2*WIDGET WORKS*****FI*123", 9, 0, Identifier},
      {__LINE__, "NM1*IL", 3, 0, PersonName},  // no NM102: taken as a person's
      {__LINE__, "N1*PR*ACME HEALTH*XV*12345", 2, 0, OrgName},
      {__LINE__, "N1*PR*ACME HEALTH*XV*12345", 4, 0, OrgId},
      {__LINE__, "N1*IL*JO WU*34*123456789", 2, 0, PersonName},
      {__LINE__, "N1*IL*JO WU*34*123456789", 4, 0, Identifier},
      {__LINE__, "N1*PE*CLINIC*XX*1234567893", 4, 0, Npi},
      {__LINE__, "N3*2000 ELM*APT 4", 1, 0, Street},
      {__LINE__, "N3*2000 ELM*APT 4", 2, 0, Street},
      {__LINE__, "N4*RYE*NY*10580*US", 1, 0, City},
      {__LINE__, "N4*RYE*NY*10580*US", 2, 0, State},
      {__LINE__, "N4*RYE*NY*10580*US", 3, 0, Postal},
      {__LINE__, "N4*RYE*NY*10580*US", 4, 0, Country},
      {__LINE__, "PER*IC*JO*TE*5551234*FX*5554321*EM*JO@EXAMPLE.COM", 2, 0, PersonName},
      {__LINE__, "PER*IC*JO*TE*5551234*FX*5554321*EM*JO@EXAMPLE.COM", 3, 0, Code},
      {__LINE__, "PER*IC*JO*TE*5551234*FX*5554321*EM*JO@EXAMPLE.COM", 4, 0, Phone},
      {__LINE__, "PER*IC*JO*TE*5551234*FX*5554321*EM*JO@EXAMPLE.COM", 6, 0, Fax},
      {__LINE__, "PER*IC*JO*TE*5551234*FX*5554321*EM*JO@EXAMPLE.COM", 8, 0, Email},
      {__LINE__, "PER*IC*JO*UR*WWW.EXAMPLE.COM*EX*12", 4, 0, Url},
      {__LINE__, "PER*IC*JO*UR*WWW.EXAMPLE.COM*EX*12", 6, 0, Phone},
      {__LINE__, "REF*SY*123456789", 2, 0, Identifier},
      {__LINE__, "REF*TJ*123456789", 2, 0, OrgId},
      {__LINE__, "DMG*D8*19400101*F", 2, 0, BirthDate},
      {__LINE__, "DMG*D8*19400101*F", 3, 0, Code},
      {__LINE__, "DTP*472*RD8*20180101-20180105", 3, 0, PersonDate},
      {__LINE__, "DTM*405*20180315", 2, 0, Date},
      {__LINE__, "DTM*050*20180315*1405", 2, 0, PersonDate},
      {__LINE__, "DTM*050*20180315*1405", 3, 0, PersonTime},
      {__LINE__, "CLM*PCN123*100***11:B:1", 1, 0, Identifier},
      {__LINE__, "CLM*PCN123*100***11:B:1", 2, 0, Amount},
      {__LINE__, "CLP*PCN123*1*100*80*20*MC*PAYERCLAIM", 7, 0, Identifier},
      {__LINE__, "CAS*CO*45*20*1*253*5", 5, 0, Code},
      {__LINE__, "CAS*CO*45*20*1*253*5", 6, 0, Amount},
      {__LINE__, "SV1*HC:99213*100*UN*1***1", 1, 0, Code},
      {__LINE__, "SV1*HC:99213*100*UN*1***1", 4, 0, Quantity},
      {__LINE__, "PLB*1234567893*20181231*WO:CLAIM123*-50", 3, 1, Code},
      {__LINE__, "PLB*1234567893*20181231*WO:CLAIM123*-50", 3, 2, Identifier},
      {__LINE__, "EB*1*IND*30**PLAN****S7*65", 10, 0, Age},
      {__LINE__, "EB*1*IND*30**PLAN****VS*65", 10, 0, Quantity},
      {__LINE__, "NTE*ADD*PATIENT SAYS HI", 2, 0, Text},
      {__LINE__, "SBR*P*18*GRP123*WIDGET WORKS", 3, 0, Identifier},
      {__LINE__, "INS*Y*18*030*XN*A***FT**D8*20180101", 12, 0, PersonDate},
      {__LINE__, "ISA*00*", 6, 0, OrgId},
      {__LINE__, "ZZZ*ANY*THING", 1, 0, Unknown},  // no such segment
      {__LINE__, "NM1*IL*1*LEE", 30, 0, Unknown},  // no such element
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindIn(c.segment, c.element, c.component), c.want)
        << "line " << c.line << ": " << c.segment << " element " << c.element;
  }
}

// A segment's rows are looked up as one group: a row away from its group would never apply.
TEST(ElementKinds, EverySegmentsRowsStandTogether) {
  // Segment IDs whose run of rows has ended. With rows in the order NM1, N3, NM1, the first NM1 is
  // closed on reaching N3, so the second is reported.
  std::set<std::string_view> closed;
  std::string_view current;
  for (const ElementRow& row : ElementTable()) {
    if (row.segment == current) continue;
    EXPECT_FALSE(closed.contains(row.segment)) << row.segment << " has rows in two places";
    closed.insert(current);
    current = row.segment;
    // The row that opens a run must name an element from 1 up, as element 0 is the segment ID.
    EXPECT_GE(row.element, 1) << row.segment;
  }
}

TEST(ElementKinds, CoversTheSegmentsOfTheHealthCareTransactions) {
  for (const std::string_view id :
       {"NM1", "N1",  "N2",  "N3",  "N4",  "REF", "PER", "DMG", "DTP", "DTM", "INS", "HD",  "CLM", "CLP",
        "CAS", "SVC", "SV1", "SV2", "SV3", "LIN", "TRN", "BPR", "PLB", "PAT", "NTE", "MSG", "K3",  "AMT",
        "QTY", "HI",  "HL",  "SBR", "PRV", "CUR", "ENT", "EB",  "EQ",  "AAA", "STC", "UM",  "HCR", "CN1",
        "PWK", "CR1", "CR2", "CR3", "CR4", "CR5", "CR6", "CRC", "LX",  "SE",  "ST",  "GS",  "GE",  "ISA",
        "IEA", "BHT", "TA1", "AK1", "AK2", "AK3", "AK4", "AK5", "AK9", "IK3", "IK4", "IK5", "CTX"}) {
    // One row is enough to pass; which elements the rows cover is left to the cases above.
    EXPECT_FALSE(RowsOf(id).empty()) << id;
  }
}

TEST(ElementKinds, QualifierListsAreWholeCodes) {
  EXPECT_TRUE(QualifierIn("TE", "TE EX HP"));
  EXPECT_TRUE(QualifierIn("HP", "TE EX HP"));
  // The start of a listed code is no match, so a plain substring search would not do.
  EXPECT_FALSE(QualifierIn("T", "TE EX HP"));
  EXPECT_FALSE(QualifierIn("", "TE"));
  // An empty list sets no condition, so it accepts whatever the qualifier is.
  EXPECT_TRUE(QualifierIn("ANY", ""));
}

}  // namespace
}  // namespace edi::deidentify
