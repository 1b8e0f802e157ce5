/*
 * Makes each error a newly allocated shared string, whose address, not its text, is what Is
 * compares.
 */
#include "edi/pkg/platform/error.h"

#include <cstring>

namespace edi::platform {

Error Error::Make(std::string message) {
  return Error(std::make_shared<const std::string>(std::move(message)));
}

Error Error::FromSystem(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(std::strerror(errnum));
  return Make(std::move(text));
}

const std::string& Error::message() const {
  // Outlives the call, so success can return a reference too.
  static const std::string kEmpty;
  return rep_ ? *rep_ : kEmpty;
}

}  // namespace edi::platform
