/*
 * Builds a synthetic claim interchange from a seed and hands it to a sink in chunks. Generate
 * checks the options first; Interchange then works from the outside in, through header, groups,
 * transactions and claims, and closes groups and transactions with trailers that count what they
 * held. Random values all come from one Random, so the order of draws is part of the output, and
 * an added or moved draw changes what follows it. SegmentWriter adds the separators and keeps the
 * segment and byte counts; Done reads the byte count between claims to decide when to stop.
 */
#include "claimgen/claimgen.h"

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace edi::claimgen {
namespace {

using platform::ByteSink;
using platform::Error;

// A threshold, not an exact chunk size: Segment tests it after appending a whole segment, so a
// chunk may run past it but never ends inside a segment.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kTransactionsPerGroup = 100;
constexpr std::uint32_t kMaxClaimsPerTransaction = 20;
constexpr std::uint32_t kMaxLinesPerClaim = 4;
constexpr std::uint32_t kMaxDiagnoses = 4;
constexpr std::size_t kMaxLineBreakBytes = 4;
// Every byte of a generated value is a letter, a digit or one of these.
constexpr std::string_view kValuePunctuation = " .-";
// ISA11; the first of these that is not one of the chosen separators.
constexpr std::string_view kRepetitionSeparators = "^|!{";

// Entries in these tables may hold only letters, digits and kValuePunctuation, because values are
// written unescaped and Check keeps separators out of just those bytes. Adding, removing or
// reordering entries changes the output of existing seeds, since Pick indexes by the draw modulo
// the table length.
constexpr std::string_view kLastNames[] = {
    "SMITH",  "JOHNSON",   "WILLIAMS", "BROWN",    "JONES",  "GARCIA", "MILLER",   "DAVIS",      "MARTINEZ",
    "LOPEZ",  "GONZALEZ",  "WILSON",   "ANDERSON", "THOMAS", "TAYLOR", "MOORE",    "JACKSON",    "LEE",
    "NGUYEN", "HERNANDEZ", "WHITE",    "HARRIS",   "CLARK",  "LEWIS",  "ROBINSON", "WALKER",     "YOUNG",
    "KING",   "WRIGHT",    "SCOTT",    "HILL",     "GREEN",  "ADAMS",  "BAKER",    "NELSON-CRUZ"};
constexpr std::string_view kFirstNames[] = {
    "JAMES", "MARY",    "ROBERT", "PATRICIA", "JOHN",  "JENNIFER", "MICHAEL", "LINDA",
    "DAVID", "BARBARA", "ANA",    "LUIS",     "KIM",   "TED",      "JO",      "ELIZABETH",
    "SARAH", "DANIEL",  "SOFIA",  "MATTHEW",  "EMILY", "ANTHONY",  "GRACE",   "ETHAN",
    "MIA",   "NOAH",    "OLIVIA", "LIAM",     "AVA",   "LUCAS",    "CHLOE",   "BENJAMIN"};
constexpr std::string_view kStreets[] = {"MAIN",   "OAK",  "PINE", "MAPLE",  "CEDAR",  "ELM",
                                         "SEAWAY", "LAKE", "HILL", "PARK",   "RIVER",  "WASHINGTON",
                                         "2ND",    "5TH",  "MILL", "CHURCH", "SUNSET", "HIGHLAND"};
constexpr std::string_view kStreetKinds[] = {"ST", "AVE", "RD", "BLVD", "DR", "LN", "CT", "WAY"};
struct City {
  std::string_view name, state, zip;
};
constexpr City kCities[] = {{"MIAMI", "FL", "331"},   {"SPRINGFIELD", "IL", "627"}, {"COLUMBUS", "OH", "432"},
                            {"AUSTIN", "TX", "787"},  {"PORTLAND", "OR", "972"},    {"DENVER", "CO", "802"},
                            {"BOSTON", "MA", "021"},  {"PHOENIX", "AZ", "850"},     {"ATLANTA", "GA", "303"},
                            {"SEATTLE", "WA", "981"}, {"SAINT LOUIS", "MO", "631"}, {"NEW YORK", "NY", "100"}};
constexpr std::string_view kPractices[] = {
    "PREMIER BILLING SERVICE", "SUNRISE MEDICAL GROUP", "VALLEY HEALTH CLINIC",   "LAKESIDE FAMILY PRACTICE",
    "NORTHSIDE PEDIATRICS",    "RIVERVIEW ORTHOPEDICS", "CITY INTERNAL MEDICINE", "HARBOR CARDIOLOGY ASSOC"};
constexpr std::string_view kPayers[] = {"KEY INSURANCE COMPANY",  "ALLIANCE HEALTH AND LIFE INSURANCE",
                                        "BLUE RIVER HEALTH PLAN", "STATE MEDICAID",
                                        "UNITED MUTUAL BENEFIT",  "PACIFIC CARE HMO"};
constexpr std::string_view kTaxonomies[] = {"207Q00000X", "208D00000X", "207R00000X",
                                            "208000000X", "207X00000X", "363LF0000X"};
constexpr std::string_view kProcedures[] = {"99213", "99214", "99203", "36415", "85025",
                                            "80053", "93000", "71046", "97110", "90471"};
constexpr std::string_view kModifiers[] = {"25", "59", "LT", "RT"};
constexpr std::string_view kDiagnoses[] = {"J449", "E119", "I10",  "M545",  "Z0000",   "R51", "J069",  "K219",
                                           "E785", "F419", "N390", "M1990", "S0990XA", "Z23", "R0789", "G4733"};
constexpr std::string_view kPlaces[] = {"11", "22", "21", "02"};

// n in decimal with leading zeros up to width digits.
std::string Padded(std::uint64_t n, std::size_t width) {
  std::string s = std::to_string(n);
  // A number already wider than width comes back whole: Padded(7, 4) is "0007", but Padded(12345,
  // 4) is "12345".
  return s.size() < width ? std::string(width - s.size(), '0') + s : s;
}

// splitmix64: plain integer arithmetic, so a seed gives the same interchange everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // From lo to hi, both included.
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) {
    // Between(1, 12) is 1 plus a remainder of 0 to 11. lo must not exceed hi, and the range must
    // not span all 32-bit values, as hi - lo + 1 would then wrap to a zero divisor.
    return lo + static_cast<std::uint32_t>(Next() % (hi - lo + 1));
  }
  bool OneIn(std::uint32_t n) { return Next() % n == 0; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Next() % N];
  }
  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Next() % 10);
    return s;
  }
  std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + Next() % 26);
    return s;
  }
  // Letters followed by digits, like member and claim numbers.
  std::string Id(int letters, int digits) {
    std::string s = Letters(letters);
    return s + Digits(digits);
  }
  // CCYYMMDD; days stop at 28 so every date is real. Draws are separate statements because
  // the operands of + may be evaluated in any order, and the bytes must not depend on it.
  std::string Date(std::uint32_t fromYear, std::uint32_t toYear) {
    std::string s = std::to_string(Between(fromYear, toYear));
    s += Padded(Between(1, 12), 2);
    return s + Padded(Between(1, 28), 2);
  }

 private:
  std::uint64_t state_;
};

