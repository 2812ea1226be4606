// Asio's SSL layer, compiled once (the rest of Asio is compiled in src/boost_impl). Kept here
// because only the relay link uses TLS and links OpenSSL.
#include <boost/asio/ssl/impl/src.hpp>
