#pragma once

namespace edi::cli {

// Whether standard error is a terminal, where a progress line redrawn over itself can be
// shown; when it is, it is also made ready for the line's escape sequences.
bool PrepareErrorTerminal();

}  // namespace edi::cli
