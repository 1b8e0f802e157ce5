/*
 * Builds file errors from Windows error codes: the system's text is fetched as UTF-16, turned into
 * UTF-8 and trimmed.
 */
#include "system_error.h"

#include <windows.h>

#include "utf16.h"

namespace edi::platform {
namespace {

// The system's own description of code, without its line break.
std::string Describe(DWORD code) {
  wchar_t text[512];
  // No arguments are passed, so placeholders such as %1 must stay as they are. On failure n is 0,
  // which leads to the numbered text below.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   static_cast<DWORD>(std::size(text)), nullptr);
  std::string description = ToUtf8(std::wstring_view(text, n));
  while (!description.empty() &&
         (description.back() == '\n' || description.back() == '\r' || description.back() == ' ')) {
    description.pop_back();
  }
  if (description.empty()) return "system error " + std::to_string(code);
  return description;
}

}  // namespace

Error WindowsError(std::string_view op, std::string_view path, unsigned long code) {
  return Error::OfFile(op, path, Describe(code));
}

}  // namespace edi::platform
