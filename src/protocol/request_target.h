// The request target of an HTTP request: its percent-decoded path, raw query and authority.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdalo::protocol {

/// Where a request target points.
struct RequestTarget {
  std::string path;                      ///< percent-decoded; any other byte kept as sent
  std::string query;                     ///< raw, without the '?'; never checked
  std::optional<std::string> authority;  ///< host and port of an absolute-form target
};

/// A request target split at its first '?': the raw path and the raw query.
struct TargetParts {
  std::string_view path;
  std::string_view query;  ///< empty when there is no '?'
};

/// Splits a raw request target at its first '?'; nothing is decoded.
TargetParts splitTarget(std::string_view target);

/// Splits an origin-form ("/path?query") or absolute-form ("http://host:port/path?query")
/// target. Bytes that a strict URL grammar would refuse in a path ('|', '{', '"', bytes above
/// 0x7F) are kept as they are, so such a path simply matches no route. nullopt only when the
/// target is neither form or its path holds a '%' that is not followed by two hex digits.
std::optional<RequestTarget> parseRequestTarget(std::string_view target);

}  // namespace verdalo::protocol
