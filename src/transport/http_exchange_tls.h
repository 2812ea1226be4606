// One HTTP exchange on a TLS connection. Includes Asio's SSL layer: only the TLS sessions
// include this.
#pragma once

#include <boost/beast/ssl/ssl_stream.hpp>

#include "transport/http_exchange.h"

namespace verdalo::transport {

/// A TLS connection as the HTTP sessions use it.
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

/// As readRequest on a plain connection, over TLS.
void readRequest(TlsStream& stream, boost::beast::flat_buffer& buffer, RequestLimits limits,
                 std::chrono::steady_clock::duration deadline, RequestRead done);

/// As writeAnswer on a plain connection, over TLS.
void writeAnswer(TlsStream& stream, protocol::HttpResponse answer, AnswerFraming framing,
                 std::chrono::steady_clock::duration writeDeadline, AnswerWritten done);

}  // namespace verdalo::transport
