#pragma once

namespace edi::parser {

// The three bytes an interchange's header chooses to end segments and to separate elements
// and the components of composites.
struct Separators {
  char terminator = '~';
  char element = '*';
  char component = ':';
  bool operator==(const Separators&) const = default;
};

}  // namespace edi::parser
