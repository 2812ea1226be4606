// The win32 player: user32's SendInput, GetSystemMetrics and GetCursorPos (Windows only).
#pragma once

#include <memory>

#include "input/input.h"

#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <string>
#endif

namespace verdalo::input {

/// A player that binds user32.dll by name on its first use; if the library or one of the three
/// functions cannot be bound, it says why once on standard error and every operation does
/// nothing (metrics 0, pointer at (0, 0)).
std::unique_ptr<Player> MakeWin32Player();

#ifdef _WIN32
/// The three user32 functions the player needs, all set or all null, and the monitor list,
/// which the player does without where user32 lacks it.
struct User32Functions {
  UINT(WINAPI* sendInput)(UINT, LPINPUT, int) = nullptr;
  int(WINAPI* getSystemMetrics)(int) = nullptr;
  BOOL(WINAPI* getCursorPos)(LPPOINT) = nullptr;
  BOOL(WINAPI* enumDisplayMonitors)(HDC, LPCRECT, MONITORENUMPROC, LPARAM) = nullptr;
};

/// Finds one function of a loaded library by name (GetProcAddress); null when it is missing.
using FunctionLookup = std::function<FARPROC(const char* name)>;

/// Looks the functions up; if one of the three is missing, all stay null and `why` names it.
User32Functions lookUpUser32(const FunctionLookup& find, std::string& why);

/// Loads user32.dll from the system folder and looks the three functions up in it.
User32Functions bindSystemUser32(std::string& why);

/// The win32 player over the functions that `bind` gives on the first use; `report` gets the
/// reason, once, when binding fails.
std::unique_ptr<Player> MakeWin32PlayerWith(std::function<User32Functions(std::string& why)> bind,
                                            std::function<void(const std::string& why)> report);
#endif

}  // namespace verdalo::input
