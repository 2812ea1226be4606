// The one translation unit that compiles Boost.Asio's TLS support (OpenSSL; not in the Windows build).
#include <boost/asio/ssl/impl/src.hpp>
