#pragma once

#include <cstdint>
#include <string_view>

#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/input_end.h"
#include "edi/platform/io.h"

namespace edi::deidentify {

// Segment IDs whose values are always copied unchanged: the envelopes and a few more.
// donttouch("DMG") is true, so DMG*D8*19800517*M~ is copied as it stands; donttouch("NM1") is false.
bool donttouch(std::string_view segmentId);

struct PassResult {
  std::int64_t count = 0;  // segments written in full; 0 after a cancel
  Error err;               // ErrCancel, the sink's first error or the scanner's error
  Review review{};         // what stayed, when the run looked at every element
  InputEnd end{};          // how the input ends; told only without an error
};

// Streams one interchange from r to w, replacing the letters and digits of ordinary
// values. The output is flushed on every way out. Under the default Options, the segments
// NM1*IL*1*WHITAKER*THEODORE****MI*123456789~ and N3*12 ELM STREET~ come out as, say,
// NM1*IL*1*UPSAMUSU*ZCZDGHEK****MI*032162774~ and N3*76 AMU UZCZDG~: every letter and digit of
// a value longer than 3 bytes drawn afresh, spaces and separators where they stood.
[[nodiscard]] PassResult deidentify(platform::ByteSource& r, platform::ByteSink& w, const Options& opt,
                                    CancelChannel* stopper);

}  // namespace edi::deidentify
