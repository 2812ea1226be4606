// Windows' proxy settings for the current user, through WinHTTP (bound on first use from
// System32, see lazy_imports_windows.cpp): the fixed proxy and its bypass list, and the answer
// of automatic configuration (a setup script, or detection) for the relay's address.
#include "relay/proxy_settings.h"

#include <windows.h>
#include <winhttp.h>

#include <optional>

#include "base/wide.h"
#include "relay/proxy_windows_rules.h"

namespace verdalo::relay {

namespace {

/// Time limit of each step (name lookup, connect, send, receive) of fetching a setup script, ms.
constexpr int kAutoProxyStepMs = 3000;

/// A string that WinHTTP allocated for its caller; freed with GlobalFree.
class WinHttpString {
 public:
  explicit WinHttpString(wchar_t* p) : p_(p) {}
  ~WinHttpString() {
    if (p_) GlobalFree(p_);
  }
  WinHttpString(const WinHttpString&) = delete;
  WinHttpString& operator=(const WinHttpString&) = delete;
  std::string utf8() const { return base::utf8OfWide(p_); }

 private:
  wchar_t* p_;
};

/// Names the WinHTTP errors that automatic configuration gives.
std::string autoProxyError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_AUTODETECTION_FAILED: return "no setup script was found on the network";
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: return "the setup script could not be fetched";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: return "the setup script failed";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "the address has a scheme WinHTTP does not take";
    case ERROR_WINHTTP_TIMEOUT: return "time limit passed";
    case ERROR_PROC_NOT_FOUND: return "winhttp.dll could not be loaded";
    default: return "WinHTTP error " + std::to_string(error);
  }
}

/// What automatic configuration answers for the relay; nullopt with why (and the error) set
/// when it gives no answer.
std::optional<ProxyChoice> autoProxyFor(std::string_view url, const WindowsProxySettings& settings, bool secure,
                                        std::string_view host, std::string_view port, std::string& why,
                                        DWORD& error) {
  // Automatic configuration answers for http:// and https:// addresses; a relay link is asked
  // about as the address its upgrade request goes to.
  const auto colon = url.find(':');
  const std::wstring target = base::wideOfUtf8((secure ? "https" : "http") + std::string(url.substr(colon)));
  const std::wstring script = base::wideOfUtf8(settings.autoConfigUrl);
  const HINTERNET session =
      WinHttpOpen(L"verdalo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    error = GetLastError();
    why = autoProxyError(error);
    return std::nullopt;
  }
  WinHttpSetTimeouts(session, kAutoProxyStepMs, kAutoProxyStepMs, kAutoProxyStepMs, kAutoProxyStepMs);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.autoConfigUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = FALSE;
  WINHTTP_PROXY_INFO info{};
  const BOOL ok = WinHttpGetProxyForUrl(session, target.c_str(), &options, &info);
  error = ok ? 0 : GetLastError();
  WinHttpCloseHandle(session);
  const WinHttpString proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
  if (!ok) {
    why = autoProxyError(error);
    return std::nullopt;
  }
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxyChoice{};
  WindowsProxySettings answer;
  answer.proxy = proxy.utf8();
  answer.bypass = bypass.utf8();
  return windowsFixedProxyFor(answer, secure, host, port);
}

}  // namespace

SystemProxy systemProxyFor(std::string_view url, bool secure, std::string_view host, std::string_view port) {
  SystemProxy out;
  if (isLoopbackHost(host)) return out;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    out.note = "Windows proxy settings could not be read (error " + std::to_string(GetLastError()) + ")";
    return out;
  }
  const WinHttpString script(ie.lpszAutoConfigUrl), proxy(ie.lpszProxy), bypass(ie.lpszProxyBypass);
  const WindowsProxySettings settings{ie.fAutoDetect != FALSE, script.utf8(), proxy.utf8(), bypass.utf8()};
  if (settings.autoDetect || !settings.autoConfigUrl.empty()) {
    std::string why;
    DWORD error = 0;
    if (auto answer = autoProxyFor(url, settings, secure, host, port, why, error)) {
      out.choice = std::move(*answer);
      return out;
    }
    // Detection finding nothing is the usual state of a network without a setup script, and
    // "Automatically detect settings" is on by default: only a script that fails is worth a line.
    const bool quietMiss = settings.autoConfigUrl.empty() && error == ERROR_WINHTTP_AUTODETECTION_FAILED;
    if (!quietMiss) {
      out.note = "Windows automatic proxy configuration gave no answer for the relay (" + why + "); " +
                 (settings.proxy.empty() ? "dialling without a proxy" : "using the fixed proxy");
    }
  }
  out.choice = windowsFixedProxyFor(settings, secure, host, port);
  return out;
}

}  // namespace verdalo::relay
