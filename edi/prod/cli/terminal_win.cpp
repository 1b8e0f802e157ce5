#include <windows.h>

#include "terminal.h"

namespace edi::cli {

bool PrepareErrorTerminal() {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(err, &mode)) return false;  // a file or a pipe
  // The console takes the line's erase sequence as text unless told otherwise; one that cannot
  // be told (before Windows 10) gets no line.
  return ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace edi::cli
