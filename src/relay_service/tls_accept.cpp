// The TLS handshake of an accepted relay connection.
#include "relay_service/tls_accept.h"

#include <chrono>
#include <memory>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "relay_service/http_session.h"
#include "relay_service/streams.h"

namespace verdalo::relay_service {

using namespace std::chrono_literals;

namespace {

/// To finish the TLS handshake: short, so that a peer that stalls it holds a connection only briefly.
constexpr auto kTlsHandshakeTimeout = 5s;

}  // namespace

void serveTlsConnection(RelayContext& ctx, boost::asio::ssl::context& tls,
                        boost::asio::ip::tcp::socket socket, Refusal refusal, ConnectionSlot slot) {
  auto stream = std::make_shared<TlsStream>(PlainStream(std::move(socket)), tls);
  boost::beast::get_lowest_layer(*stream).expires_after(kTlsHandshakeTimeout);
  auto owned = std::make_shared<ConnectionSlot>(std::move(slot));
  stream->async_handshake(boost::asio::ssl::stream_base::server,
                          [&ctx, stream, refusal, owned](boost::beast::error_code ec) {
                            if (ec) {
                              ctx.metrics.tlsHandshakeFailures.add();
                              return closeLowest(*stream);
                            }
                            serveHttp(ctx, std::move(*stream), refusal, std::move(*owned));
                          });
}

}  // namespace verdalo::relay_service
