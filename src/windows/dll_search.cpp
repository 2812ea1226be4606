// The process entry of verdalo.exe: DLLs are looked for in System32 only, from before the C
// runtime starts, so that no DLL loaded later by name (by the runtime, by a system DLL, by
// OpenSSL) can come from the exe's folder or the current folder. Linked as the entry point
// (-Wl,--entry), it then hands over to the runtime's own entry.
#include <windows.h>

extern "C" int mainCRTStartup();

/// Limits DLL loads to System32, then starts the C runtime and wmain.
extern "C" int verdaloEntry() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return mainCRTStartup();
}
