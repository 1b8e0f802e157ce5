#pragma once

#include <string>

#include "edi/deidentify/deidentify.h"
#include "edi/platform/error.h"

namespace edi::cli {

// A written file's line, as the window lists it: the copy's path (Quoted), a tab, the
// segment count.
std::string TextLine(const deidentify::WriteResult& result);

// A file's error line, as GNU programs write one: "x12-deidentify: PATH: DESCRIPTION", path
// and description each Quoted. A message about path itself ("open PATH: ...") gives its
// description alone, so that the path is not said twice; any other keeps its whole text.
std::string ErrorLine(const std::string& path, const platform::Error& err);

// A file's JSON object, on one line: input, output (null when no copy was made), segments
// and error (null on success); for an error found at a place in the input, where: the offset
// of its byte (byte) and the number of its segment (segment); for a copied input cut short of
// its last IEA, complete (false) and note, which says how; after a run that counted what
// stayed, the count by reason (kept), the values that may tell who a person is by kind
// (person_kept, only kinds that stayed), the dates cut to their year (years_only), the dates
// moved by a person's days (dates_moved) and the values of unknown elements the profile
// replaced whole (unknown_replaced); after a run under a key, pseudonymised: true, since
// whoever holds the key can reverse the copy by trying values. A path that is not valid UTF-8
// comes with each invalid byte replaced by U+FFFD and, beside it as input_hex or output_hex,
// its exact bytes in hex; an error text gets the replacement alone.
std::string JsonLine(const std::string& input, const deidentify::WriteResult& result, bool pseudonymised);

}  // namespace edi::cli
