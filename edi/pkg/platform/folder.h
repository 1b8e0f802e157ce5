#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace edi::platform {

// The names of the entries of folder, "." and ".." left out, in the order the system gives
// them; empty, with ec set, when the folder cannot be read. On Windows any length works:
// MinGW's directory_iterator fails past 260 units, and given a \\?\ path it lists the
// current folder instead.
std::vector<std::filesystem::path> NamesIn(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace edi::platform
