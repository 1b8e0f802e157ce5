#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "claimgen/claimgen.h"
#include "edi/deidentify/element_kinds.h"
#include "edi/deidentify/pass.h"
#include "edi/parser/x12.h"
#include "npi.h"
#include "segment_editor.h"
#include "support/copy_frame.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/memory_io.h"
#include "support/split_at.h"
#include "x12_date.h"

namespace edi::deidentify {
namespace {

using edi::testkit::FixedClock;
using edi::testkit::MemorySource;
using edi::testkit::StringSink;

constexpr Options kSafeHarbor{.profile = Profile::SafeHarbor};
constexpr Options kCounted{.CountKept = true};
constexpr platform::LocalTime kToday{2018, 3, 15, 14, 7, 9};

// Stand-ins that show where they were put: every digit becomes 7, every letter Q or q.
class MarkingReplacement final : public Replacement {
 public:
  void Replace(std::span<char> value, ElementKind) override {
    for (char& c : value) {
      if (c >= '0' && c <= '9') c = '7';
      if (c >= 'A' && c <= 'Z') c = 'Q';
      if (c >= 'a' && c <= 'z') c = 'q';
    }
  }
};

struct Edited {
  std::string segment;
  Review review;
};

Edited Edit(std::string segment, const Options& opt) {
  MarkingReplacement marking;
  SegmentEditor editor(opt, marking, kToday);
  editor.Edit(segment, parser::Separators{});
  return {segment, editor.review()};
}

TEST(SafeHarbor, EachKindOfElementKeptOrReplaced) {
  const struct {
    int line;
    std::string segment;
    std::string safeHarbor;   // the segment under the profile
    std::string asSpecified;  // and under the default rules; empty when unchanged
  } cases[] = {
      // Names, whatever their length; an organisation's stay, so that a copy still routes.
      {__LINE__, "NM1*IL*1*LEE*AL*J***MI*123456789", "NM1*IL*1*QQQ*QQ*Q***MI*777777777",
       "NM1*IL*1*LEE*AL*J***MI*777777777"},
      {__LINE__, "NM1*PR*2*ACME HEALTH*****PI*87726", "NM1*PR*2*ACME HEALTH*****PI*87726",
       "NM1*PR*2*QQQQ QQQQQQ*****PI*77777"},
      {__LINE__, "NM1*PR*2*ABC*****PI*877", "NM1*PR*2*ABC*****PI*877", ""},
      {__LINE__, "NM1*36*2*ABC*****FI*877", "NM1*36*2*QQQ*****FI*777", ""},          // the employer
      {__LINE__, "N1*IL*JO WU*34*123", "N1*QQ*QQ QQ*34*777", "N1*IL*QQ QQ*34*123"},  // IL: no N101 of the maps
      // An organisation as the insured (an employer, in workers' compensation) tells who the
      // person is; a social security number stays under no one.
      {__LINE__, "NM1*IL*2*ABC*****MI*XY9", "NM1*IL*2*QQQ*****MI*QQ7", ""},
      {__LINE__, "NM1*QC*2*JEN & BARRY'S*****MI*WC962222L", "NM1*QC*2*QQQ & QQQQQ'Q*****MI*QQ777777Q",
       "NM1*QC*2*QQQ & QQQQQ'Q*****MI*QQ777777Q"},
      {__LINE__, "NM1*PR*2*ACME*****34*123456789", "NM1*PR*2*ACME*****34*777777777", "NM1*PR*2*QQQQ*****34*777777777"},
      {__LINE__, "N1*PR*ACME*34*123456789", "N1*PR*ACME*34*777777777", "N1*PR*QQQQ*34*777777777"},
      {__LINE__, "N2*AL", "N2*QQ", ""},
      // A provider's NPI: the first digit, then drawn digits, then the check digit.
      {__LINE__, "NM1*85*2*CLINIC*****XX*1234567893", "NM1*85*2*CLINIC*****XX*1234567893",
       "NM1*85*2*QQQQQQ*****XX*7777777777"},  // an organisation's stays
      {__LINE__, "N1*PE*CLINIC*XX*1234567893", "N1*PE*CLINIC*XX*1234567893", "N1*PE*QQQQQQ*XX*7777777777"},
      {__LINE__, "N1*QC*JO WU*XX*1234567893", "N1*QQ*QQ QQ*XX*1777777776", "N1*QC*QQ QQ*XX*7777777777"},
      {__LINE__, "NM1*82*1*COX*ED****XX*1234567893", "NM1*82*1*QQQ*QQ****XX*1777777776",
       "NM1*82*1*COX*ED****XX*7777777777"},
      // Addresses, cities, postal codes.
      {__LINE__, "N3*2000 ELM*APT 4", "N3*7777 QQQ*QQQ 7", "N3*2000 ELM*QQQ 7"},
      {__LINE__, "N3*12*4B", "N3*77*7Q", ""},
      // A ZIP code keeps its three-digit area, unless fewer than 20 000 people live there;
      // another country's postal code goes whole.
      {__LINE__, "N4*RYE*NY*10580*US", "N4*QQQ*NY*10577*US", "N4*RYE*NY*77777*US"},
      {__LINE__, "N4*RYE*NY*105801234", "N4*QQQ*NY*105777777", "N4*RYE*NY*777777777"},
      {__LINE__, "N4*X*VT*05901", "N4*Q*VT*00077", "N4*X*VT*77777"},
      {__LINE__, "N4*X*WY*83014*US", "N4*Q*WY*00077*US", "N4*X*WY*77777*US"},
      {__LINE__, "N4*PARIS**75001*FR", "N4*QQQQQ**77777*FR", "N4*QQQQQ**77777*FR"},
      {__LINE__, "N4*X*NY*1058", "N4*Q*NY*7777", "N4*X*NY*7777"},
      // Letters outside ASCII become ASCII letters, one for each of their bytes.
      {__LINE__,
       "NM1*IL*1*\xC3\x91\xC3\xBA\xC3\xB1"
       "ez",
       "NM1*IL*1*QQQQQQqq",
       "NM1*IL*1*\xC3\x91\xC3\xBA\xC3\xB1"
       "qq"},
      {__LINE__,
       "N3*R\xC3\xBC"
       " 1",
       "N3*QQQ 7",
       "N3*Q\xC3\xBC"
       " 7"},
      // A NUL escapes the separator after it, under the profile as in the walk: it stays.
      {__LINE__, std::string("NM1*IL*1*AB\0*CD", 15), std::string("NM1*IL*1*QQ\0*QQ", 15),
       std::string("NM1*IL*1*QQ\0*QQ", 15)},
      // Contacts.
      {__LINE__, "PER*IC*JO*TE*5551234*FX*5554321*EM*JO@X.COM", "PER*IC*QQ*TE*7777777*FX*7777777*EM*QQ@Q.QQQ",
       "PER*IC*JO*TE*7777777*FX*7777777*EM*QQ@Q.QQQ"},
      {__LINE__, "PER*IC*JO*UR*A.CO", "PER*IC*QQ*UR*Q.QQ", "PER*IC*JO*UR*Q.QQ"},
      // Identifiers of a person or a claim, whatever their length; an organisation's follow
      // the default rules.
      {__LINE__, "REF*SY*123", "REF*SY*777", ""},
      {__LINE__, "REF*TJ*123", "REF*TJ*123", ""},
      {__LINE__, "REF*TJ*123456789", "REF*TJ*123456789", "REF*TJ*777777777"},
      // The value a context names (a claim's CLM01), a service line's description, a device's ID.
      {__LINE__, "CTX*CLM01:LEE", "CTX*CLM01:QQQ", "CTX*QQQ77:LEE"},
      {__LINE__, "CTX*CLM01:123456789", "CTX*CLM01:777777777", "CTX*QQQ77:777777777"},
      {__LINE__, "SV1*HC:A0427:RH::::JANE DOE*100*UN*1", "SV1*HC:A0427:RH::::QQQQ QQQ*100*UN*1",
       "SV1*HC:Q7777:RH::::QQQQ QQQ*100*UN*1"},
      {__LINE__, "LIN**HI*H123DEVSERIAL998877", "LIN**HI*Q777QQQQQQQQQ777777", "LIN**HI*Q777QQQQQQQQQ777777"},
      {__LINE__, "LIN**N4*00002140102", "LIN**N4*00002140102", "LIN**N4*77777777777"},
      {__LINE__, "CLM*A1*100***11:B:1", "CLM*Q7*100***11:B:1", ""},
      {__LINE__, "REF*EA*20012345", "REF*EA*77777777", ""},
      // Free text.
      {__LINE__, "NTE*ADD*HI", "NTE*ADD*QQ", ""},
      // Dates about a person: the year alone, in their own form.
      {__LINE__, "DTP*472*D8*20180105", "DTP*472*D8*20180101", ""},
      {__LINE__, "DTP*472*RD8*20180105-20180110", "DTP*472*RD8*20180101-20180101", ""},
      {__LINE__, "DTP*472*RD8*20190105-20181231", "DTP*472*RD8*20180101-20190101", ""},  // put in order
      {__LINE__, "DTP*472*DT*201801051430", "DTP*472*DT*201801010000", ""},
      {__LINE__, "DTP*096*TM*1430", "DTP*096*TM*0000", ""},
      {__LINE__, "DTP*472*D8*20180230", "DTP*472*D8*77777777", ""},  // no such day: nothing to keep
      {__LINE__, "DTM*050*20180315*1405", "DTM*050*20180101*0000", ""},
      {__LINE__, "DTM*405*20180315", "DTM*405*20180315", ""},  // when the file was made: no one's
      {__LINE__, "INS*Y*18*030*XN*A***FT***D8*20180105", "INS*Y*18*030*XN*A***FT***D8*20180101", ""},
      // Dates inside composites, in the format their own qualifier names; and in the segments
      // of places, military service and questionnaires.
      {__LINE__, "HI*BH:A1:D8:19261111*BI:70:RD8:20170301-20170304", "HI*BH:A1:D8:19280101*BI:70:RD8:20170101-20170101",
       ""},
      {__LINE__, "HI*BBR:0DTJ4ZZ:D8:20180302", "HI*BBR:0DTJ4ZZ:D8:20180101", ""},
      {__LINE__, "HI*BH:11:D8:19261111", "HI*BH:11:D8:19260101", ""},  // an illness's onset, no birth
      {__LINE__, "HI*BK:4019*BF:41090", "HI*BK:4019*BF:41090", ""},
      {__LINE__, "PLA*2*1P*20180517*1200*AI", "PLA*2*1P*20180101*0000*AI", "PLA*2*1P*20180517*7777*AI"},
      {__LINE__, "MPI*A*AO*A***RD8*20050517-20100623", "MPI*A*AO*A***RD8*20050101-20100101", ""},
      {__LINE__, "FRM*2**20180517", "FRM*2**77777777", ""},
      {__LINE__, "FRM*2***20180517", "FRM*2***20180101", ""},
      // Birth dates; more than 89 years before the run's day (2018-03-15), in 1928.
      {__LINE__, "DMG*D8*19400521*F", "DMG*D8*19400101*F", ""},
      {__LINE__, "DMG*D8*19290316*F", "DMG*D8*19290101*F", ""},
      {__LINE__, "DMG*D8*19290314*F", "DMG*D8*19280101*F", ""},
      {__LINE__, "DMG*D8*18991231*F", "DMG*D8*19280101*F", ""},
      // Six digits, 1925; D6 is no format of DMG01 in the maps, and is replaced, but the date
      // is read in the form the input names.
      {__LINE__, "DMG*D6*250521*F", "DMG*Q7*280101*F", ""},
      // Ages over 89.
      {__LINE__, "EB*1*IND*30**PLAN****S7*95", "EB*1*IND*30**QQQQ****S7*90", "EB*1*IND*30**QQQQ****S7*95"},
      {__LINE__, "QTY*S8*105", "QTY*Q7*090", ""},  // an age beside a qualifier the maps do not list
      {__LINE__, "QTY*S8*89", "QTY*Q7*89", ""},
      // Codes, amounts, quantities, the envelopes and HL, LX, BHT stay, where they fit their
      // elements.
      {__LINE__, "SV1*HC:99213*100*UN*1", "SV1*HC:99213*100*UN*1", "SV1*HC:77777*100*UN*1"},
      {__LINE__, "CLM*A1*1250.75***11:B:1", "CLM*Q7*1250.75***11:B:1", "CLM*A1*7777.77***11:B:1"},
      {__LINE__, "CLM*A1*12 50***11:B:1", "CLM*Q7*77 77***11:B:1", "CLM*A1*77 77***11:B:1"},
      // What a test system needs, where the maps type codes as strings or reference numbers:
      // remark codes, loop IDs, the guide's version, tooth numbers; the payer's remark, an
      // insurance's policy number, the value a context names are replaced.
      {__LINE__, "MOA***MA02*N130", "MOA***MA02*N130", "MOA***QQ77*Q777"},
      {__LINE__, "LQ*HE*N130", "LQ*HE*N130", "LQ*HE*Q777"},
      {__LINE__, "LS*2120", "LS*2120", "LS*7777"},
      {__LINE__, "REF*87*004010X096A1", "REF*87*004010X096A1", "REF*87*777777Q777Q7"},
      {__LINE__, "TOO*JP*3*M:O", "TOO*JP*3*M:O", ""},
      {__LINE__, "DN2*31*M", "DN2*31*M", ""},
      {__LINE__, "PRV*BI*PXC*207Q00000X", "PRV*BI*PXC*207Q00000X", "PRV*BI*PXC*777Q77777Q"},
      {__LINE__, "RMR*IK*LEE**100", "RMR*IK*LEE**100", ""},  // an invoice's number, the sender's own
      {__LINE__, "RMR*AZ*LEE**100", "RMR*AZ*QQQ**100", ""},
      // Codes the guides use where the maps list others: a 278's structure, level and reason.
      {__LINE__, "BHT*0007*13", "BHT*0007*13", ""},
      {__LINE__, "BHT*00077*13", "BHT*77777*13", ""},
      {__LINE__, "HL*4*3*EV*1", "HL*4*3*EV*1", ""},
      {__LINE__, "HCR*A1*X*01", "HCR*A1*Q*01", ""},
      {__LINE__, "HCR*A1*X*AL", "HCR*A1*Q*QQ", ""},
      {__LINE__, "HCR*A1*X*101", "HCR*A1*Q*777", ""},
      {__LINE__, "BPR*C*100*C*ACH*12345", "BPR*C*100*C*ACH*77777", "BPR*C*100*C*ACH*77777"},
      // An acknowledgement's context names the standard's own places; the value there is anyone's.
      {__LINE__, "CTX*SITUATIONAL TRIGGER*CLM*43**5:3*C023:1325", "CTX*SITUATIONAL TRIGGER*CLM*43**5:3*C023:1325",
       "CTX*QQQQQQQQQQQ QQQQQQQ*CLM*43**5:3*Q777:7777"},
      {__LINE__, "CTX*PATIENT NAME NM109:LEE", "CTX*PATIENT NAME NM109:QQQ", "CTX*QQQQQQQ QQQQ QQ777:LEE"},
      {__LINE__, "CTX*JO WU:LEE", "CTX*QQ QQ:QQQ", "CTX*QQ QQ:LEE"},
      {__LINE__, "CTX*CLM:LEE", "CTX*QQQ:QQQ", ""},
      {__LINE__, "CTX*CLM01*CLM*43**5*D023", "CTX*CLM01*CLM*43**5*Q777", "CTX*QQQ77*CLM*43**5*Q777"},
      // An individual's number in a remittance, whatever its qualifier; an organisation's stays.
      {__LINE__, "ENT*1*2J*EI*362223333", "ENT*1*2J*EI*777777777", "ENT*1*2J*EI*777777777"},
      {__LINE__, "ENT*1*2J*FI*362223333", "ENT*1*2J*FI*777777777", "ENT*1*2J*FI*777777777"},
      {__LINE__, "ENT*1*2L*FI*362223333", "ENT*1*2L*FI*362223333", "ENT*1*2L*FI*777777777"},
      {__LINE__, "BGN*00*12456*19980520*1200****2", "BGN*00*12456*19980520*1200****2",
       "BGN*00*77777*19980520*7777****2"},
      // A control number keeps within its lengths.
      {__LINE__, "AK1*HC*123456789", "AK1*HC*123456789", "AK1*HC*777777777"},
      {__LINE__, "AK1*HC*1234567890", "AK1*HC*7777777777", "AK1*HC*7777777777"},
      {__LINE__, "AMT*D*LEE1", "AMT*D*QQQ7", "AMT*D*QQQ7"},
      {__LINE__, "SBR*P* L*", "SBR*P* Q*", ""},  // no code holds a space
      {__LINE__, "HL*1**20*1", "HL*1**20*1", ""},
      {__LINE__, "BHT*0019*00*ABC123*20180315*1405*CH", "BHT*0019*00*ABC123*20180315*1405*CH", ""},
      {__LINE__, "GS*HC*SENDER*RECEIVER*20180315", "GS*HC*SENDER*RECEIVER*20180315", ""},
      {__LINE__, "PLB*1234567893*20181231*WO:CLAIM123*-50", "PLB*1234567893*20181231*WO:QQQQQ777*-50",
       "PLB*7777777777*20181231*WO:QQQQQ777*-50"},
      // Elements and segments the table does not know: replaced whole.
      {__LINE__, "ZZZ*20012345*2000 ELM*20180315*ABC", "ZZZ*77777777*7777 QQQ*77777777*QQQ", ""},
      {__LINE__, "COB*P*LEE*1", "COB*P*QQQ*1", ""},  // the other insurance's policy number
      {__LINE__, "NM1*IL*1*LEE*AL*J***MI*123*X*Y*Z*W*V", "NM1*IL*1*QQQ*QQ*Q***MI*777*Q*Q*Q*Q*Q", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Edit(c.segment, kSafeHarbor).segment, c.safeHarbor) << "line " << c.line;
    // Text and numbers switched off do not weaken the profile.
    EXPECT_EQ(Edit(c.segment, {.DeText = false, .DeNum = false, .profile = Profile::SafeHarbor}).segment, c.safeHarbor)
        << "line " << c.line << ", text and numbers off";
    EXPECT_EQ(Edit(c.segment, kCounted).segment, c.asSpecified.empty() ? c.segment : c.asSpecified)
        << "line " << c.line << ", the default rules";
  }
}

TEST(SafeHarbor, CountsWhatStayedAndWhy) {
  const std::vector<std::string> segments = {"DMG*D8*19400521*F",
                                             "NM1*IL*1*LEE*AL****MI*123456789",
                                             "DTP*472*D8*20180105",
                                             "N3*2000 ELM",
                                             "ZZZ*ABCD",
                                             "GS*HC*1"};
  const auto review = [&](const Options& opt) {
    MarkingReplacement marking;
    SegmentEditor editor(opt, marking, kToday);
    for (std::string s : segments) editor.Edit(s, parser::Separators{});
    return editor.review();
  };
  const auto kept = [](const Review& r, KeptReason reason) { return r.kept[static_cast<std::size_t>(reason)]; };
  const auto person = [](const Review& r, ElementKind kind) { return r.personKept[static_cast<std::size_t>(kind)]; };

  const Review asSpecified = review(kCounted);
  EXPECT_TRUE(asSpecified.counted);
  EXPECT_EQ(kept(asSpecified, KeptReason::ExemptSegment), 6);  // D8 19400521 F 472 D8 20180105
  EXPECT_EQ(kept(asSpecified, KeptReason::Envelope), 2);
  EXPECT_EQ(kept(asSpecified, KeptReason::Code), 3);   // IL 1 MI
  EXPECT_EQ(kept(asSpecified, KeptReason::Short), 2);  // LEE AL
  EXPECT_EQ(kept(asSpecified, KeptReason::DateShape), 1);
  EXPECT_EQ(kept(asSpecified, KeptReason::UnknownElement), 0);
  EXPECT_EQ(person(asSpecified, ElementKind::BirthDate), 1);
  EXPECT_EQ(person(asSpecified, ElementKind::PersonDate), 1);
  EXPECT_EQ(person(asSpecified, ElementKind::PersonName), 2);
  EXPECT_EQ(person(asSpecified, ElementKind::Street), 1);
  EXPECT_EQ(KeptNote(asSpecified), "kept as specified: 2 person names, 1 address line, 1 personal date, 1 birth date");

  const Review safeHarbor = review(kSafeHarbor);
  EXPECT_FALSE(safeHarbor.PersonKept());
  EXPECT_EQ(KeptNote(safeHarbor), "");
  EXPECT_EQ(safeHarbor.yearsOnly, 2);
}

// BHT03 and TRN02 are one person's request or trace number in an eligibility, claim status or
// review request and in its answer; elsewhere the submitter's batch number and a payment's
// trace. A group of a guide the maps hold no map for (the 5010 requests) reads every
// version's definitions, so that its codes stay.
TEST(SafeHarbor, TheTransactionSetDecidesWhoseNumberBht03Is) {
  const struct {
    std::string group;  // GS01 and GS08
    std::string set;
    std::string bht;  // BHT03 was ABCD1234
    std::string trn;  // TRN02 was 12345
  } cases[] = {
      {"HS*005010X279A1", "270", "BHT*0022*13*QQQQ7777*20180315*1405", "TRN*1*77777*1512345678"},
      {"HR*005010X212", "276", "BHT*0010*13*QQQQ7777*20180315*1405", "TRN*1*77777*1512345678"},
      {"HI*005010X217", "278", "BHT*0078*13*QQQQ7777*20180315*1405", "TRN*1*77777*1512345678"},
      {"HC*005010X222A1", "837", "BHT*0019*00*ABCD1234*20180315*1405", "TRN*1*12345*1512345678"},
      {"HP*005010X221A1", "835", "BHT*0019*00*ABCD1234*20180315*1405", "TRN*1*12345*1512345678"},
  };
  for (const auto& c : cases) {
    MarkingReplacement marking;
    SegmentEditor editor(kSafeHarbor, marking, kToday);
    const std::size_t star = c.group.find('*');
    for (std::string header : {"GS*" + c.group.substr(0, star) + "*A*B*20180315*1405*1*X*" + c.group.substr(star + 1),
                               "ST*" + c.set + "*0001"}) {
      editor.Edit(header, parser::Separators{});
    }
    std::string bht = c.bht.substr(0, 12) + "ABCD1234" + c.bht.substr(20);
    editor.Edit(bht, parser::Separators{});
    EXPECT_EQ(bht, c.bht) << c.set;
    std::string trn = "TRN*1*12345*1512345678";
    editor.Edit(trn, parser::Separators{});
    EXPECT_EQ(trn, c.trn) << c.set;
  }
}

// Segments edited in turn by one editor under the profile, each against what it becomes.
void ExpectEditedInTurn(const std::vector<std::pair<std::string, std::string>>& segments) {
  MarkingReplacement marking;
  SegmentEditor editor(kSafeHarbor, marking, kToday);
  for (auto [segment, expected] : segments) {
    editor.Edit(segment, parser::Separators{});
    EXPECT_EQ(segment, expected);
  }
}

// Each group reads the definitions of its own version, however the groups before it read the
// same segments: AMT01 EAF is a code of 5010's list and not of 4010's, AAE the reverse.
TEST(SafeHarbor, EachGroupReadsItsOwnVersionsDefinitions) {
  const std::string gs5010 = "GS*HC*A*B*20180315*1405*1*X*005010X222A1";
  const std::string gs4010 = "GS*HC*A*B*20180315*1405*1*X*004010X098A1";
  ExpectEditedInTurn({{gs5010, gs5010},
                      {"AMT*EAF*5", "AMT*EAF*5"},
                      {"AMT*AAE*5", "AMT*QQQ*5"},
                      {gs4010, gs4010},
                      {"AMT*EAF*5", "AMT*QQQ*5"},
                      {"AMT*AAE*5", "AMT*AAE*5"},
                      {gs5010, gs5010},
                      {"AMT*EAF*5", "AMT*EAF*5"}});
}

// What one place makes of a value is never taken for another's, in either order: EAF is one
// of AMT01's codes and none of DTP01's.
TEST(SafeHarbor, EachPlaceJudgesItsOwnValues) {
  const std::string gs5010 = "GS*HC*A*B*20180315*1405*1*X*005010X222A1";
  ExpectEditedInTurn({{gs5010, gs5010},
                      {"DTP*EAF*D8*20180101", "DTP*QQQ*D8*20180101"},
                      {"AMT*EAF*5", "AMT*EAF*5"},
                      {"DTP*EAF*D8*20180101", "DTP*QQQ*D8*20180101"}});
}

// An organisation's address and references stay with its name, so that a test copy still
// routes: those of the loop of the NM1 or N1 that names it, up to a segment of another loop.
// A person's, an employer's as the insured, and a social security number under anyone go.
TEST(SafeHarbor, AnOrganisationsLoopKeepsItsAddressAndReferences) {
  ExpectEditedInTurn({
      {"NM1*85*2*CLINIC*****XX*1234567893", "NM1*85*2*CLINIC*****XX*1234567893"},
      {"N3*100 CLINIC DRIVE*SUITE 2", "N3*100 CLINIC DRIVE*SUITE 2"},
      {"N4*SPRINGFIELD*IL*62701", "N4*SPRINGFIELD*IL*62777"},
      {"REF*EI*371234567", "REF*EI*371234567"},
      {"REF*SY*123456789", "REF*SY*777777777"},
      {"PER*IC*JO*TE*5551234", "PER*IC*QQ*TE*7777777"},
      {"REF*G2*AB1234", "REF*G2*AB1234"},
      {"NM1*IL*1*LEE*AL****MI*123456789", "NM1*IL*1*QQQ*QQ****MI*777777777"},
      {"N3*12 ELM", "N3*77 QQQ"},
      {"N4*RYE*NY*10580", "N4*QQQ*NY*10577"},
      {"REF*G2*AB1234", "REF*G2*QQ7777"},
      {"NM1*IL*2*ABC*****MI*XY9", "NM1*IL*2*QQQ*****MI*QQ7"},
      {"N3*77 FOUNDRY ROAD", "N3*77 QQQQQQQ QQQQ"},
      {"NM1*PR*2*ACME*****PI*87726", "NM1*PR*2*ACME*****PI*87726"},
      {"REF*G1*AUTH1234", "REF*G1*QQQQ7777"},  // a prior authorisation, the patient's
      {"REF*F8*CLAIM123", "REF*F8*QQQQQ777"},  // the other payer's claim number
      {"NM1*TT*2*CROSSOVER*****PI*87726", "NM1*TT*2*CROSSOVER*****PI*87726"},
      {"REF*EA*MRN12345", "REF*EA*QQQ77777"},  // a medical record's number
      {"REF*1W*MEMBER12", "REF*1W*QQQQQQ77"},
      {"DMG*D8*19400521*F", "DMG*D8*19400101*F"},
      {"REF*G2*AB1234", "REF*G2*QQ7777"},
      {"N1*PE*CLINIC*XX*1234567893", "N1*PE*CLINIC*XX*1234567893"},
      {"N3*PO BOX 4400", "N3*PO BOX 4400"},
      {"NM1*PW*2", "NM1*PW*2"},  // an ambulance's pick-up, often the patient's home
      {"N3*12 ELM", "N3*77 QQQ"},
      {"NM1*77*2*HOME CARE", "NM1*77*2*HOME CARE"},
      {"N3*12 ELM", "N3*77 QQQ"},
      {"N1*QC*JO WU", "N1*QQ*QQ QQ"},
      {"N3*1 A ST", "N3*7 Q QQ"},
  });
}

// A claim acknowledgement traces the batches of the clearing house, the receiver and the
// provider (HL03 20, 21, 19); the patient's level traces a claim, and a status answer a person.
TEST(SafeHarbor, AClaimAcknowledgementKeepsItsBatchesTraces) {
  for (const bool byGroup : {true, false}) {
    const std::string group = byGroup ? "005010X214" : "005010X212";
    const std::string set = byGroup ? "ST*277*0001" : "ST*277*0001*005010X214";
    ExpectEditedInTurn({
        {"GS*HN*A*B*20180315*1405*1*X*" + group, "GS*HN*A*B*20180315*1405*1*X*" + group},
        {set, set},
        {"HL*1**20*1", "HL*1**20*1"},
        {"NM1*AY*2*CLEARING HOUSE*****46*X", "NM1*AY*2*CLEARING HOUSE*****46*X"},
        {"TRN*1*CHTRACE0602", "TRN*1*CHTRACE0602"},
        {"HL*3*2*19*1", "HL*3*2*19*1"},
        {"TRN*1*0", "TRN*1*0"},
        {"HL*4*3*PT", "HL*4*3*PT"},
        {"TRN*2*WCACCT2212", "TRN*2*QQQQQQ7777"},
    });
  }
  ExpectEditedInTurn({
      {"GS*HN*A*B*20180315*1405*1*X*005010X212", "GS*HN*A*B*20180315*1405*1*X*005010X212"},
      {"ST*277*0001", "ST*277*0001"},
      {"HL*1**20*1", "HL*1**20*1"},
      {"TRN*1*CHTRACE0602", "TRN*1*QQQQQQQ7777"},
  });
}

// The counts come from the decisions the copy follows: an organisation's value and a code
// that stayed are counted as such, a date moved by a person's days as moved, and an element
// the table does not know as replaced.
TEST(SafeHarbor, CountsFollowTheDecisions) {
  const std::vector<std::string> segments = {"NM1*PR*2*ACME HEALTH*****PI*87726", "DTP*472*D8*20180105",
                                             "CLM*A1*100.50***11:B:1", "ZZZ*ABCD*EFGH", "DMG*D8*19400521*F"};
  const Key key(std::array<unsigned char, kKeyBytes>{7});
  const auto review = [&](const Options& opt) {
    MarkingReplacement marking;
    SegmentEditor editor(opt, marking, kToday);
    for (std::string s : segments) editor.Edit(s, parser::Separators{});
    return editor.review();
  };
  const auto kept = [](const Review& r, KeptReason reason) { return r.kept[static_cast<std::size_t>(reason)]; };

  const Review profile = review(kSafeHarbor);
  EXPECT_EQ(kept(profile, KeptReason::Organisation), 2);  // ACME HEALTH, 87726
  EXPECT_EQ(kept(profile, KeptReason::Code), 11);         // PR 2 PI, 472 D8, 100.50 11 B 1, D8 F
  EXPECT_EQ(kept(profile, KeptReason::ExemptSegment), 0);
  EXPECT_EQ(kept(profile, KeptReason::UnknownElement), 0);
  EXPECT_EQ(profile.unknownReplaced, 2);
  EXPECT_EQ(profile.yearsOnly, 2);
  EXPECT_FALSE(profile.PersonKept());

  // Dates moved under the default rules stay no longer as they were: they are not counted as kept.
  const Review shifted = review({.CountKept = true, .key = &key, .ShiftDates = true});
  EXPECT_EQ(shifted.datesMoved, 2);
  EXPECT_EQ(shifted.personKept[static_cast<std::size_t>(ElementKind::PersonDate)], 0);
  EXPECT_EQ(shifted.personKept[static_cast<std::size_t>(ElementKind::BirthDate)], 0);
  EXPECT_EQ(KeptNote(shifted), "kept as specified: 1 identifier");  // A1, short
  EXPECT_EQ(review(kCounted).datesMoved, 0);
}

struct Copy {
  PassResult result;
  std::string out;
};

Copy Pass(const std::string& input, const Options& opt) {
  MemorySource source(input, 333);
  StringSink sink;
  Copy run{deidentify(source, sink, opt, nullptr), {}};
  run.out = sink.str();
  return run;
}

// Counting under the default rules takes every segment through the editor, which must draw
// and write exactly what the fast walk does.
TEST(SafeHarbor, CountingLeavesTheDefaultCopyAsItIs) {
  FixedClock clock;
  platform::ScopedClock held(clock);
  const std::string input = claimgen::GenerateString({.bytes = 200000, .lineBreak = "\r\n"});
  for (Options opt : {Options{true, true}, Options{true, false}, Options{false, true}, Options{false, false}}) {
    SCOPED_TRACE(testing::Message() << "DeText " << opt.DeText << ", DeNum " << opt.DeNum);
    const Copy fast = Pass(input, opt);
    opt.CountKept = true;
    const Copy counted = Pass(input, opt);
    ASSERT_TRUE(counted.result.err.ok()) << counted.result.err.message();
    EXPECT_EQ(counted.result.count, fast.result.count);
    EXPECT_TRUE(counted.out == fast.out);
    EXPECT_FALSE(fast.result.review.counted);
    EXPECT_TRUE(counted.result.review.counted);
    EXPECT_TRUE(counted.result.review.PersonKept());
  }
}

// The segments of an interchange as the scanner hands them out, less empty ones, which the
// copy skips.
std::vector<std::string> Segments(const std::string& x12, parser::Separators& seps) {
  MemorySource source(x12);
  parser::X12 it(source);
  std::vector<std::string> segments;
  while (it.Scan()) {
    if (!it.Raw().empty()) segments.emplace_back(it.Raw());
    seps = it.Separators();
  }
  return segments;
}

// The chance that fresh draws give v back as it stands: 1/26 for each letter, 1/10 for each digit.
double ChanceOfItself(std::string_view v) {
  double chance = 1;
  for (const char c : v) {
    if (testkit::ClassOf(c) != 0) chance /= c >= '0' && c <= '9' ? 10 : 26;
  }
  return chance;
}

std::size_t LettersAndDigits(std::string_view v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](char c) { return testkit::ClassOf(c) != 0; }));
}

