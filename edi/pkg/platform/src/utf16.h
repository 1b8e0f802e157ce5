// Private to this library: include "edi/platform/utf8_path.h".
#pragma once

// Windows only: the program's UTF-8 text in the UTF-16 form the system's wide calls take.

#include <string>
#include <string_view>

namespace edi::platform {

// Converts utf8 into wide; false, with wide left empty, when utf8 is not valid UTF-8.
bool ToUtf16(std::string_view utf8, std::wstring& wide);

// The UTF-8 form of wide; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view wide);

}  // namespace edi::platform
