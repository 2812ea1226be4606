// Says whether standard output is a console, then writes Chinese text through the program's own
// console layer (WriteConsoleW on a console). With the argument "fatal" it ends through the
// program's fatal start-up path instead.
#include <windows.h>

#include <cstring>

#include "base/console.h"

int main(int argc, char** argv) {
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  verdalo::base::writeStdout(console ? "console: yes\n" : "console: no\n");
  if (argc > 1 && std::strcmp(argv[1], "fatal") == 0) verdalo::base::fatal("启动失败: probe");
  verdalo::base::writeStdout("  电脑控制页 「开启公网远程」 已退出。\n");
  return 0;
}
