#include "edi/deidentify/element_kinds.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace edi::deidentify {
namespace {

using enum ElementKind;

// Columns: segment, element, kind, then where it applies only under a qualifier: the
// qualifier's element and its codes; then, for a date, the element that gives its format;
// then, where the components of a composite differ, the component. Where a row under a
// qualifier is followed by one without, the second holds for every other code.
// Organisations: the codes of N101 and NM101 whose names are an organisation's (payer,
// payee, sponsor, insurer, administrator, broker, submitter, receiver).
constexpr std::string_view kOrgs = "PR PE P5 IN TV BO 41 40";
// The codes of NM101 that name a person or someone close to them (the insured, the patient,
// a dependant, an employer, a parent, a guardian, a spouse, a responsible party, a school):
// their names and IDs are replaced whatever NM102 says, since an organisation there (an
// employer insured for workers' compensation) tells who the person is.
constexpr std::string_view kPersons = "IL QC 03 31 36 70 74 E1 EI EXS GB GD J6 LR M8 QD S1 S3 TZ X4";
// The social security number, as NM108, N103 or REF01 name it: nobody's to keep.
constexpr std::string_view kSsn = "34 SY";
// The transaction sets in which BHT03 is one person's request number, or its answer's.
constexpr std::string_view kRequests = "270 271 276 277 278";
// The occurrence codes of HI whose dates are an insured's birth date.
constexpr std::string_view kBirths = "A1 A2 A3";
// Shared by PER04, PER06 and PER08, whose qualifier is the element just before. FX, EM and UR have
// rows of their own, and a value under another code, or under none, falls to the plain Identifier
// row.
constexpr std::string_view kPhones = "TE EX HP WP CP BN";
// Used for EB10 under EB09 and for QTY02 under QTY01. QTY*S7*82 makes the 82 an Age; under a code
// not listed here the next row makes it a Quantity.
constexpr std::string_view kAges = "S7 S8";  // age, high value and low value

// clang-format off
constexpr ElementRow kRows[] = {
    // Acknowledgements.
    {"AK1", 1, Code}, {"AK1", 2, Code}, {"AK1", 3, Code},
    {"AK2", 1, Code}, {"AK2", 2, Code}, {"AK2", 3, Code},
    {"AK3", 1, Code}, {"AK3", 2, Quantity}, {"AK3", 3, Code}, {"AK3", 4, Code},
    {"AK4", 1, Code}, {"AK4", 2, Code}, {"AK4", 3, Code},
    {"AK4", 4, Text},  // a copy of the element in error: it may be anything
    {"AK5", 1, Code}, {"AK5", 2, Code}, {"AK5", 3, Code}, {"AK5", 4, Code}, {"AK5", 5, Code}, {"AK5", 6, Code},
    {"AK9", 1, Code}, {"AK9", 2, Quantity}, {"AK9", 3, Quantity}, {"AK9", 4, Quantity}, {"AK9", 5, Code},
    {"AK9", 6, Code}, {"AK9", 7, Code}, {"AK9", 8, Code}, {"AK9", 9, Code},
    // Health care segments.
    {"AAA", 1, Code}, {"AAA", 2, Code}, {"AAA", 3, Code}, {"AAA", 4, Code},
    {"AMT", 1, Code}, {"AMT", 2, Amount}, {"AMT", 3, Code},
    // The head of an enrolment or a payment: the sponsor's or payer's own reference and when it
    // was made, about no one.
    {"BGN", 1, Code}, {"BGN", 2, OrgId}, {"BGN", 3, Date}, {"BGN", 4, Code}, {"BGN", 5, Code}, {"BGN", 6, OrgId},
    {"BGN", 7, Code}, {"BGN", 8, Code}, {"BGN", 9, Code},
    {"BHT", 1, Code}, {"BHT", 2, Code},
    {"BHT", 3, Identifier, kTransactionSet, kRequests},
    {"BHT", 3, OrgId},  // elsewhere the submitter's own number for the batch, no one's identifier
    {"BHT", 4, Date}, {"BHT", 5, Code}, {"BHT", 6, Code},
    {"BPR", 1, Code}, {"BPR", 2, Amount}, {"BPR", 3, Code}, {"BPR", 4, Code}, {"BPR", 5, Code}, {"BPR", 6, Code},
    {"BPR", 7, OrgId}, {"BPR", 8, Code}, {"BPR", 9, Identifier}, {"BPR", 10, OrgId}, {"BPR", 11, Code},
    {"BPR", 12, Code}, {"BPR", 13, OrgId}, {"BPR", 14, Code}, {"BPR", 15, Identifier}, {"BPR", 16, Date},
    {"CAS", 1, Code},
    {"CAS", 2, Code}, {"CAS", 3, Amount}, {"CAS", 4, Quantity}, {"CAS", 5, Code}, {"CAS", 6, Amount},
    {"CAS", 7, Quantity}, {"CAS", 8, Code}, {"CAS", 9, Amount}, {"CAS", 10, Quantity}, {"CAS", 11, Code},
    {"CAS", 12, Amount}, {"CAS", 13, Quantity}, {"CAS", 14, Code}, {"CAS", 15, Amount}, {"CAS", 16, Quantity},
    {"CAS", 17, Code}, {"CAS", 18, Amount}, {"CAS", 19, Quantity},
    {"CLM", 1, Identifier},  // the patient's account number with the provider
    {"CLM", 2, Amount}, {"CLM", 3, Code}, {"CLM", 4, Code}, {"CLM", 5, Code}, {"CLM", 6, Code}, {"CLM", 7, Code},
    {"CLM", 8, Code}, {"CLM", 9, Code}, {"CLM", 10, Code}, {"CLM", 11, Code}, {"CLM", 12, Code}, {"CLM", 13, Code},
    {"CLM", 14, Code}, {"CLM", 15, Code}, {"CLM", 16, Code}, {"CLM", 17, Code}, {"CLM", 18, Code},
    {"CLM", 19, Code}, {"CLM", 20, Code},
    {"CLP", 1, Identifier}, {"CLP", 2, Code}, {"CLP", 3, Amount}, {"CLP", 4, Amount}, {"CLP", 5, Amount},
    {"CLP", 6, Code}, {"CLP", 7, Identifier}, {"CLP", 8, Code}, {"CLP", 9, Code}, {"CLP", 10, Code},
    {"CLP", 11, Code}, {"CLP", 12, Quantity}, {"CLP", 13, Quantity}, {"CLP", 14, Code},
    {"CN1", 1, Code}, {"CN1", 2, Amount}, {"CN1", 3, Quantity}, {"CN1", 4, Identifier}, {"CN1", 5, Quantity},
    {"CN1", 6, Identifier},
    {"CR1", 1, Code}, {"CR1", 2, Quantity}, {"CR1", 3, Code}, {"CR1", 4, Code}, {"CR1", 5, Code},
    {"CR1", 6, Quantity}, {"CR1", 7, Street}, {"CR1", 8, Street}, {"CR1", 9, Text}, {"CR1", 10, Text},
    {"CR2", 1, Quantity}, {"CR2", 2, Quantity}, {"CR2", 3, Code}, {"CR2", 4, Quantity}, {"CR2", 5, Code},
    {"CR2", 6, Quantity}, {"CR2", 7, Quantity}, {"CR2", 8, Code}, {"CR2", 9, Code}, {"CR2", 10, Text},
    {"CR2", 11, Text}, {"CR2", 12, Code},
    {"CR3", 1, Code}, {"CR3", 2, Code}, {"CR3", 3, Quantity}, {"CR3", 4, Code}, {"CR3", 5, Text},
    {"CR4", 1, Code}, {"CR4", 2, Code},
    {"CR5", 1, Code}, {"CR5", 2, Code},
    {"CR6", 1, Code}, {"CR6", 2, PersonDate}, {"CR6", 3, Code}, {"CR6", 4, PersonDate, 0, {}, 3},
    {"CR6", 5, PersonDate}, {"CR6", 6, Code}, {"CR6", 7, Code}, {"CR6", 8, Code}, {"CR6", 9, PersonDate},
    {"CRC", 1, Code}, {"CRC", 2, Code}, {"CRC", 3, Code}, {"CRC", 4, Code}, {"CRC", 5, Code}, {"CRC", 6, Code},
    {"CRC", 7, Code},
    {"CTX", 1, Code, 0, {}, 0, 1},
    {"CTX", 1, Identifier, 0, {}, 0, 2},  // the value the context names, such as a claim's CLM01
    {"CTX", 2, Code}, {"CTX", 3, Quantity}, {"CTX", 4, Code}, {"CTX", 5, Code}, {"CTX", 6, Code},
    {"CUR", 1, Code}, {"CUR", 2, Code}, {"CUR", 3, Quantity}, {"CUR", 4, Code}, {"CUR", 5, Code},
    {"DMG", 1, Code}, {"DMG", 2, BirthDate, 0, {}, 1}, {"DMG", 3, Code}, {"DMG", 4, Code}, {"DMG", 5, Code},
    {"DMG", 6, Code}, {"DMG", 7, Code}, {"DMG", 8, Code}, {"DMG", 9, Quantity}, {"DMG", 10, Code},
    {"DMG", 11, Code},
    {"DN2", 1, Code},  // a tooth's number, which the maps give as a reference number
    {"DTM", 1, Code},
    {"DTM", 2, Date, 1, "405"},  // the date a remittance was produced
    {"DTM", 2, PersonDate}, {"DTM", 3, PersonTime}, {"DTM", 4, Code}, {"DTM", 5, Code},
    {"DTM", 6, PersonDate, 0, {}, 5},
    {"DTP", 1, Code}, {"DTP", 2, Code}, {"DTP", 3, PersonDate, 0, {}, 2},
    {"EB", 1, Code}, {"EB", 2, Code}, {"EB", 3, Code}, {"EB", 4, Code}, {"EB", 5, Text}, {"EB", 6, Code},
    {"EB", 7, Amount}, {"EB", 8, Quantity}, {"EB", 9, Code}, {"EB", 10, Age, 9, kAges}, {"EB", 10, Quantity},
    {"EB", 11, Code}, {"EB", 12, Code}, {"EB", 13, Code},
    {"ENT", 1, Quantity}, {"ENT", 2, Code}, {"ENT", 3, Code},
    // An organisation's tax, employer or D-U-N-S number; an individual's (2J) is theirs, whatever
    // its qualifier says (EI there is an employee's number).
    {"ENT", 4, Identifier, 2, "2J"}, {"ENT", 4, OrgId, 3, "1 9 24 FI"}, {"ENT", 4, Identifier},
    {"EQ", 1, Code}, {"EQ", 2, Code}, {"EQ", 3, Code}, {"EQ", 4, Code}, {"EQ", 5, Code},
    {"FRM", 1, Code}, {"FRM", 2, Code}, {"FRM", 3, Text}, {"FRM", 4, PersonDate}, {"FRM", 5, Quantity},
    {"HCR", 1, Code}, {"HCR", 2, Identifier}, {"HCR", 3, Code}, {"HCR", 4, Code},
    {"HD", 1, Code}, {"HD", 2, Code}, {"HD", 3, Code}, {"HD", 4, Text}, {"HD", 5, Code},
    // A code's date (an occurrence, a span, a procedure's day) in the fourth component, in the
    // format the third names; the occurrences A1, A2 and A3 are the birth dates of insureds.
    {"HI", 1, BirthDate, 2, kBirths, 3, 4}, {"HI", 1, PersonDate, 0, {}, 3, 4}, {"HI", 1, Code},
    {"HI", 2, BirthDate, 2, kBirths, 3, 4}, {"HI", 2, PersonDate, 0, {}, 3, 4}, {"HI", 2, Code},
    {"HI", 3, BirthDate, 2, kBirths, 3, 4}, {"HI", 3, PersonDate, 0, {}, 3, 4}, {"HI", 3, Code},
    {"HI", 4, BirthDate, 2, kBirths, 3, 4}, {"HI", 4, PersonDate, 0, {}, 3, 4}, {"HI", 4, Code},
    {"HI", 5, BirthDate, 2, kBirths, 3, 4}, {"HI", 5, PersonDate, 0, {}, 3, 4}, {"HI", 5, Code},
    {"HI", 6, BirthDate, 2, kBirths, 3, 4}, {"HI", 6, PersonDate, 0, {}, 3, 4}, {"HI", 6, Code},
    {"HI", 7, BirthDate, 2, kBirths, 3, 4}, {"HI", 7, PersonDate, 0, {}, 3, 4}, {"HI", 7, Code},
    {"HI", 8, BirthDate, 2, kBirths, 3, 4}, {"HI", 8, PersonDate, 0, {}, 3, 4}, {"HI", 8, Code},
    {"HI", 9, BirthDate, 2, kBirths, 3, 4}, {"HI", 9, PersonDate, 0, {}, 3, 4}, {"HI", 9, Code},
    {"HI", 10, BirthDate, 2, kBirths, 3, 4}, {"HI", 10, PersonDate, 0, {}, 3, 4}, {"HI", 10, Code},
    {"HI", 11, BirthDate, 2, kBirths, 3, 4}, {"HI", 11, PersonDate, 0, {}, 3, 4}, {"HI", 11, Code},
    {"HI", 12, BirthDate, 2, kBirths, 3, 4}, {"HI", 12, PersonDate, 0, {}, 3, 4}, {"HI", 12, Code},
    {"HL", 1, Code}, {"HL", 2, Code}, {"HL", 3, Code}, {"HL", 4, Code},
    {"IK3", 1, Code}, {"IK3", 2, Quantity}, {"IK3", 3, Code}, {"IK3", 4, Code},
    {"IK4", 1, Code}, {"IK4", 2, Code}, {"IK4", 3, Code}, {"IK4", 4, Text},
    {"IK5", 1, Code}, {"IK5", 2, Code}, {"IK5", 3, Code}, {"IK5", 4, Code}, {"IK5", 5, Code}, {"IK5", 6, Code},
    {"INS", 1, Code}, {"INS", 2, Code}, {"INS", 3, Code}, {"INS", 4, Code}, {"INS", 5, Code}, {"INS", 6, Code},
    {"INS", 7, Code}, {"INS", 8, Code}, {"INS", 9, Code}, {"INS", 10, Code}, {"INS", 11, Code},
    {"INS", 12, PersonDate, 0, {}, 11},  // the date of death
    {"INS", 13, Code}, {"INS", 17, Quantity},
    {"K3", 1, Text}, {"K3", 2, Code}, {"K3", 3, Code},
    // A drug's NDC is a code; any other product ID (a device's, with its serial) is an identifier.
    {"LIN", 1, Identifier}, {"LIN", 2, Code}, {"LIN", 3, Code, 2, "N4"}, {"LIN", 3, Identifier}, {"LIN", 4, Code},
    {"LIN", 5, Code, 4, "N4"}, {"LIN", 5, Identifier},
    {"LUI", 2, Code},  // a language, such as ENG
    {"LX", 1, Quantity},
    // Remark codes, which the maps give as reference numbers.
    {"MIA", 5, Code}, {"MIA", 20, Code}, {"MIA", 21, Code}, {"MIA", 22, Code}, {"MIA", 23, Code},
    {"MOA", 3, Code}, {"MOA", 4, Code}, {"MOA", 5, Code}, {"MOA", 6, Code}, {"MOA", 7, Code},
    {"MPI", 1, Code}, {"MPI", 2, Code}, {"MPI", 3, Code}, {"MPI", 4, Text}, {"MPI", 5, Code}, {"MPI", 6, Code},
    {"MPI", 7, PersonDate, 0, {}, 6},  // a military service's dates
    {"MSG", 1, Text}, {"MSG", 2, Code}, {"MSG", 3, Quantity},
    {"N1", 1, Code}, {"N1", 2, OrgName, 1, kOrgs}, {"N1", 2, PersonName}, {"N1", 3, Code},
    {"N1", 4, Npi, 3, "XX"}, {"N1", 4, Identifier, 3, kSsn}, {"N1", 4, OrgId, 1, kOrgs}, {"N1", 4, Identifier},
    {"N1", 5, Code}, {"N1", 6, Code},
    {"N2", 1, PersonName}, {"N2", 2, PersonName},
    {"N3", 1, Street}, {"N3", 2, Street},
    {"N4", 1, City}, {"N4", 2, State}, {"N4", 3, Postal}, {"N4", 4, Country}, {"N4", 5, Code},
    {"N4", 6, Identifier},  // a location such as a county
    {"N4", 7, State},
    {"NM1", 1, Code}, {"NM1", 2, Code},
    {"NM1", 3, PersonName, 1, kPersons}, {"NM1", 3, OrgName, 2, "2"}, {"NM1", 3, PersonName},
    {"NM1", 4, PersonName}, {"NM1", 5, PersonName}, {"NM1", 6, PersonName}, {"NM1", 7, PersonName},
    {"NM1", 8, Code}, {"NM1", 9, Npi, 8, "XX"}, {"NM1", 9, Identifier, 8, kSsn}, {"NM1", 9, Identifier, 1, kPersons},
    {"NM1", 9, OrgId, 2, "2"}, {"NM1", 9, Identifier}, {"NM1", 10, Code}, {"NM1", 11, Code},
    {"NM1", 12, OrgName, 2, "2"}, {"NM1", 12, PersonName},
    {"NTE", 1, Code}, {"NTE", 2, Text},
    {"PAT", 1, Code}, {"PAT", 2, Code}, {"PAT", 3, Code}, {"PAT", 4, Code}, {"PAT", 5, Code},
    {"PAT", 6, PersonDate, 0, {}, 5},  // the date of death
    {"PAT", 7, Code}, {"PAT", 8, Quantity}, {"PAT", 9, Code},
    {"PER", 1, Code}, {"PER", 2, PersonName}, {"PER", 3, Code},
    {"PER", 4, Phone, 3, kPhones}, {"PER", 4, Fax, 3, "FX"}, {"PER", 4, Email, 3, "EM"}, {"PER", 4, Url, 3, "UR"},
    {"PER", 4, Identifier}, {"PER", 5, Code},
    {"PER", 6, Phone, 5, kPhones}, {"PER", 6, Fax, 5, "FX"}, {"PER", 6, Email, 5, "EM"}, {"PER", 6, Url, 5, "UR"},
    {"PER", 6, Identifier}, {"PER", 7, Code},
    {"PER", 8, Phone, 7, kPhones}, {"PER", 8, Fax, 7, "FX"}, {"PER", 8, Email, 7, "EM"}, {"PER", 8, Url, 7, "UR"},
    {"PER", 8, Identifier}, {"PER", 9, Identifier},
    {"PLA", 1, Code}, {"PLA", 2, Code}, {"PLA", 3, PersonDate}, {"PLA", 4, PersonTime}, {"PLA", 5, Code},
    {"PLB", 1, OrgId},  // the payee's, whose N1 names an organisation
    {"PLB", 2, Date},
    {"PLB", 3, Code, 0, {}, 0, 1}, {"PLB", 3, Identifier, 0, {}, 0, 2}, {"PLB", 4, Amount},
    {"PLB", 5, Code, 0, {}, 0, 1}, {"PLB", 5, Identifier, 0, {}, 0, 2}, {"PLB", 6, Amount},
    {"PLB", 7, Code, 0, {}, 0, 1}, {"PLB", 7, Identifier, 0, {}, 0, 2}, {"PLB", 8, Amount},
    {"PLB", 9, Code, 0, {}, 0, 1}, {"PLB", 9, Identifier, 0, {}, 0, 2}, {"PLB", 10, Amount},
    {"PLB", 11, Code, 0, {}, 0, 1}, {"PLB", 11, Identifier, 0, {}, 0, 2}, {"PLB", 12, Amount},
    {"PLB", 13, Code, 0, {}, 0, 1}, {"PLB", 13, Identifier, 0, {}, 0, 2}, {"PLB", 14, Amount},
    {"PRV", 1, Code}, {"PRV", 2, Code}, {"PRV", 3, Code}, {"PRV", 4, Code}, {"PRV", 5, Code}, {"PRV", 6, Code},
    {"PWK", 1, Code}, {"PWK", 2, Code}, {"PWK", 3, Quantity}, {"PWK", 4, Code}, {"PWK", 5, Code},
    {"PWK", 6, Identifier}, {"PWK", 7, Text},
    {"QTY", 1, Code}, {"QTY", 2, Age, 1, kAges}, {"QTY", 2, Quantity}, {"QTY", 3, Code},
    {"REF", 1, Code},
    {"REF", 2, OrgId, 1, "TJ 2U"},  // a tax ID and a payer's ID
    {"REF", 2, Code, 1, "87"},      // the guide a claim follows
    {"REF", 2, Identifier}, {"REF", 3, Text}, {"REF", 4, Identifier},
    {"RMR", 2, OrgId, 1, "IK"},  // an invoice number, the sender's own; other references follow the maps
    {"SBR", 1, Code}, {"SBR", 2, Code}, {"SBR", 3, Identifier},
    {"SBR", 4, Text},  // the group's name, often the employer's
    {"SBR", 5, Code}, {"SBR", 6, Code}, {"SBR", 7, Code}, {"SBR", 8, Code}, {"SBR", 9, Code},
    {"STC", 1, Code}, {"STC", 2, PersonDate}, {"STC", 3, Code}, {"STC", 4, Amount}, {"STC", 5, Amount},
    {"STC", 6, PersonDate}, {"STC", 7, Code}, {"STC", 8, PersonDate}, {"STC", 9, Identifier}, {"STC", 10, Code},
    {"STC", 11, Code}, {"STC", 12, Text},
    // A service line's procedure code comes with a description of it, which may be anything.
    {"SV1", 1, Text, 0, {}, 0, 7}, {"SV1", 1, Code}, {"SV1", 2, Amount}, {"SV1", 3, Code}, {"SV1", 4, Quantity}, {"SV1", 5, Code},
    {"SV1", 6, Code}, {"SV1", 7, Code}, {"SV1", 8, Amount}, {"SV1", 9, Code}, {"SV1", 10, Code},
    {"SV1", 11, Code}, {"SV1", 12, Code},
    {"SV2", 1, Code}, {"SV2", 2, Text, 0, {}, 0, 7}, {"SV2", 2, Code}, {"SV2", 3, Amount}, {"SV2", 4, Code}, {"SV2", 5, Quantity},
    {"SV2", 6, Amount}, {"SV2", 7, Amount}, {"SV2", 8, Code}, {"SV2", 9, Code},
    {"SV3", 1, Text, 0, {}, 0, 7}, {"SV3", 1, Code}, {"SV3", 2, Amount}, {"SV3", 3, Code}, {"SV3", 4, Code}, {"SV3", 5, Code},
    {"SV3", 6, Quantity},
    {"SVC", 1, Text, 0, {}, 0, 7}, {"SVC", 1, Code}, {"SVC", 2, Amount}, {"SVC", 3, Amount}, {"SVC", 4, Code},
    {"SVC", 5, Quantity}, {"SVC", 6, Text, 0, {}, 0, 7}, {"SVC", 6, Code}, {"SVC", 7, Quantity},
    {"TA1", 1, Code}, {"TA1", 2, Date}, {"TA1", 3, Code}, {"TA1", 4, Code}, {"TA1", 5, Code},
    // A trace number is one person's in a request and its answer; elsewhere a payment's or a
    // batch's, an organisation's.
    {"TRN", 1, Code}, {"TRN", 2, Identifier, kTransactionSet, kRequests}, {"TRN", 2, OrgId}, {"TRN", 3, OrgId},
    {"TRN", 4, Identifier},
    {"UM", 1, Code}, {"UM", 2, Code}, {"UM", 3, Code}, {"UM", 4, Code}, {"UM", 5, Code}, {"UM", 6, Code},
    {"UM", 7, Code}, {"UM", 8, Code}, {"UM", 9, Code}, {"UM", 10, Code},
    // Envelopes: the sender's and receiver's IDs name organisations.
    {"GE", 1, Quantity}, {"GE", 2, Code},
    {"GS", 1, Code}, {"GS", 2, OrgId}, {"GS", 3, OrgId}, {"GS", 4, Date}, {"GS", 5, Code}, {"GS", 6, Code},
    {"GS", 7, Code}, {"GS", 8, Code},
    {"IEA", 1, Quantity}, {"IEA", 2, Code},
    {"ISA", 1, Code}, {"ISA", 2, Code}, {"ISA", 3, Code}, {"ISA", 4, Code}, {"ISA", 5, Code}, {"ISA", 6, OrgId},
    {"ISA", 7, Code}, {"ISA", 8, OrgId}, {"ISA", 9, Date}, {"ISA", 10, Code}, {"ISA", 11, Code},
    {"ISA", 12, Code}, {"ISA", 13, Code}, {"ISA", 14, Code}, {"ISA", 15, Code}, {"ISA", 16, Code},
    {"SE", 1, Quantity}, {"SE", 2, Code},
    {"ST", 1, Code}, {"ST", 2, Code}, {"ST", 3, Code},
};
// clang-format on

// The rows of each segment, found once: the table is grouped by segment ID. Never destroyed:
// a run's thread may still look here while the process ends.
const std::unordered_map<std::string_view, std::span<const ElementRow>>& Index() {
  using Map = std::unordered_map<std::string_view, std::span<const ElementRow>>;
  static const Map& kIndex = *new Map([] {
    Map map;
    const std::span<const ElementRow> all(kRows);
    for (std::size_t begin = 0; begin < all.size();) {
      std::size_t end = begin;
      while (end < all.size() && all[end].segment == all[begin].segment) ++end;
      map.emplace(all[begin].segment, all.subspan(begin, end - begin));
      begin = end;
    }
    return map;
  }());
  return kIndex;
}

}  // namespace