// What the profile promises of a copy, value by value against its input: no value that may
// tell who a person is left as it was (4 letters and digits or more, where chance cannot
// explain it), but for an organisation's address and references in the loop of the NM1 or N1
// that names it; every date about a person a valid one of the same year (or 1928 for birth
// dates before 1929-03-15), valid NPIs, and the same segments. Returns the faults found.
std::vector<std::string> ProfileFaults(const std::string& input, const std::string& copy) {
  std::vector<std::string> faults;
  // Stand-ins are drawn anew for every copy, so a short value that occurs often in a file meets
  // itself now and then: such values are faults only when more of them stay than chance explains
  // (expected far below one in a file; a kind left as it is leaves hundreds).
  std::vector<std::string> unchanged;
  parser::Separators seps;
  const std::vector<std::string> in = Segments(input, seps);
  const std::vector<std::string> out = Segments(copy, seps);
  if (in.size() != out.size()) return {"segment counts differ"};
  bool organisation = false;  // whether the last NM1 or N1 named an organisation, and its loop goes on
  for (std::size_t s = 1; s < in.size(); ++s) {
    if (in[s].size() != out[s].size()) faults.push_back("length of " + in[s]);
    const std::vector<std::string_view> inElements = testkit::SplitAt(in[s], seps.element);
    const std::vector<std::string_view> outElements = testkit::SplitAt(out[s], seps.element);
    if (inElements.size() != outElements.size() || inElements[0] != outElements[0]) {
      faults.push_back("structure of " + in[s]);
      continue;
    }
    const std::string_view id = inElements[0];
    if (const std::size_t name = PartyNameElement(id); name != 0) {
      const ElementRow* party = RowFor(RowsOf(id), inElements, name, 0);
      organisation =
          party != nullptr && party->kind == ElementKind::OrgName && QualifierIn(inElements[1], kOrganisationParties);
    } else if (id != "N2" && id != "N3" && id != "N4" && id != "REF" && id != "PER" && id != "PRV") {
      organisation = false;
    }
    const bool own = id == "N3" || id == "N4" || (id == "REF" && QualifierIn(inElements[1], kOrganisationReferences));
    if (organisation && own) continue;
    for (std::size_t e = 1; e < inElements.size(); ++e) {
      const ElementRow* row = RowFor(RowsOf(inElements[0]), inElements, e, 0);
      if (row == nullptr) continue;
      const std::string_view before = inElements[e];
      const std::string_view after = outElements[e];
      const std::string where = in[s] + " element " + std::to_string(e);
      switch (row->kind) {
        using enum ElementKind;
        case Postal:
          // A US ZIP code keeps its three-digit area, or 000 for a small one.
          if (inElements.size() > 4 && !inElements[4].empty() && inElements[4] != "US") break;
          if (before.size() == 5 && LettersAndDigits(before) == 5 && after.substr(0, 3) != before.substr(0, 3) &&
              after.substr(0, 3) != "000") {
            faults.push_back("area: " + where);
          }
          break;
        case Npi:
          // An organisation's NPI stays.
          if (const std::size_t name = PartyNameElement(inElements[0]);
              name != 0 && RowFor(RowsOf(inElements[0]), inElements, name, 0)->kind == OrgName) {
            break;
          }
          [[fallthrough]];
        case PersonName:
        case Street:
        case City:
        case Identifier:
        case Phone:
        case Fax:
        case Email:
          if (LettersAndDigits(before) >= 4 && before == after) {
            (ChanceOfItself(before) < 1e-8 ? faults : unchanged).push_back("kept: " + where);
          }
          if (row->kind == Npi && before.size() == 10 &&
              before.find_first_not_of("0123456789") == std::string_view::npos && !NpiValid(after)) {
            faults.push_back("not an NPI: " + where);
          }
          break;
        case PersonDate:
        case BirthDate: {
          const std::string_view format = row->format != 0 ? inElements[row->format] : "";
          const std::optional<DateForm> form = FormOf(format, before.size());
          const std::optional<DateValue> was = form ? ReadDate(before, *form, 2018) : std::nullopt;
          if (!was) break;
          const std::optional<DateValue> is = ReadDate(after, *form, 2018);
          if (!is) {
            faults.push_back("invalid date: " + where + " " + std::string(after));
            break;
          }
          const int year = row->kind == BirthDate && was->start < DateTime{1929, 3, 15} ? 1928 : was->start.year;
          if (is->start != DateTime{year, 1, 1} || is->end < is->start) faults.push_back("date: " + where);
          if (row->kind == BirthDate && is->start.year < 1928) faults.push_back("over 90: " + where);
          break;
        }
        default:
          break;
      }
    }
  }
  if (unchanged.size() > 3) faults.insert(faults.end(), unchanged.begin(), unchanged.end());
  return faults;
}

