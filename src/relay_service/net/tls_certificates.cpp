// Loading the relay's certificate and key.
#include "relay_service/net/tls_certificates.h"

#include <ctime>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/context.hpp>

namespace verdalo::relay_service {

namespace ssl = boost::asio::ssl;

namespace {

/// TLS 1.2 suites: ECDHE key exchange with AEAD ciphers only (TLS 1.3 suites are all AEAD and
/// forward secret).
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";

/// When the context's certificate expires, seconds since the epoch; 0 when it cannot tell.
std::int64_t notAfter(SSL_CTX* ctx) {
  const X509* cert = SSL_CTX_get0_certificate(ctx);
  const ASN1_TIME* end = cert ? X509_get0_notAfter(cert) : nullptr;
  std::tm t{};
  if (!end || ASN1_TIME_to_tm(end, &t) != 1) return 0;
  return static_cast<std::int64_t>(timegm(&t));
}

}  // namespace

TlsCertificates::TlsCertificates(std::string certFile, std::string keyFile)
    : certFile_(std::move(certFile)), keyFile_(std::move(keyFile)) {}

std::string TlsCertificates::load() {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  boost::system::error_code ec;
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  // No renegotiation, no session tickets (nothing to rotate), the server's suite order, and for
  // TLS 1.2 only forward-secret AEAD suites.
  SSL_CTX* raw = tls->native_handle();
  SSL_CTX_set_options(raw, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_num_tickets(raw, 0);
  SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
  if (SSL_CTX_set_cipher_list(raw, kTls12Ciphers) != 1) return "TLS cipher list";
  tls->use_certificate_chain_file(certFile_, ec);
  if (ec) return "certificate " + certFile_ + ": " + ec.message();
  // Also checks that the key belongs to the certificate.
  tls->use_private_key_file(keyFile_, ssl::context::pem, ec);
  if (ec) return "key " + keyFile_ + ": " + ec.message();
  // A handshake holds its own reference to the OpenSSL context, so the old one may go as soon as
  // no handshake is being started with it.
  const std::int64_t expires = notAfter(raw);
  std::lock_guard lock(mu_);
  current_ = std::move(tls);
  expiry_.store(expires, std::memory_order_relaxed);
  return {};
}

std::shared_ptr<ssl::context> TlsCertificates::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

}  // namespace verdalo::relay_service
