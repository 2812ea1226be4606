#include "input/win32_player.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace verdalo::input {
namespace {

static_assert(sizeof(INPUT) == sizeof(RawInput), "a record is one 64-bit INPUT");

using SendInputFn = UINT(WINAPI*)(UINT, LPINPUT, int);
using GetSystemMetricsFn = int(WINAPI*)(int);
using GetCursorPosFn = BOOL(WINAPI*)(LPPOINT);

/// The three user32 functions, looked up once on first use and kept until the process ends.
struct User32 {
  SendInputFn sendInput = nullptr;
  GetSystemMetricsFn getSystemMetrics = nullptr;
  GetCursorPosFn getCursorPos = nullptr;
};

const User32& BindUser32() {
  static User32 bound;
  static std::once_flag once;
  std::call_once(once, [] {
    // Only the system directory is searched, so no user32.dll planted elsewhere is loaded.
    HMODULE lib = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib) return;
    User32 found;
    found.sendInput = reinterpret_cast<SendInputFn>(reinterpret_cast<void*>(GetProcAddress(lib, "SendInput")));
    found.getSystemMetrics =
        reinterpret_cast<GetSystemMetricsFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetSystemMetrics")));
    found.getCursorPos =
        reinterpret_cast<GetCursorPosFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetCursorPos")));
    // All three or none: a half-bound library would move the pointer on a wrong desktop size.
    if (found.sendInput && found.getSystemMetrics && found.getCursorPos) bound = found;
  });
  return bound;
}

/// Hands every record to SendInput on its own; the count it returns is not looked at.
class Win32Player final : public Player {
 public:
  void SendInput(const RawInput& record) override {
    const User32& u = BindUser32();
    if (!u.sendInput) return;
    INPUT input;
    std::memcpy(&input, record.data(), sizeof input);
    u.sendInput(1, &input, static_cast<int>(sizeof input));
  }

  std::int32_t GetSystemMetrics(int index) override {
    const User32& u = BindUser32();
    return u.getSystemMetrics ? u.getSystemMetrics(index) : 0;
  }

  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    const User32& u = BindUser32();
    POINT p{};
    if (u.getCursorPos) u.getCursorPos(&p);
    x = p.x;
    y = p.y;
  }
};

}  // namespace

std::unique_ptr<Player> MakeWin32Player() { return std::make_unique<Win32Player>(); }

}  // namespace verdalo::input