TEST(SafeHarbor, GeneratedClaimsKeepNoOneIdentifiable) {
  FixedClock clock;
  platform::ScopedClock held(clock);
  const std::string input = claimgen::GenerateString({.bytes = 100000, .lineBreak = "\n"});
  const Copy run = Pass(input, kSafeHarbor);
  ASSERT_TRUE(run.result.err.ok()) << run.result.err.message();
  ASSERT_EQ(run.out.size(), input.size());  // the twin of its input, as by default
  EXPECT_EQ(ProfileFaults(input, run.out), std::vector<std::string>());
  EXPECT_FALSE(run.result.review.PersonKept()) << KeptNote(run.result.review);
  EXPECT_GT(run.result.review.yearsOnly, 0);
}

TEST(SafeHarbor, EveryCorpusFileKeepsNoOneIdentifiable) {
  if (!std::filesystem::is_directory(EDI_CORPUS_DIR)) GTEST_SKIP() << "the shared corpus is not at " << EDI_CORPUS_DIR;
  FixedClock clock;
  platform::ScopedClock held(clock);
  int copied = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EDI_CORPUS_DIR)) {
    if (entry.path().extension() != ".x12") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string input = testkit::ReadFile(entry.path());
    const Copy run = Pass(input, kSafeHarbor);
    const testkit::Frame frame = testkit::FrameOf(input);
    EXPECT_TRUE(run.result.err.Is(frame.err)) << run.result.err.message();
    ASSERT_EQ(run.out.size(), frame.bytes.size());
    if (!run.result.err.ok()) continue;
    ++copied;
    EXPECT_EQ(testkit::FrameOf(run.out).ids, frame.ids);
    EXPECT_EQ(ProfileFaults(input, run.out), std::vector<std::string>());
    EXPECT_FALSE(run.result.review.PersonKept()) << KeptNote(run.result.review);
  }
  EXPECT_GE(copied, 45);
}

}  // namespace
}  // namespace edi::deidentify
