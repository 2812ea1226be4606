// One HTTP exchange on a TLS connection.
#include "transport/http_exchange_tls.h"

#include <boost/beast/ssl.hpp>

#include "transport/http_exchange_impl.h"

namespace verdalo::transport {

// Compiles the same templates for a TLS stream: data passes through the encrypted layer, while the
// deadlines are set on the TCP stream beneath it, found by get_lowest_layer; the TLS handshake
// must be complete before either call.
void readRequest(TlsStream& stream, boost::beast::flat_buffer& buffer, RequestLimits limits,
                 std::chrono::steady_clock::duration deadline, RequestRead done) {
  detail::readRequest(stream, buffer, limits, deadline, std::move(done));
}

void writeAnswer(TlsStream& stream, protocol::HttpResponse answer, AnswerFraming framing,
                 std::chrono::steady_clock::duration writeDeadline, AnswerWritten done) {
  detail::writeAnswer(stream, std::move(answer), framing, writeDeadline, std::move(done));
}

}  // namespace verdalo::transport
