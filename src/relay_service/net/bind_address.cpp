// Binding a listening socket of the relay.
#include "relay_service/net/bind_address.h"

#include <vector>

#include <boost/asio/ip/v6_only.hpp>

namespace verdalo::relay_service {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string endpointText(const tcp::endpoint& e) {
  const std::string a = e.address().to_string();
  // The brackets keep an IPv6 address's own colons apart from the one before the port.
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

// Tries the candidates in order and keeps the first that listens. out is assigned only on success;
// if all fail, the last failure's text is returned.
std::string bindAcceptor(net::io_context& ioc, const ListenAddress& where, tcp::acceptor& out) {
  boost::system::error_code ec;
  std::vector<tcp::endpoint> candidates;
  if (where.host.empty()) {
    // The IPv6 wildcard comes first because one such socket can serve both families; the IPv4 one
    // is the fallback where IPv6 cannot be used.
    candidates = {tcp::endpoint(net::ip::address_v6::any(), where.port),
                  tcp::endpoint(net::ip::address_v4::any(), where.port)};
  } else {
    tcp::resolver resolver(ioc);
    // Blocks the calling thread while a host name is looked up.
    auto results = resolver.resolve(where.host, std::to_string(where.port),
                                    tcp::resolver::numeric_service, ec);
    if (ec) return "listen " + where.host + ": " + ec.message();
    for (const auto& r : results) candidates.push_back(r.endpoint());
  }
  std::string last = "no address to listen on";
  for (const auto& ep : candidates) {
    tcp::acceptor a(ioc);
    a.open(ep.protocol(), ec);
    if (ec) {
      last = ec.message();
      continue;
    }
    // Must be set before bind to take effect. An IPv6 host given explicitly keeps the system's
    // default.
    if (ep.address().is_v6() && where.host.empty()) a.set_option(net::ip::v6_only(false), ec);
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    a.bind(ep, ec);
    // Skipped when bind failed, so ec still holds bind's error for the text below.
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      last = "listen tcp " + endpointText(ep) + ": " + ec.message();
      continue;
    }
    out = std::move(a);
    return {};
  }
  return last;
}

}  // namespace verdalo::relay_service
