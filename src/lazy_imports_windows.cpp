// The functions of user32.dll and crypt32.dll that the static OpenSSL and the relay link's trust
// store call, bound by name on first use, so that verdalo.exe imports neither DLL. Input binds
// user32 itself when it is first needed and says why when it cannot, and the program must start
// either way; crypt32 (which itself needs user32) is needed only when a wss:// relay is dialled.
#include <windows.h>
#include <wincrypt.h>

namespace {

constexpr wchar_t kUser32[] = L"user32.dll";
constexpr wchar_t kCrypt32[] = L"crypt32.dll";

/// The named function of a system DLL loaded on first use, or null.
FARPROC procOf(const wchar_t* dll, const char* name) {
  const HMODULE module = LoadLibraryW(dll);  // counted: later calls find the loaded module
  return module ? GetProcAddress(module, name) : nullptr;
}

/// Calls the named function, bound once; without it, fails with ERROR_PROC_NOT_FOUND and a zero
/// result (null handle, FALSE, 0), which every caller already treats as a failure.
template <const wchar_t* Dll, const char* Name, class R, class... A>
R WINAPI lazyCall(A... args) {
  static const auto fn = reinterpret_cast<R(WINAPI*)(A...)>(
      reinterpret_cast<void*>(procOf(Dll, Name)));
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return R{};
  }
  return fn(args...);
}

}  // namespace

// Each import slot that the objects call through is defined here, so the linker takes none of
// them from libuser32.a or libcrypt32.a.
#define VERDALO_LAZY_IMPORT(dll, R, name, ...)    \
  namespace {                                     \
  constexpr char k_##name[] = #name;              \
  }                                               \
  extern "C" R(WINAPI* __imp_##name)(__VA_ARGS__); \
  R(WINAPI* __imp_##name)(__VA_ARGS__) = lazyCall<dll, k_##name, R __VA_OPT__(, ) __VA_ARGS__>;

VERDALO_LAZY_IMPORT(kUser32, HWINSTA, GetProcessWindowStation)
VERDALO_LAZY_IMPORT(kUser32, BOOL, GetUserObjectInformationW, HANDLE, int, PVOID, DWORD, LPDWORD)
VERDALO_LAZY_IMPORT(kUser32, int, MessageBoxW, HWND, LPCWSTR, LPCWSTR, UINT)

VERDALO_LAZY_IMPORT(kCrypt32, BOOL, CertCloseStore, HCERTSTORE, DWORD)
VERDALO_LAZY_IMPORT(kCrypt32, PCCERT_CONTEXT, CertDuplicateCertificateContext, PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, PCCERT_CONTEXT, CertEnumCertificatesInStore, HCERTSTORE,
                    PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, PCCERT_CONTEXT, CertFindCertificateInStore, HCERTSTORE, DWORD,
                    DWORD, DWORD, const void*, PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, BOOL, CertFreeCertificateContext, PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, BOOL, CertGetCertificateContextProperty, PCCERT_CONTEXT, DWORD,
                    void*, DWORD*)
VERDALO_LAZY_IMPORT(kCrypt32, HCERTSTORE, CertOpenStore, LPCSTR, DWORD, HCRYPTPROV_LEGACY, DWORD,
                    const void*)
VERDALO_LAZY_IMPORT(kCrypt32, HCERTSTORE, CertOpenSystemStoreW, HCRYPTPROV_LEGACY, LPCWSTR)
