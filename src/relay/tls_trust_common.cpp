// The host a relay's certificate must name, kept in the connection's verify parameters: OpenSSL
// checks it on Linux; the Windows check reads it back from there.
#include "relay/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace verdalo::relay {

bool expectHost(SSL* ssl, const std::string& host, bool isIp) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return isIp ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
              : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
}

}  // namespace verdalo::relay
