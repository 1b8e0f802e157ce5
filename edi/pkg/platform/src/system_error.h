// Private to this library: include "edi/platform/error.h".
#pragma once

// Windows only: errors that carry the system's own words for a Windows error code.

#include <string>
#include <string_view>

#include "edi/platform/error.h"

namespace edi::platform {

// A file error "OP PATH: DESCRIPTION" whose description is the system's own text for code
// (a GetLastError value), in the user's language; "system error N" when it has none.
Error WindowsError(std::string_view op, std::string_view path, unsigned long code);

}  // namespace edi::platform
