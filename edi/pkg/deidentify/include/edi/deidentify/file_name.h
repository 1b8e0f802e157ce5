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
// dirOut when that is not empty. The process's first name for "in/claims.x12" at 14:07:05 on
// 15 March 2018 is "in/claims2018-03-15-02-07-05_1.x12"; without the date and the time,
// "in/claims_1.x12"; with dirOut "out", "out/claims2018-03-15-02-07-05_1.x12".
std::string mangleFile(const std::string& fileIn, const Options& opt, const std::string& dirOut = {});

// The hidden name a copy is written under until it is whole, in the same folder: fileOut's
// name with a dot before it and ".partial" after it: "out/.claims_3.x12.partial" for "out/claims_3.x12".
std::string PartialName(const std::string& fileOut);

}  // namespace edi::deidentify
