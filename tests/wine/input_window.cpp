// A window over the whole desktop that writes the input messages it receives to a file, one
// line each: "ready", "lbutton X Y", "rbutton X Y", "wheel DELTA", "keydown VK", "char UNIT"
// (VK and UNIT in hexadecimal). It ends on WM_CLOSE or after kLifetimeMs.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>

namespace {

constexpr UINT kLifetimeMs = 180000;
constexpr UINT_PTR kLifetimeTimer = 1;

FILE* logFile = nullptr;

// Formats with a single conversion leave b unused. The flush after each line lets another process
// read the events while the window is still open.
void record(const char* format, long a, long b = 0) {
  std::fprintf(logFile, format, a, b);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      // The coordinates count from the window's top left corner, which is that of the virtual
      // screen: with a monitor starting at x = -1920, a click at screen x 0 is logged as 1920.
      record("lbutton %ld %ld", GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_RBUTTONDOWN:
      record("rbutton %ld %ld", GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_MOUSEWHEEL:
      record("wheel %ld", GET_WHEEL_DELTA_WPARAM(wp));
      return 0;
    case WM_KEYDOWN:
    // Keys pressed with Alt arrive here. Returning 0 keeps them from DefWindowProcW, so Alt+F4 is
    // logged and does not close the window.
    case WM_SYSKEYDOWN:
      record("keydown %02lx", static_cast<long>(wp));
      return 0;
    case WM_CHAR:
      // One UTF-16 unit per message: U+1F600 gives two lines, d83d and de00.
      record("char %04lx", static_cast<long>(wp));
      return 0;
    case WM_TIMER:
      // WM_CLOSE gets to the same point through DefWindowProcW; WM_DESTROY then ends the message
      // loop.
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 2) return 2;
  // Binary mode keeps each line end a single \n byte.
  logFile = _wfopen(argv[1], L"wb");
  if (!logFile) return 3;

  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = L"VerdaloInputWindow";
  if (!RegisterClassW(&wc)) return 4;
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"input window", WS_POPUP | WS_VISIBLE,
                              GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                              GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
                              nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 5;
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  SetTimer(hwnd, kLifetimeTimer, kLifetimeMs, nullptr);
  // Written only once the window exists and has asked for the focus, so a reader can wait for this
  // line before sending input.
  std::fputs("ready\n", logFile);
  std::fflush(logFile);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Posts the WM_CHAR messages for key presses; without it there would be no "char" lines for
    // them.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fclose(logFile);
  return 0;
}
