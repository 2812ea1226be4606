// The functions of system DLLs that are not KnownDLLs, bound by name on first use from System32
// only, so that verdalo.exe imports none of them. Windows looks for an imported DLL that is not a
// KnownDLL in the exe's own folder first, where a browser's download folder may hold anything;
// a DLL loaded here is looked for in System32 alone.
//   mswsock:  AcceptEx and GetAcceptExSockaddrs, Asio's accept on the I/O completion port.
//   iphlpapi: GetAdaptersAddresses, the LAN interface list.
//   bcrypt:   BCryptGenRandom, the pairing credentials and OpenSSL's random seed.
//   user32:   OpenSSL's report of a fatal error (window station check, message box).
//   crypt32:  Windows' chain engine, which checks a wss:// relay's certificate.
//   winhttp:  Windows' proxy settings for the current user, read when a relay is dialled.
// Input binds user32 itself when it is first needed and says why when it cannot; the program
// must start either way.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <mswsock.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <type_traits>

namespace {

constexpr wchar_t kMswsock[] = L"mswsock.dll";
constexpr wchar_t kIphlpapi[] = L"iphlpapi.dll";
constexpr wchar_t kBcrypt[] = L"bcrypt.dll";
constexpr wchar_t kUser32[] = L"user32.dll";
constexpr wchar_t kCrypt32[] = L"crypt32.dll";
constexpr wchar_t kWinhttp[] = L"winhttp.dll";

/// What a function answers when it cannot be bound: each caller takes it for a failure.
constexpr BOOL kFalse = FALSE;
constexpr ULONG kProcNotFound = ERROR_PROC_NOT_FOUND;
constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000225L);  // STATUS_NOT_FOUND

/// The named function of a system DLL, loaded from System32 on first use; null when missing.
FARPROC procOf(const wchar_t* dll, const char* name) {
  // Counted: later calls find the loaded module.
  const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? GetProcAddress(module, name) : nullptr;
}

/// Calls the named function, bound once; without it, sets ERROR_PROC_NOT_FOUND and answers the
/// function's own failure value.
template <const wchar_t* Dll, const char* Name, auto Failure, class R, class... A>
R WINAPI lazyCall(A... args) {
  static const auto fn =
      reinterpret_cast<R(WINAPI*)(A...)>(reinterpret_cast<void*>(procOf(Dll, Name)));
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      return static_cast<R>(Failure);
    }
  }
  return fn(args...);
}

}  // namespace

