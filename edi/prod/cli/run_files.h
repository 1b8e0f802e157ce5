#pragma once

#include "arguments.h"

namespace edi::cli {

// De-identifies the files the settings name with Write, reports each on standard output in
// the order of the inputs and each error on standard error. Returns the exit status.
int RunFiles(const Settings& settings);

}  // namespace edi::cli
