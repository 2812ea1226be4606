// The functions of system DLLs that are not KnownDLLs, bound by name on first use from System32
// only, so that verdalo.exe imports none of them. Windows looks for an imported DLL that is not a
// KnownDLL in the exe's own folder first, where a browser's download folder may hold anything;
// a DLL loaded here is looked for in System32 alone. The DLLs are those of lazy_dlls.txt:
//   mswsock:  AcceptEx and GetAcceptExSockaddrs, Asio's accept on the I/O completion port.
//   iphlpapi: GetAdaptersAddresses, the LAN interface list.
//   bcrypt:   BCryptGenRandom, the pairing credentials and OpenSSL's random seed.
//   user32:   OpenSSL's report of a fatal error (window station check, message box).
//   crypt32:  Windows' chain engine, which checks a wss:// relay's certificate.
//   winhttp:  Windows' proxy settings for the current user, read when a relay is dialled.
// Input binds user32 itself when it is first needed and says why when it cannot; the program
// must start either way.
//
// Every import slot takes its type from the SDK's own declaration of the function (decltype),
// and every thunk's hand-written signature is checked against it, so a parameter list that
// differs from the SDK's stops the build instead of corrupting the stack at run time.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <mswsock.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <type_traits>

// The names of lazy_dlls.txt, as verdalo::lazy_dll::<name>: a DLL missing from the list does
// not compile.
#include "lazy_dlls.h"

// The thunks below jump through the slots with x86-64 code, and the slots' calling convention is
// the one of x86-64 (where WINAPI changes nothing).
#if !defined(__x86_64__)
#error "lazy_imports.cpp is written for x86-64 Windows only: its thunks are x86-64 code"
#endif

namespace {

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

/// The slot function of one SDK function type: calls the named function, bound once; without
/// it, sets ERROR_PROC_NOT_FOUND and answers the function's own failure value.
template <const wchar_t* Dll, const char* Name, auto Failure, class F>
struct Lazy;

template <const wchar_t* Dll, const char* Name, auto Failure, class R, class... A>
struct Lazy<Dll, Name, Failure, R(A...)> {
  static R WINAPI call(A... args) {
    static const auto fn = reinterpret_cast<R(WINAPI*)(A...)>(reinterpret_cast<void*>(procOf(Dll, Name)));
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
};

}  // namespace

// Each import slot that the objects call through is defined here, so the linker takes none of
// them from the DLLs' import libraries (the import check after each link keeps it so). Its type
// is the SDK's declaration of the function. Failure is the answer when the function is missing:
// null handles, FALSE and 0 for the functions where 0 means failure; an error code for those
// where 0 means success.
#define VERDALO_LAZY_IMPORT(dll, failure, name)                 \
  namespace {                                                   \
  constexpr char k_##name[] = #name;                            \
  }                                                             \
  extern "C" decltype(&::name) __imp_##name;                    \
  decltype(&::name) __imp_##name =                              \
      Lazy<verdalo::lazy_dll::dll, k_##name, failure, decltype(::name)>::call;

// The headers of these declare them without dllimport, so callers call the plain name: it
// jumps through the slot, as an import library's own thunk does (x86-64). A naked function
// cannot take its signature from decltype, so it is written out and checked against the SDK's.
#define VERDALO_LAZY_THUNK(R, name, ...)                                                  \
  static_assert(std::is_same_v<decltype(&::name), R(WINAPI*)(__VA_ARGS__)>,               \
                #name ": the thunk's signature differs from the SDK's declaration");      \
  extern "C" __attribute__((naked)) R WINAPI name(__VA_ARGS__) {                          \
    __asm__("jmp *__imp_" #name "(%rip)");                                                \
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

VERDALO_LAZY_IMPORT(mswsock, kFalse, AcceptEx)
VERDALO_LAZY_IMPORT(mswsock, 0, GetAcceptExSockaddrs)

VERDALO_LAZY_IMPORT(iphlpapi, kProcNotFound, GetAdaptersAddresses)

VERDALO_LAZY_IMPORT(bcrypt, kNotFound, BCryptGenRandom)

VERDALO_LAZY_IMPORT(user32, 0, GetProcessWindowStation)
VERDALO_LAZY_IMPORT(user32, kFalse, GetUserObjectInformationW)
VERDALO_LAZY_IMPORT(user32, 0, MessageBoxW)

VERDALO_LAZY_IMPORT(crypt32, kFalse, CertCloseStore)
VERDALO_LAZY_IMPORT(crypt32, 0, CertDuplicateCertificateContext)
VERDALO_LAZY_IMPORT(crypt32, 0, CertEnumCertificatesInStore)
VERDALO_LAZY_IMPORT(crypt32, 0, CertFindCertificateInStore)
VERDALO_LAZY_IMPORT(crypt32, kFalse, CertFreeCertificateContext)
VERDALO_LAZY_IMPORT(crypt32, kFalse, CertGetCertificateContextProperty)
VERDALO_LAZY_IMPORT(crypt32, 0, CertOpenStore)
VERDALO_LAZY_IMPORT(crypt32, 0, CertCreateCertificateContext)
VERDALO_LAZY_IMPORT(crypt32, kFalse, CertAddEncodedCertificateToStore)
VERDALO_LAZY_IMPORT(crypt32, kFalse, CertGetCertificateChain)
VERDALO_LAZY_IMPORT(crypt32, kFalse, CertVerifyCertificateChainPolicy)
VERDALO_LAZY_IMPORT(crypt32, 0, CertFreeCertificateChain)

VERDALO_LAZY_IMPORT(winhttp, kFalse, WinHttpGetIEProxyConfigForCurrentUser)
VERDALO_LAZY_IMPORT(winhttp, 0, WinHttpOpen)
VERDALO_LAZY_IMPORT(winhttp, kFalse, WinHttpSetTimeouts)
VERDALO_LAZY_IMPORT(winhttp, kFalse, WinHttpGetProxyForUrl)
VERDALO_LAZY_IMPORT(winhttp, kFalse, WinHttpCloseHandle)