// Each import slot that the objects call through is defined here, so the linker takes none of
// them from the DLLs' import libraries (cmake/check_imports.cmake keeps it so). Failure is the
// answer when the function is missing: null handles, FALSE and 0 for the functions where 0 means
// failure; an error code for those where 0 means success.
#define VERDALO_LAZY_IMPORT(dll, failure, R, name, ...) \
  namespace {                                           \
  constexpr char k_##name[] = #name;                    \
  }                                                     \
  extern "C" R(WINAPI* __imp_##name)(__VA_ARGS__);      \
  R(WINAPI* __imp_##name)(__VA_ARGS__) =                \
      lazyCall<dll, k_##name, failure, R __VA_OPT__(, ) __VA_ARGS__>;

// The headers of these declare them without dllimport, so callers call the plain name: it
// jumps through the slot, as an import library's own thunk does (x86-64).
#define VERDALO_LAZY_THUNK(R, name, ...)                        \
  extern "C" __attribute__((naked)) R WINAPI name(__VA_ARGS__) { \
    __asm__("jmp *__imp_" #name "(%rip)");                       \
  }

VERDALO_LAZY_THUNK(BOOL, AcceptEx, SOCKET, SOCKET, PVOID, DWORD, DWORD, DWORD, LPDWORD, LPOVERLAPPED)
VERDALO_LAZY_THUNK(VOID, GetAcceptExSockaddrs, PVOID, DWORD, DWORD, DWORD, sockaddr**, LPINT,
                   sockaddr**, LPINT)
VERDALO_LAZY_THUNK(ULONG, GetAdaptersAddresses, ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG)
VERDALO_LAZY_THUNK(NTSTATUS, BCryptGenRandom, BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG)
VERDALO_LAZY_THUNK(BOOL, WinHttpGetIEProxyConfigForCurrentUser, WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*)
VERDALO_LAZY_THUNK(HINTERNET, WinHttpOpen, LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD)
VERDALO_LAZY_THUNK(BOOL, WinHttpSetTimeouts, HINTERNET, int, int, int, int)
VERDALO_LAZY_THUNK(BOOL, WinHttpGetProxyForUrl, HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*,
                   WINHTTP_PROXY_INFO*)
VERDALO_LAZY_THUNK(BOOL, WinHttpCloseHandle, HINTERNET)

VERDALO_LAZY_IMPORT(kMswsock, kFalse, BOOL, AcceptEx, SOCKET, SOCKET, PVOID, DWORD, DWORD, DWORD,
                    LPDWORD, LPOVERLAPPED)
VERDALO_LAZY_IMPORT(kMswsock, 0, VOID, GetAcceptExSockaddrs, PVOID, DWORD, DWORD, DWORD,
                    sockaddr**, LPINT, sockaddr**, LPINT)

VERDALO_LAZY_IMPORT(kIphlpapi, kProcNotFound, ULONG, GetAdaptersAddresses, ULONG, ULONG, PVOID,
                    PIP_ADAPTER_ADDRESSES, PULONG)

VERDALO_LAZY_IMPORT(kBcrypt, kNotFound, NTSTATUS, BCryptGenRandom, BCRYPT_ALG_HANDLE, PUCHAR,
                    ULONG, ULONG)

VERDALO_LAZY_IMPORT(kUser32, 0, HWINSTA, GetProcessWindowStation)
VERDALO_LAZY_IMPORT(kUser32, kFalse, BOOL, GetUserObjectInformationW, HANDLE, int, PVOID, DWORD,
                    LPDWORD)
VERDALO_LAZY_IMPORT(kUser32, 0, int, MessageBoxW, HWND, LPCWSTR, LPCWSTR, UINT)

VERDALO_LAZY_IMPORT(kCrypt32, kFalse, BOOL, CertCloseStore, HCERTSTORE, DWORD)
VERDALO_LAZY_IMPORT(kCrypt32, 0, PCCERT_CONTEXT, CertDuplicateCertificateContext, PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, 0, PCCERT_CONTEXT, CertEnumCertificatesInStore, HCERTSTORE,
                    PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, 0, PCCERT_CONTEXT, CertFindCertificateInStore, HCERTSTORE, DWORD,
                    DWORD, DWORD, const void*, PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, kFalse, BOOL, CertFreeCertificateContext, PCCERT_CONTEXT)
VERDALO_LAZY_IMPORT(kCrypt32, kFalse, BOOL, CertGetCertificateContextProperty, PCCERT_CONTEXT,
                    DWORD, void*, DWORD*)
VERDALO_LAZY_IMPORT(kCrypt32, 0, HCERTSTORE, CertOpenStore, LPCSTR, DWORD, HCRYPTPROV_LEGACY,
                    DWORD, const void*)
VERDALO_LAZY_IMPORT(kCrypt32, 0, PCCERT_CONTEXT, CertCreateCertificateContext, DWORD, const BYTE*, DWORD)
VERDALO_LAZY_IMPORT(kCrypt32, kFalse, BOOL, CertAddEncodedCertificateToStore, HCERTSTORE, DWORD,
                    const BYTE*, DWORD, DWORD, PCCERT_CONTEXT*)
VERDALO_LAZY_IMPORT(kCrypt32, kFalse, BOOL, CertGetCertificateChain, HCERTCHAINENGINE, PCCERT_CONTEXT,
                    LPFILETIME, HCERTSTORE, PCERT_CHAIN_PARA, DWORD, LPVOID, PCCERT_CHAIN_CONTEXT*)
VERDALO_LAZY_IMPORT(kCrypt32, kFalse, BOOL, CertVerifyCertificateChainPolicy, LPCSTR,
                    PCCERT_CHAIN_CONTEXT, PCERT_CHAIN_POLICY_PARA, PCERT_CHAIN_POLICY_STATUS)
VERDALO_LAZY_IMPORT(kCrypt32, 0, VOID, CertFreeCertificateChain, PCCERT_CHAIN_CONTEXT)

VERDALO_LAZY_IMPORT(kWinhttp, kFalse, BOOL, WinHttpGetIEProxyConfigForCurrentUser,
                    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*)
VERDALO_LAZY_IMPORT(kWinhttp, 0, HINTERNET, WinHttpOpen, LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD)
VERDALO_LAZY_IMPORT(kWinhttp, kFalse, BOOL, WinHttpSetTimeouts, HINTERNET, int, int, int, int)
VERDALO_LAZY_IMPORT(kWinhttp, kFalse, BOOL, WinHttpGetProxyForUrl, HINTERNET, LPCWSTR,
                    WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*)
VERDALO_LAZY_IMPORT(kWinhttp, kFalse, BOOL, WinHttpCloseHandle, HINTERNET)
