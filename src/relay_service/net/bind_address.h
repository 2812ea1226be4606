// Binding a listening socket of the relay (the public port and the metrics port) and naming it.
#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "relay_service/relay_flags.h"

namespace verdalo::relay_service {

/// "127.0.0.1:8080" or "[::1]:8080".
std::string endpointText(const boost::asio::ip::tcp::endpoint& e);

/// Opens, binds and listens on where (every interface, IPv6 and IPv4, when its host is empty);
/// an error text on failure, empty on success.
std::string bindAcceptor(boost::asio::io_context& ioc, const ListenAddress& where,
                         boost::asio::ip::tcp::acceptor& out);

}  // namespace verdalo::relay_service
