// Says whether standard output is a console, then writes Chinese text through the program's own
// console layer (WriteConsoleW on a console).
#include <windows.h>

#include "base/console.h"

int main() {
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  verdalo::base::writeStdout(console ? "console: yes\n" : "console: no\n");
  verdalo::base::writeStdout("  电脑控制页 「开启公网远程」 已退出。\n");
  return 0;
}
