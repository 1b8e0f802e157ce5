#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "edi/deidentify/deidentify.h"

namespace edi::deidentify {

// The running number of output names built since the process started.
extern std::atomic<std::int64_t> fileCount;

// The output path for fileIn: its name, the date and time parts the options ask for, an
// underscore and the next running number, then its extension, in fileIn's folder or in
// dirOut when that is not empty.
std::string mangleFile(const std::string& fileIn, const Options& opt, const std::string& dirOut = {});

// The hidden name a copy is written under until it is whole, in the same folder: fileOut's
// name with a dot before it and ".partial" after it.
std::string PartialName(const std::string& fileOut);

}  // namespace edi::deidentify
