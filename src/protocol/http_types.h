// Plain request and response records, so handlers stay free of the HTTP library.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

/// A 200 answer carrying a file: its content type, and "Cache-Control: no-store" when noStore.
HttpResponse fileAnswer(const std::string& body, const char* contentType, bool noStore);

/// The value of one header of a parsed request, or none when it is absent. Any message type with
/// find(name), end() and an entry's value() will do, so this header names no HTTP library.
template <class Message, class Name>
std::optional<std::string_view> headerValue(const Message& message, Name name) {
  auto it = message.find(name);
  if (it == message.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

/// The first value of a query parameter, percent-decoded; empty when absent.
std::string firstQueryValue(const std::string& query, const std::string& name);

}  // namespace verdalo::protocol