// "125.50", or "125" for whole dollars, as claims carry amounts.
std::string Money(std::uint32_t cents) {
  std::string s = std::to_string(cents / 100);
  // The remainder is padded so that 12505 gives "125.05" and not "125.5".
  if (cents % 100 != 0) {
    s += '.';
    s += Padded(cents % 100, 2);
  }
  return s;
}

std::string PadRight(std::string_view s, std::size_t width) {
  std::string out(s);
  // resize also cuts text longer than width, so the result is width bytes either way.
  out.resize(width, ' ');
  return out;
}

// Joins elements with the separators, ends each segment with the terminator and the line
// break, and passes the bytes on to the sink in chunks. The sink's first error sticks.
class SegmentWriter {
 public:
  // The extra 1024 bytes leave room for the segment that crosses kChunkBytes, as the flush comes
  // only after it is appended.
  SegmentWriter(const Options& opt, ByteSink& sink) : opt_(opt), sink_(sink) { out_.reserve(kChunkBytes + 1024); }

  void Segment(std::span<const std::string_view> elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out_ += opt_.elem;
      out_ += elements[i];
    }
    out_ += opt_.term;
    out_ += opt_.lineBreak;
    ++segments_;
    if (out_.size() >= kChunkBytes) Flush();
  }
  // Lets callers pass braces holding temporary strings: these live until the call ends, and by
  // then their bytes are copied into out_.
  void Segment(std::initializer_list<std::string_view> elements) {
    Segment(std::span(elements.begin(), elements.size()));
  }

  std::string Composite(std::initializer_list<std::string_view> parts) const {
    std::string s;
    for (std::string_view p : parts) {
      // Whether a separator is due is judged by the text so far, so the first part must not be
      // empty.
      if (!s.empty()) s += opt_.comp;
      s += p;
    }
    return s;
  }

  void Flush() {
    // After an error the sink is not called again, but the buffer is still counted and emptied, so
    // memory stays bounded and bytes() keeps growing with what was generated.
    if (error_.ok() && !out_.empty()) error_ = sink_.Write({out_.data(), out_.size()});
    passed_ += out_.size();
    out_.clear();
  }

  std::uint64_t bytes() const { return passed_ + out_.size(); }
  int segments() const { return segments_; }
  const Error& error() const { return error_; }

 private:
  const Options& opt_;
  ByteSink& sink_;
  std::string out_;
  std::uint64_t passed_ = 0;
  int segments_ = 0;
  Error error_;
};

