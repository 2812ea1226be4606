// Default trust on Windows: the certificates of the system "ROOT" store, copied into OpenSSL.
#include "relay/tls_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <string>
#include <vector>

namespace verdalo::relay {

namespace {

/// The DER bytes of every certificate in the ROOT store, read once.
const std::vector<std::string>& rootCertificates() {
  static std::vector<std::string> certs;
  static std::once_flag once;
  std::call_once(once, [] {
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store) return;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
      if (cert->dwCertEncodingType & X509_ASN_ENCODING) {
        certs.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
      }
    }
    CertCloseStore(store, 0);
  });
  return certs;
}

}  // namespace

bool addDefaultTrust(SSL_CTX* ctx) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  bool any = false;
  for (const auto& der : rootCertificates()) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) continue;
    // A certificate already present is not an error worth stopping for.
    if (X509_STORE_add_cert(store, x) == 1) any = true;
    X509_free(x);
  }
  return any;
}

}  // namespace verdalo::relay
