// The one translation unit that compiles Boost.Asio's TLS support over OpenSSL (relay link and
// relay service).
#include <boost/asio/ssl/impl/src.hpp>