struct Person {
  std::string_view last, first, city, state, sex;
  std::string middle, street, zip, birth;
};

class Interchange {
 public:
  Interchange(const Options& opt, ByteSink& sink) : opt_(opt), rnd_(opt.seed), w_(opt, sink) {}

  Error Write() {
    Header();
    int groups = 0;
    // The loops for groups, transactions and claims all run once before asking Done, so even bytes
    // = 0 yields one whole claim inside complete envelopes.
    do {
      Group(++groups);
    } while (!Done());
    w_.Segment({"IEA", std::to_string(groups), control_});
    // The flush must come before error() is read, or a failure on the last partial chunk would be
    // lost.
    w_.Flush();
    return w_.error();
  }

 private:
  // The size is reached, or the sink failed and more work would be thrown away.
  bool Done() const { return w_.bytes() >= opt_.bytes || !w_.error().ok(); }

  void Header() {
    sender_ = "SUBMIT" + rnd_.Digits(6);
    receiver_ = "PAYER" + rnd_.Digits(5);
    date_ = rnd_.Date(2023, 2025);
    time_ = Padded(rnd_.Between(0, 23), 2);
    time_ += Padded(rnd_.Between(0, 59), 2);
    control_ = Padded(rnd_.Between(1, 999999999), 9);
    char repetition = kRepetitionSeparators[0];
    // Three separators can take at most three of the four candidates, so one is always free: with
    // '^', '|' and '!' taken, the loop reaches '{'.
    for (char c : kRepetitionSeparators) {
      if (c != opt_.elem && c != opt_.comp && c != opt_.term) {
        repetition = c;
        break;
      }
    }
    const std::string blank(10, ' ');
    // Each element must fill its fixed width: the 12-byte sender and 10-byte receiver are padded
    // to 15, and the date loses its century, 20240315 becoming 240315. The component separator is
    // itself the last element, which puts it at a fixed byte.
    w_.Segment({"ISA", "00", blank, "00", blank, "ZZ", PadRight(sender_, 15), "ZZ", PadRight(receiver_, 15),
                std::string_view(date_).substr(2), time_, std::string_view(&repetition, 1), "00501", control_, "0", "P",
                std::string_view(&opt_.comp, 1)});
  }

  void Group(int number) {
    const std::string control = std::to_string(number);
    w_.Segment({"GS", "HC", sender_, receiver_, date_, time_, control, "X", "005010X222A1"});
    int transactions = 0;
    do {
      Transaction(++transactions);
    } while (transactions < kTransactionsPerGroup && !Done());
    w_.Segment({"GE", std::to_string(transactions), control});
  }