std::string_view ElementKindName(ElementKind kind) {
  // Text sets the length, so it has to be the last kind, and the strings must stand in the order
  // of the enumerators. One string too many does not compile, but one too few does: the names
  // after the gap then belong to the wrong kinds and the last entry is empty. A new kind therefore
  // needs its name added at the same place.
  static constexpr std::array<std::string_view, static_cast<std::size_t>(ElementKind::Text) + 1> kNames = {
      "unknown element",
      "person name",
      "organisation name",
      "address line",
      "city name",
      "state",
      "postal code",
      "country",
      "date",
      "personal date",
      "birth date",
      "personal time",
      "identifier",
      "organisation identifier",
      "NPI",
      "telephone number",
      "fax number",
      "e-mail",
      "URL",
      "amount",
      "quantity",
      "age",
      "code",
      "text field"};
  // There is no bounds check, so kind must be one of the enumerators and not a number cast to the
  // type.
  return kNames[static_cast<std::size_t>(kind)];
}

// Gives the whole table in its written order, without building or using the index.
std::span<const ElementRow> ElementTable() { return kRows; }

// Matches the ID exactly, case included, and gives its rows in table order, which RowFor relies
// on. A segment the table does not list gets an empty span, for which RowFor returns null, so the
// two calls can be chained without a test between them.
std::span<const ElementRow> RowsOf(std::string_view segment) {
  const auto& index = Index();
  const auto found = index.find(segment);
  return found == index.end() ? std::span<const ElementRow>() : found->second;
}

