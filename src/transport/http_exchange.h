// One HTTP exchange on a plain connection: read a request within a deadline, write an answer
// within a deadline of its own.
// Includes Beast: keep it out of widely included files.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "protocol/http_types.h"

namespace verdalo::transport {

/// One parsed request.
using Request = boost::beast::http::request<boost::beast::http::string_body>;

/// Size limits of one request.
struct RequestLimits {
  std::size_t header = 8 * 1024;  ///< request line and headers, bytes
  std::size_t body = 64 * 1024;   ///< body, bytes
};

/// Called once a request has been read (ec clear) or reading it failed.
using RequestRead = std::function<void(boost::beast::error_code ec, Request request)>;

/// Reads one request into done. A peer that has not sent the whole request within deadline
/// (counted from now, so it is also the idle limit of a kept-alive connection) is dropped.
void readRequest(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                 RequestLimits limits, std::chrono::steady_clock::duration deadline,
                 RequestRead done);

/// How an answer is framed for the request it answers.
struct AnswerFraming {
  unsigned version = 11;   ///< the request's HTTP version (10 or 11)
  bool keepAlive = false;  ///< the connection stays open for another request
  bool head = false;       ///< answering HEAD: the length of the full answer, no body
};

/// Called once the answer has been written, or its write has failed.
using AnswerWritten = std::function<void(boost::beast::error_code)>;

/// Writes answer on stream. A peer that has not taken the whole answer within writeDeadline is
/// dropped. The answer's `after` hook runs once written (or failed), then done.
void writeAnswer(boost::beast::tcp_stream& stream, protocol::HttpResponse answer,
                 AnswerFraming framing, std::chrono::steady_clock::duration writeDeadline,
                 AnswerWritten done);

}  // namespace verdalo::transport