  void Transaction(int number) {
    const std::string control = Padded(static_cast<std::uint64_t>(number), 4);
    const int first = w_.segments();
    w_.Segment({"ST", "837", control, "005010X222A1"});
    w_.Segment({"BHT", "0019", "00", rnd_.Digits(6), date_, time_, "CH"});
    w_.Segment({"NM1", "41", "2", rnd_.Pick(kPractices), "", "", "", "", "46", sender_});
    // Braced elements are evaluated left to right, so two draws in one list have a fixed order,
    // unlike the operands of +.
    w_.Segment({"PER", "IC", rnd_.Pick(kFirstNames), "TE", rnd_.Digits(10)});
    w_.Segment({"NM1", "40", "2", rnd_.Pick(kPayers), "", "", "", "", "46", receiver_});
    BillingProvider();
    // Number 1 is the billing provider's HL; Claim raises hl before each use, so the numbers run
    // on without gaps.
    int hl = 1;
    const std::uint32_t claims = rnd_.Between(1, kMaxClaimsPerTransaction);
    // Asking Done between claims keeps the excess over opt.bytes to about one claim, and i == 0
    // keeps a transaction from being empty.
    for (std::uint32_t i = 0; i < claims && (i == 0 || !Done()); ++i) Claim(hl);
    // SE counts the segments from ST through itself, and the 1 stands for SE, not yet written when
    // the argument is evaluated. If 2 segments came before ST and 32 are written now, the count is
    // 32 - 2 + 1 = 31.
    w_.Segment({"SE", std::to_string(w_.segments() - first + 1), control});
  }

  void BillingProvider() {
    w_.Segment({"HL", "1", "", "20", "1"});
    w_.Segment({"PRV", "BI", "PXC", rnd_.Pick(kTaxonomies)});
    w_.Segment({"NM1", "85", "2", rnd_.Pick(kPractices), "", "", "", "", "XX", rnd_.Digits(10)});
    // Only the address is used, but the name, birth date and sex are drawn too and move the random
    // sequence on.
    Address(NewPerson());
    w_.Segment({"REF", "EI", rnd_.Digits(9)});
  }

  Person NewPerson() {
    const City& city = rnd_.Pick(kCities);
    Person p;
    p.last = rnd_.Pick(kLastNames);
    p.first = rnd_.Pick(kFirstNames);
    if (rnd_.OneIn(2)) p.middle = rnd_.Letters(1);
    p.street = std::to_string(rnd_.Between(1, 9999)) + " ";
    if (rnd_.OneIn(4)) p.street += "N ";
    p.street.append(rnd_.Pick(kStreets)).append(" ").append(rnd_.Pick(kStreetKinds));
    p.city = city.name;
    p.state = city.state;
    // Two more digits make a five-digit zip, six a nine-digit one: "331" becomes "33142" or
    // "331420187".
    p.zip = std::string(city.zip) + rnd_.Digits(rnd_.OneIn(2) ? 6 : 2);
    p.birth = rnd_.Date(1930, 2020);
    p.sex = rnd_.OneIn(2) ? "F" : "M";
    return p;
  }

  void Address(const Person& p) {
    w_.Segment({"N3", p.street});
    w_.Segment({"N4", p.city, p.state, p.zip});
  }

  void Demographics(const Person& p) { w_.Segment({"DMG", "D8", p.birth, p.sex}); }

  // A subscriber, maybe a separate patient, and one claim with its service lines.
  void Claim(int& hl) {
    // Kept as text because hl moves on before the patient's HL names this one as its parent. From
    // hl = 1, a claim with a separate patient writes HL 2 under 1 and HL 3 under 2, and the next
    // subscriber gets 4.
    const std::string subscriberHl = std::to_string(++hl);
    const bool patientDiffers = rnd_.OneIn(3);
    const Person subscriber = NewPerson();
    w_.Segment({"HL", subscriberHl, "1", "22", patientDiffers ? "1" : "0"});
    w_.Segment({"SBR", "P", patientDiffers ? "" : "18", rnd_.Id(2, 6), "", "", "", "", "", "CI"});
    w_.Segment({"NM1", "IL", "1", subscriber.last, subscriber.first, subscriber.middle, "", "", "MI", rnd_.Id(3, 9)});
    // Address and demographics go with whoever is the patient, so they appear once per claim, here
    // or in the patient's own level below.
    if (!patientDiffers) {
      Address(subscriber);
      Demographics(subscriber);
    }
    w_.Segment({"NM1", "PR", "2", rnd_.Pick(kPayers), "", "", "", "", "PI", rnd_.Digits(5)});
    if (patientDiffers) {
      Person patient = NewPerson();
      patient.last = subscriber.last;
      w_.Segment({"HL", std::to_string(++hl), subscriberHl, "23", "0"});
      w_.Segment({"PAT", "19"});
      w_.Segment({"NM1", "QC", "1", patient.last, patient.first});
      Address(patient);
      Demographics(patient);
    }
    ClaimBody();
  }

