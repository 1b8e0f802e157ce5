#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace edi::deidentify {

// What an element holds, as far as the identifiers a person can be known by are concerned.
enum class ElementKind : std::uint8_t {
  Unknown,     // no row of the table names it
  PersonName,  // a last, first or middle name, a prefix or suffix
  OrgName,     // the name of a payer, a provider group, a sponsor or another organisation
  Street,      // an address line
  City,
  State,   // a state or province code
  Postal,  // a postal code
  Country,
  Date,        // a date about no one in particular: a check's, a production run's
  PersonDate,  // a date about a person: birth, death, service, admission, discharge, coverage
  BirthDate,   // a person's date of birth
  PersonTime,  // the time of day of a date about a person
  Identifier,  // a number a person or their claim can be known by: member, account, claim, licence
  OrgId,       // an organisation's own identifier: a tax ID, a payer ID, a bank's routing number
  Npi,         // a provider's national identifier: ten digits, the last a check digit
  Phone,       // a telephone number or its extension
  Fax,
  Email,
  Url,
  Amount,
  Quantity,
  Age,   // a quantity that states an age in years
  Code,  // a code or qualifier from a list of the standard
  Text,  // free text
};
inline constexpr std::size_t kElementKinds = static_cast<std::size_t>(ElementKind::Text) + 1;

// The name of a kind for reports, in lower case, made plural by an "s":
// ElementKindName(ElementKind::BirthDate) is "birth date".
std::string_view ElementKindName(ElementKind kind);

// One row of the table: element `element` (from 1) of segment `segment`, every component of
// it unless `component` (from 1) is given, holds `kind`, but only where element `qualifier`
// of the same segment is one of the codes listed (separated by spaces) in `when`. Rows of a
// segment and element are tried in order; the first that applies decides. `format`, for a
// date, is the element whose code gives its format (D8, RD8, DT, TM, ...); 0 when the value's
// length does (6 bytes YYMMDD, 8 CCYYMMDD); in a row of one component, the component of the
// same element whose code gives it (HI01-3 for the date HI01-4), and `qualifier` too names a
// component of the same element (HI01-2 for HI01-4). A row whose `qualifier` is
// kTransactionSet applies where the transaction set (ST01) is one of the codes of `when`.
struct ElementRow {
  constexpr ElementRow(std::string_view segment_, int element_, ElementKind kind_, int qualifier_ = 0,
                       std::string_view when_ = {}, int format_ = 0, int component_ = 0)
      : segment(segment_),
        element(static_cast<std::uint8_t>(element_)),
        kind(kind_),
        qualifier(static_cast<std::uint8_t>(qualifier_)),
        when(when_),
        format(static_cast<std::uint8_t>(format_)),
        component(static_cast<std::uint8_t>(component_)) {}

  std::string_view segment;
  std::uint8_t element = 0;
  ElementKind kind = ElementKind::Unknown;
  std::uint8_t qualifier = 0;
  std::string_view when;
  std::uint8_t format = 0;
  std::uint8_t component = 0;
};

// The `qualifier` of a row that depends on the transaction set rather than an element.
inline constexpr int kTransactionSet = 255;

// The entity codes (NM101, N101) of the organisations whose address and references stay with
// their name: the other and the primary care provider, the third-party administrator, the
// receiver, the submitter, attending, operating, rendering, billing, pay-to, the clearing house,
// ordering, referring, supervising, the insurer, the plan sponsor, the payee, the payer, the
// administrator, the review organisation. Not a service location (77, FA), nor an ambulance's
// pick-up or drop-off (PW, 45): those may be a patient's home.
inline constexpr std::string_view kOrganisationParties = "1P 2B 40 41 71 72 82 85 87 AY DK DN DQ IN P3 P5 PE PR TV X3";

// The qualifiers (REF01) of an organisation's own numbers: state licence, the plans' provider
// numbers, UPIN, payer, PPO, HMO, pharmacy, employer's, claim office, commercial, location,
// NAIC, payee, tax and accident provider IDs. In the loop of an NM1 or N1 naming an
// organisation they are its own; any other reference there (a prior authorisation, the other
// payer's claim number, a member's ID or medical record after a payer's NM1) is someone's.
inline constexpr std::string_view kOrganisationReferences =
    "0B 1A 1B 1C 1D 1G 1H 1J 2U B3 BQ D3 EI FY G2 LU NF PQ TJ X5";

// Every row, ordered by segment ID: what a reviewer checks against the definitions. Among them
// {"N3", 1, ElementKind::Street}: N301, "12 ELM STREET" in N3*12 ELM STREET~, is an address line.
std::span<const ElementRow> ElementTable();

// The rows of one segment ID, in the table's order; empty for a segment the table does not know.
// RowsOf("N3") gives two rows, N301 and N302, both ElementKind::Street; RowsOf("ZZZ") none.
std::span<const ElementRow> RowsOf(std::string_view segment);

// The row of `rows` (a segment's, from RowsOf) that applies to element `element` (from 1),
// component `component` (from 1; 0 for a simple element) of the segment whose ID and elements
// `elements` holds, the ID at 0, in the transaction set `transactionSet` (its ST01), with the
// components of the element in hand in `components`; null where the table says nothing. A
// qualifier past the segment's or the element's end reads as empty. For element 3 of
// NM1*IL*1*WHITAKER*THEODORE~ it gives the row whose qualifier NM101 lists IL, a PersonName;
// for element 3 of NM1*PR*2*ACME HEALTH~ the row for NM102 2, an OrgName.
const ElementRow* RowFor(std::span<const ElementRow> rows, std::span<const std::string_view> elements,
                         std::size_t element, std::size_t component, std::string_view transactionSet = {},
                         std::span<const std::string_view> components = {});

// A code of up to 7 bytes as one number, its size in the top byte, so that lists of codes are
// searched with integer compares: distinct codes give distinct numbers.
constexpr std::uint64_t PackedCode(std::string_view code) {
  std::uint64_t word = std::uint64_t{code.size()} << 56;
  for (std::size_t i = 0; i < code.size() && i < 7; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(code[i])} << (8 * i);
  return word;
}

// The element that names the party a segment is about (NM103, N102), whose kind tells a
// person from an organisation; 0 for a segment that names none. PartyNameElement("NM1") is 3,
// PartyNameElement("N1") 2, PartyNameElement("CLM") 0.
std::size_t PartyNameElement(std::string_view segment);

// Whether the qualifier code `code` is one of the codes of `when`; an empty `when` takes any.
// QualifierIn("PE", "PR PE P5") is true, QualifierIn("P", "PR PE P5") false, QualifierIn("XX", "") true.
bool QualifierIn(std::string_view code, std::string_view when);

}  // namespace edi::deidentify
