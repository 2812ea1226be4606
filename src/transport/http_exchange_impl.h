// The one body of readRequest and writeAnswer, for the plain and the TLS source. Includes
// Beast's HTTP parser and writer: only http_exchange.cpp and http_exchange_tls.cpp include it.
#pragma once

#include <memory>
#include <utility>

#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "transport/http_exchange.h"

namespace verdalo::transport::detail {

template <class Stream>
void readRequest(Stream& stream, boost::beast::flat_buffer& buffer, RequestLimits limits,
                 std::chrono::steady_clock::duration deadline, RequestRead done) {
  namespace http = boost::beast::http;
  auto parser = std::make_shared<http::request_parser<http::string_body>>();
  parser->header_limit(static_cast<std::uint32_t>(limits.header));
  parser->body_limit(limits.body);
  boost::beast::get_lowest_layer(stream).expires_after(deadline);
  http::async_read(stream, buffer, *parser,
                   [parser, done = std::move(done)](boost::beast::error_code ec, std::size_t) {
                     done(ec, ec ? Request() : parser->release());
                   });
}

/// Status, headers, keep-alive and length of an answer; a HEAD answer keeps the length of the
/// full answer and drops the body.
inline std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> toResponse(
    protocol::HttpResponse& answer, const AnswerFraming& framing) {
  namespace http = boost::beast::http;
  auto res = std::make_shared<http::response<http::string_body>>(
      static_cast<http::status>(answer.status), framing.version);
  for (auto& [name, value] : answer.headers) res->set(name, value);
  res->keep_alive(framing.keepAlive);
  res->body() = std::move(answer.body);
  res->prepare_payload();
  if (framing.head) res->body().clear();
  return res;
}

template <class Stream>
void writeAnswer(Stream& stream, protocol::HttpResponse answer, AnswerFraming framing,
                 std::chrono::steady_clock::duration writeDeadline, AnswerWritten done) {
  auto res = toResponse(answer, framing);
  boost::beast::get_lowest_layer(stream).expires_after(writeDeadline);
  boost::beast::http::async_write(
      stream, *res,
      [res, after = std::move(answer.after), done = std::move(done)](boost::beast::error_code ec,
                                                                      std::size_t) {
        if (after) after();
        done(ec);
      });
}

}  // namespace verdalo::transport::detail