  void ClaimBody() {
    struct Line {
      std::string procedure;
      std::uint32_t cents, units;
      std::string date;
    };
    // The lines are all drawn before any is written, because CLM comes first and carries their
    // total.
    std::vector<Line> lines(rnd_.Between(1, kMaxLinesPerClaim));
    std::uint32_t total = 0;
    for (Line& l : lines) {
      l.procedure = w_.Composite({"HC", rnd_.Pick(kProcedures)});
      if (rnd_.OneIn(4)) l.procedure += opt_.comp + std::string(rnd_.Pick(kModifiers));
      l.units = rnd_.Between(1, 3);
      const std::uint32_t quarters = rnd_.Between(80, 2000);
      // The charge covers the whole line, units included. 503 quarters make 12575 cents, or 12500
      // when cut to whole dollars; with 2 units the first becomes 25150, written "251.50". A line
      // is at most 2000 * 25 * 3 = 150000 cents, so the total of four fits easily.
      l.cents = (rnd_.OneIn(3) ? quarters / 4 * 100 : quarters * 25) * l.units;
      l.date = rnd_.Date(2023, 2025);
      total += l.cents;
    }
    w_.Segment(
        {"CLM", rnd_.Id(2, 8), Money(total), "", "", w_.Composite({rnd_.Pick(kPlaces), "B", "1"}), "Y", "A", "Y", "Y"});
    if (rnd_.OneIn(2)) w_.Segment({"REF", "D9", rnd_.Digits(17)});

    std::vector<std::string> codes;
    const std::uint32_t diagnoses = rnd_.Between(1, kMaxDiagnoses);
    for (std::uint32_t i = 0; i < diagnoses; ++i) {
      codes.push_back(w_.Composite({i == 0 ? "ABK" : "ABF", rnd_.Pick(kDiagnoses)}));
    }
    // hi holds views into the strings of codes, so codes must be complete first: a later push_back
    // could move the strings and leave the views dangling.
    std::vector<std::string_view> hi = {"HI"};
    hi.insert(hi.end(), codes.begin(), codes.end());
    w_.Segment(hi);

    for (std::size_t i = 0; i < lines.size(); ++i) {
      w_.Segment({"LX", std::to_string(i + 1)});
      w_.Segment({"SV1", lines[i].procedure, Money(lines[i].cents), "UN", std::to_string(lines[i].units), "", "", "1"});
      w_.Segment({"DTP", "472", "D8", lines[i].date});
    }
  }

  const Options& opt_;
  Random rnd_;
  SegmentWriter w_;
  // Drawn once in Header and then reused, so that IEA repeats the control number of ISA, and GS
  // and BHT repeat its date and time.
  std::string sender_, receiver_, date_, time_, control_;
};

// Values are written without escaping, so a separator that could occur in one, or that equals
// another separator, would make the output impossible to split again. The first problem found is
// the one reported.
Error Check(const Options& opt) {
  const char seps[] = {opt.elem, opt.comp, opt.term};
  if (opt.elem == opt.comp || opt.elem == opt.term || opt.comp == opt.term) {
    return Error::Make("claimgen: the three separators must be different bytes");
  }
  for (char c : seps) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || kValuePunctuation.find(c) != std::string_view::npos) {
      return Error::Make("claimgen: a separator cannot be a letter, a digit, a space, '.' or '-'");
    }
    if (opt.lineBreak.find(c) != std::string::npos) {
      return Error::Make("claimgen: the line break cannot hold a separator");
    }
  }
  if (opt.lineBreak.size() > kMaxLineBreakBytes) {
    return Error::Make("claimgen: the line break is longer than 4 bytes");
  }
  return {};
}

class AppendSink final : public ByteSink {
 public:
  explicit AppendSink(std::string& out) : out_(out) {}
  Error Write(std::span<const char> data) override {
    out_.append(data.data(), data.size());
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace

Error Generate(const Options& opt, ByteSink& sink) {
  // Checking before anything is built means a rejected call writes nothing to the sink.
  if (Error err = Check(opt); !err.ok()) return err;
  return Interchange(opt, sink).Write();
}

std::string GenerateString(const Options& opt) {
  std::string out;
  // The 4096 bytes leave room for the claim that crosses opt.bytes and for the trailers after it.
  out.reserve(opt.bytes + 4096);
  AppendSink sink(out);
  if (!Generate(opt, sink).ok()) return {};
  return out;
}

}  // namespace edi::claimgen
