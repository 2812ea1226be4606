// The three user32 functions that the static OpenSSL calls, bound by name on first use, so that
// verdalo.exe does not import user32.dll: input binds user32 itself when it is first needed and
// says why when it cannot, and the program must start either way.
#include <windows.h>

namespace {

/// user32.dll, loaded on first use; null when it cannot be loaded.
HMODULE user32() {
  static const HMODULE module = LoadLibraryW(L"user32.dll");
  return module;
}

/// The named function of user32, or null.
template <class Fn>
Fn user32Function(const char* name) {
  const HMODULE module = user32();
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

HWINSTA WINAPI lazyGetProcessWindowStation() {
  static const auto fn = user32Function<HWINSTA(WINAPI*)()>("GetProcessWindowStation");
  return fn ? fn() : nullptr;
}

BOOL WINAPI lazyGetUserObjectInformationW(HANDLE object, int index, PVOID info, DWORD length,
                                          LPDWORD needed) {
  static const auto fn = user32Function<BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD)>(
      "GetUserObjectInformationW");
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return fn(object, index, info, length, needed);
}

int WINAPI lazyMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  static const auto fn =
      user32Function<int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT)>("MessageBoxW");
  return fn ? fn(owner, text, caption, type) : 0;
}

}  // namespace

// The import slots that OpenSSL's objects call through; defining them here keeps the linker from
// taking them from libuser32.a.
extern "C" {
HWINSTA(WINAPI* __imp_GetProcessWindowStation)() = lazyGetProcessWindowStation;
BOOL(WINAPI* __imp_GetUserObjectInformationW)(HANDLE, int, PVOID, DWORD, LPDWORD) =
    lazyGetUserObjectInformationW;
int(WINAPI* __imp_MessageBoxW)(HWND, LPCWSTR, LPCWSTR, UINT) = lazyMessageBoxW;
}
