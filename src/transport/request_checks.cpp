// Refusals of unreadable requests and of failed WebSocket handshakes.
#include "transport/request_checks.h"

#include <algorithm>
#include <iterator>

#include <boost/beast/http/error.hpp>

namespace verdalo::transport {

namespace http = boost::beast::http;

namespace {

/// Parse errors that mean the request itself is malformed.
constexpr http::error kMalformed[] = {
    http::error::bad_method,       http::error::bad_target,
    http::error::bad_version,      http::error::bad_field,
    http::error::bad_value,        http::error::bad_line_ending,
    http::error::bad_content_length, http::error::bad_transfer_encoding,
    http::error::bad_chunk,        http::error::bad_chunk_extension,
    http::error::bad_obs_fold,
};

}  // namespace

// Turns what went wrong with a request into the answer to send back. A failed read is sorted by
// its error code, and an empty result means no answer. A handshake is first reduced to the fields
// its check reads, and a refusing status then becomes a response. Nothing here writes to a
// connection: callers get plain values.
std::optional<protocol::HttpResponse> unreadableRequestAnswer(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return protocol::textError(413, "Request Entity Too Large");
  if (ec == http::error::header_limit) {
    return protocol::textError(431, "Request Header Fields Too Large");
  }
  if (std::any_of(std::begin(kMalformed), std::end(kMalformed),
                  [&ec](http::error e) { return ec == e; })) {
    return protocol::textError(400, "Bad Request");
  }
  // Only the limit errors and the codes in kMalformed earn an answer; any other error, such as
  // end_of_stream or a timeout, ends here.
  return std::nullopt;
}

protocol::HandshakeFields handshakeFieldsOf(const Request& request) {
  // The values are positional, so their order must match HandshakeFields. method_string() also
  // gives the text of a verb Beast does not know.
  return {std::string_view(request.method_string().data(), request.method_string().size()),
          protocol::headerValue(request, http::field::connection),
          protocol::headerValue(request, http::field::upgrade),
          protocol::headerValue(request, http::field::sec_websocket_version),
          protocol::headerValue(request, http::field::sec_websocket_key)};
}

protocol::HttpResponse handshakeRefusal(unsigned status) {
  // Any status but 405 gets the text for 400, so a further refusal status would need its own text
  // here.
  auto answer = protocol::textError(status, status == 405 ? "Method Not Allowed" : "Bad Request");
  answer.headers.emplace_back("Sec-Websocket-Version", "13");
  return answer;
}

protocol::HttpResponse methodNotAllowed() {
  auto answer = protocol::textError(405, "Method Not Allowed");
  answer.headers.emplace_back("Allow", "GET, HEAD");
  return answer;
}

}  // namespace verdalo::transport
