#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace edi::platform {

// Where in its input an error was found: the offset of a byte (from 0) and the number of the
// segment (from 1) that stands there, so that a program can show them without reading the message.
struct Position {
  std::uint64_t byte = 0;
  std::int64_t segment = 0;

  bool operator==(const Position&) const = default;
};

// An error value: empty on success, else a message. Values made once at start-up are
// compared by identity, so rewording a message never breaks a check.
class [[nodiscard]] Error {
 public:
  Error() = default;

  // A new error value with its own identity.
  static Error Make(std::string message);
  // A file error in the form "OP PATH: DESCRIPTION".
  static Error OfFile(std::string_view op, std::string_view path, std::string_view description);
  // A file error whose description is the system's own for errnum.
  static Error FromSystem(std::string_view op, std::string_view path, int errnum);

  // The same error, as Is() sees it, with a message that says more (where it happened).
  Error WithMessage(std::string message) const;
  // The same, found at position in its input, which the message names too.
  Error WithMessage(std::string message, Position position) const;

  bool ok() const { return rep_ == nullptr; }
  // The message; empty for success.
  const std::string& message() const;
  bool Is(const Error& other) const { return identity() == other.identity(); }
  // Where in its input the error was found; none for an error that is not about a place in it.
  std::optional<Position> position() const { return rep_ ? rep_->position : std::nullopt; }

 private:
  struct Rep {
    std::string message;
    const Rep* identity;  // the value this one was made from, or itself
    std::optional<Position> position;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  const Rep* identity() const { return rep_ ? rep_->identity : nullptr; }

  std::shared_ptr<const Rep> rep_;
};

}  // namespace edi::platform