namespace {

// Whether `code` is one the row's qualifier list names. The table's lists are split once, for
// a binary search: this runs for most values under the profile and in a count. Never
// destroyed, so that a thread still running while the process exits finds them whole.
bool Qualifies(const ElementRow& row, std::string_view code) {
  static const auto& lists = *new std::vector<std::vector<std::uint64_t>>([] {
    std::vector<std::vector<std::uint64_t>> split;
    for (const ElementRow& r : kRows) {
      std::vector<std::uint64_t>& codes = split.emplace_back();
      for (std::size_t at = 0; at < r.when.size();) {
        const std::size_t end = std::min(r.when.find(' ', at), r.when.size());
        if (end - at <= 7) codes.push_back(PackedCode(r.when.substr(at, end - at)));
        at = end + 1;
      }
      std::sort(codes.begin(), codes.end());
    }
    return split;
  }());
  const std::span<const ElementRow> table(kRows);
  const bool inTable = std::less_equal<>()(table.data(), &row) && std::less<>()(&row, table.data() + table.size());
  if (!inTable || code.size() > 7 || row.when.empty() || code.empty()) return QualifierIn(code, row.when);
  const std::vector<std::uint64_t>& codes = lists[static_cast<std::size_t>(&row - table.data())];
  return std::binary_search(codes.begin(), codes.end(), PackedCode(code));
}

}  // namespace

