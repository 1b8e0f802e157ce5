#pragma once

#include <memory>
#include <string>
#include <system_error>

namespace edi::platform {

// An error value: empty on success, else a message. Values made once at start-up are
// compared by identity, so rewording a message never breaks a check.
class [[nodiscard]] Error {
 public:
  Error() = default;

  // A new error value with its own identity.
  static Error Make(std::string message);
  // A file system error in the form "OP PATH: DESCRIPTION", the description being the system's.
  static Error FromSystem(std::string_view op, std::string_view path, int errnum);

  bool ok() const { return rep_ == nullptr; }
  explicit operator bool() const { return rep_ != nullptr; }
  // The message; empty for success.
  const std::string& message() const;
  bool Is(const Error& other) const { return rep_ == other.rep_; }

 private:
  explicit Error(std::shared_ptr<const std::string> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const std::string> rep_;
};

}  // namespace edi::platform
