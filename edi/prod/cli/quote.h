#pragma once

#include <string>
#include <string_view>

namespace edi::cli {

// text as the text output shows a name or a message: as it is, unless it holds a control
// character (C0, DEL or C1) or a byte that is not part of valid UTF-8, or begins as quoted
// text does, with ', $' or \'. Then it is quoted as bash, zsh and ksh read a word back:
// printable runs in single quotes, a single quote as \', the other bytes in $'...' as \t,
// \n, \r, \a, \b, \v, \f or three octal digits, so "forged.x12<TAB>999" shows as
// 'forged.x12'$'\t''999'. A name then never spans lines or fields nor sends a terminal
// escape sequences, a person reads it, and a script gets it back exactly.
std::string Quoted(std::string_view text);

}  // namespace edi::cli
