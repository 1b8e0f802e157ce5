#pragma once

#include <cstdint>
#include <string_view>

#include "edi/deidentify/deidentify.h"
#include "edi/deidentify/input_end.h"
#include "edi/platform/io.h"

namespace edi::deidentify {

// Segment IDs whose values are always copied unchanged: the envelopes and a few more.
bool donttouch(std::string_view segmentId);

struct PassResult {
  std::int64_t count = 0;  // segments written in full; 0 after a cancel
  Error err;               // ErrCancel, the sink's first error or the scanner's error
  Review review{};         // what stayed, when the run looked at every element
  InputEnd end{};          // how the input ends; told only without an error
};

// Streams one interchange from r to w, replacing the letters and digits of ordinary
// values. The output is flushed on every way out.
PassResult deidentify(platform::ByteSource& r, platform::ByteSink& w, const Options& opt, CancelChannel* stopper);

}  // namespace edi::deidentify