const ElementRow* RowFor(std::span<const ElementRow> rows, std::span<const std::string_view> elements,
                         std::size_t element, std::size_t component, std::string_view transactionSet,
                         std::span<const std::string_view> components) {
  const auto at = [](std::span<const std::string_view> values, std::size_t i) {
    return i < values.size() ? values[i] : std::string_view();
  };
  for (const ElementRow& row : rows) {
    if (row.element != element || (row.component != 0 && row.component != std::max<std::size_t>(component, 1)))
      continue;
    const std::string_view code = row.qualifier == kTransactionSet ? transactionSet
                                  : row.component != 0             ? at(components, row.qualifier - 1u)
                                                                   : at(elements, row.qualifier);
    if (row.qualifier == 0 || Qualifies(row, code)) return &row;
  }
  return nullptr;
}

std::size_t PartyNameElement(std::string_view segment) {
  if (segment == "NM1") return 3;
  if (segment == "N1") return 2;
  return 0;
}

bool QualifierIn(std::string_view code, std::string_view when) {
  if (when.empty()) return true;
  if (code.empty()) return false;
  // Byte by byte: this runs for most values under the profile, on lists of short codes.
  const std::size_t n = code.size();
  for (std::size_t at = 0; at + n <= when.size();) {
    std::size_t i = 0;
    while (i < n && when[at + i] == code[i]) ++i;
    if (i == n && (at + n == when.size() || when[at + n] == ' ')) return true;
    while (at < when.size() && when[at] != ' ') ++at;
    ++at;
  }
  return false;
}

}  // namespace edi::deidentify
