// Request targets: origin form and absolute form, with lenient paths and strict escapes.
#include "protocol/request_target.h"

#include "base/hex.h"

namespace verdalo::protocol {

namespace {

/// Resolves every "%XX" of a path; nullopt when a '%' lacks its two hex digits.
std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = base::hexValue(s[i + 1]);
    const int lo = base::hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Length of a URI scheme and its ':' at the start of s ("http:" gives 5), or 0 when none.
std::size_t schemeLength(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i + 1;
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

TargetParts splitTarget(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<RequestTarget> parseRequestTarget(std::string_view whole) {
  RequestTarget t;
  const auto [target, query] = splitTarget(whole);
  t.query = std::string(query);
  std::string_view path;
  if (target.starts_with("/")) {
    path = target;
  } else {
    const std::size_t scheme = schemeLength(target);
    if (scheme == 0) return std::nullopt;  // neither origin form nor absolute form
    std::string_view rest = target.substr(scheme);
    std::string_view authority;
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const auto slash = rest.find('/');
      authority = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
      if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);  // user information is not part of the host
      }
    }
    t.authority = std::string(authority);
    path = rest;
  }
  auto decoded = percentDecode(path);
  if (!decoded) return std::nullopt;
  t.path = std::move(*decoded);
  return t;
}

}  // namespace verdalo::protocol
