// The route probe: which local address the system would use toward the internet.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "pairing/lan_addresses.h"

namespace verdalo::pairing {

namespace {
/// A fixed public IPv4 address; connecting a UDP socket to it sends nothing.
constexpr const char* kProbeAddress = "8.8.8.8";
constexpr unsigned short kProbePort = 80;
}  // namespace

std::optional<std::string> systemRouteProbe() {
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::udp::socket sock(ioc);
  boost::system::error_code ec;
  sock.open(net::ip::udp::v4(), ec);
  if (ec) return std::nullopt;
  sock.connect({net::ip::make_address_v4(kProbeAddress), kProbePort}, ec);
  if (ec) return std::nullopt;
  auto local = sock.local_endpoint(ec);
  if (ec) return std::nullopt;
  return local.address().to_string() + ":" + std::to_string(local.port());
}

}  // namespace verdalo::pairing
