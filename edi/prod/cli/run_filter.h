#pragma once

#include "edi/deidentify/deidentify.h"

namespace edi::cli {

// The pass from standard input to standard output; an error goes to standard error as
// "-: message". Returns the exit status.
int RunFilter(const deidentify::Options& opt);

}  // namespace edi::cli
