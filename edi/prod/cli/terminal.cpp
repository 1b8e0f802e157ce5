#include <unistd.h>

#include "edi/prod/cli/terminal.h"

namespace edi::cli {

bool PrepareErrorTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace edi::cli
