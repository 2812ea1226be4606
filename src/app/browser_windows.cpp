// Opening a URL on Windows: cmd /c start "" "<url>", detached and never waited for.
#include <windows.h>

#include <string>

#include "app/browser.h"
#include "app/browser_command.h"
#include "base/wide.h"

namespace verdalo::app {

void openBrowser(const std::string& url) {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  std::wstring line = base::wideOfUtf8(startCommandLine(base::utf8OfWide(cmd.c_str()), url));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace verdalo::app
