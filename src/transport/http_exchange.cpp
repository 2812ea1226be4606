// One HTTP exchange on a plain connection.
#include "transport/http_exchange.h"

#include "transport/http_exchange_impl.h"

namespace verdalo::transport {

// Compiles the shared exchange templates for a plain TCP stream, keeping Beast's parser and writer
// out of callers' builds; each call only starts the work, so the stream, and the read buffer, must
// live until done runs.
void readRequest(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                 RequestLimits limits, std::chrono::steady_clock::duration deadline,
                 RequestRead done) {
  detail::readRequest(stream, buffer, limits, deadline, std::move(done));
}

void writeAnswer(boost::beast::tcp_stream& stream, protocol::HttpResponse answer,
                 AnswerFraming framing, std::chrono::steady_clock::duration writeDeadline,
                 AnswerWritten done) {
  detail::writeAnswer(stream, std::move(answer), framing, writeDeadline, std::move(done));
}

}  // namespace verdalo::transport
