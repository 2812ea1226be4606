// Plain request and response records, so handlers stay free of the HTTP library.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace verdalo::protocol {

/// What a handler sees of one request.
struct HttpRequest {
  std::string method;
  std::string path;   ///< percent-decoded
  std::string query;  ///< raw query string, without "?"
  std::string body;
  std::string peer;   ///< the TCP peer's address, e.g. "127.0.0.1" or "::1"
};

/// One answer; after runs once the answer has been written (or the write failed).
struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::function<void()> after;
};

/// The standard plain-text error answer: message, line break, text/plain, nosniff.
HttpResponse textError(unsigned status, const std::string& message);

/// The first value of a query parameter, percent-decoded; empty when absent.
std::string firstQueryValue(const std::string& query, const std::string& name);

}  // namespace verdalo::protocol
