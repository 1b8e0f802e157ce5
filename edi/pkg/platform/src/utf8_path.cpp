/*
 * Gives a path as UTF-8 fit to show, even when a Windows name holds an unpaired surrogate.
 */
#include "edi/platform/utf8_path.h"

#ifdef _WIN32
#include "utf16.h"
#endif

namespace edi::platform {

std::string ShownUtf8OfPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return ToUtf8(path.native());
#else
  return Utf8OfPath(path);
#endif
}

}  // namespace edi::platform
