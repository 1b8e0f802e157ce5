#include "edi/platform/error.h"

#include <system_error>

namespace edi::platform {

Error Error::Make(std::string message) {
  auto rep = std::make_shared<Rep>(Rep{std::move(message), nullptr, std::nullopt});
  rep->identity = rep.get();
  return Error(std::move(rep));
}

Error Error::OfFile(std::string_view op, std::string_view path, std::string_view description) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(description);
  return Make(std::move(text));
}

Error Error::FromSystem(std::string_view op, std::string_view path, int errnum) {
  // Not strerror: files are written from several threads at once, and its buffer is shared.
  return OfFile(op, path, std::generic_category().message(errnum));
}

Error Error::WithMessage(std::string message) const {
  return Error(std::make_shared<const Rep>(Rep{std::move(message), identity(), std::nullopt}));
}

Error Error::WithMessage(std::string message, Position position) const {
  return Error(std::make_shared<const Rep>(Rep{std::move(message), identity(), position}));
}

const std::string& Error::message() const {
  static const std::string& kEmpty = *new std::string;  // never destroyed: threads may read it at the end
  return rep_ ? rep_->message : kEmpty;
}

}  // namespace edi::platform
