/*
 * Tells whether standard error is a terminal, with no mode to set.
 */
#include <unistd.h>

#include "terminal.h"

namespace edi::cli {

bool PrepareErrorTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace edi::cli
