#include "edi/pkg/deidentify/pass.h"

#include <array>
#include <memory>

#include "edi/pkg/deidentify/value_rule.h"
#include "edi/pkg/parser/x12.h"
#include "edi/pkg/platform/buffered_writer.h"
#include "edi/pkg/platform/clock.h"
#include "edi/pkg/platform/generator.h"

namespace edi::deidentify {
namespace {

constexpr std::int64_t kReseedEvery = 5;
constexpr std::int64_t kCancelCheckEvery = 100;

constexpr std::array<std::string_view, 13> kDontTouch = {
    "ISA", "GS", "ST", "SE", "GE", "IEA", "DTM", "DTP", "DMG", "HL", "LX", "BHT", "HI"};

void Reseed() {
  platform::Generator::Process().Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));
}

// Writes one segment; true when every byte reached the writer without an error.
bool WriteSegment(platform::BufferedWriter& out, const parser::Segment& segm, char sep1, char sep2,
                  char sep3, const Options& opt) {
  const auto& elems = segm.Elems;
  const bool exempt = donttouch(elems.front().Text);
  out.Put(elems.front().Text);
  for (std::size_t i = 1; i < elems.size(); ++i) {
    const parser::Element& e = elems[i];
    out.PutByte(e.SubIndex <= 0 ? sep2 : sep3);
    if (exempt) {
      out.Put(e.Text);
    } else {
      out.Put(mangleData(e.Text, opt));
    }
  }
  out.PutByte(sep1);
  return out.error().ok();
}

}  // namespace

bool donttouch(std::string_view segmentId) {
  for (std::string_view id : kDontTouch) {
    if (id == segmentId) return true;
  }
  return false;
}

PassResult deidentify(platform::ByteSource& r, platform::ByteSink& w, const Options& opt,
                      CancelChannel* stopper) {
  auto* out = dynamic_cast<platform::BufferedWriter*>(&w);
  std::unique_ptr<platform::BufferedWriter> own;
  if (out == nullptr || out->Size() < platform::BufferedWriter::kDefaultSize) {
    own = std::make_unique<platform::BufferedWriter>(w);
    out = own.get();
  }
  // Every way out flushes; an error already in hand outranks the flush's own.
  const auto finish = [out](PassResult result) {
    const Error flushed = out->Flush();
    if (result.err.ok()) result.err = flushed;
    return result;
  };

  parser::X12 it(r);
  std::int64_t count = 0;
  while (it.Scan()) {
    const auto [sep1, sep2, sep3] = it.Separators();
    if (count != 0) {
      out->Put(it.Crlf());
      if (!out->error().ok()) return finish({count, out->error()});
    }
    if (count % kReseedEvery == 0) Reseed();
    if (count % kCancelCheckEvery == 0 && stopper != nullptr && stopper->TryTake()) {
      return finish({0, ErrCancel});
    }
    const parser::Segment& segm = *it.Segment();
    if (segm.Elems.empty() || segm.Elems.front().Text.empty()) continue;
    if (!WriteSegment(*out, segm, sep1, sep2, sep3, opt)) return finish({count, out->error()});
    ++count;
  }
  return finish({count, it.Err()});
}

}  // namespace edi::deidentify
