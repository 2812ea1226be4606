// Loading the relay's certificate and key.
#include "relay_service/tls_certificates.h"

#include <boost/asio/ssl/context.hpp>

namespace verdalo::relay_service {

namespace ssl = boost::asio::ssl;

TlsCertificates::TlsCertificates(std::string certFile, std::string keyFile)
    : certFile_(std::move(certFile)), keyFile_(std::move(keyFile)) {}

std::string TlsCertificates::load() {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  boost::system::error_code ec;
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  tls->use_certificate_chain_file(certFile_, ec);
  if (ec) return "certificate " + certFile_ + ": " + ec.message();
  // Also checks that the key belongs to the certificate.
  tls->use_private_key_file(keyFile_, ssl::context::pem, ec);
  if (ec) return "key " + keyFile_ + ": " + ec.message();
  // A handshake holds its own reference to the OpenSSL context, so the old one may go as soon as
  // no handshake is being started with it.
  std::lock_guard lock(mu_);
  current_ = std::move(tls);
  return {};
}

std::shared_ptr<ssl::context> TlsCertificates::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

}  // namespace verdalo::relay_service
