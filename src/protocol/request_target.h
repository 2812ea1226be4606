// Splitting an HTTP request target into its decoded path, raw query and authority.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdalo::protocol {

/// Where a request target points: its decoded path, raw query and authority (absolute form).
struct RequestTarget {
  std::string path;
  std::string query;
  std::optional<std::string> authority;
};

/// Splits an origin-form or absolute-form target; nullopt when its path cannot be parsed.
/// The query is kept raw and never checked: a malformed query does not refuse the request.
std::optional<RequestTarget> parseRequestTarget(std::string_view target);

}  // namespace verdalo::protocol
