// The PC's default certificate trust for the relay link's TLS.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace verdalo::relay {

/// Makes ctx check a server's certificate as the platform checks it for its own programs.
/// On Linux OpenSSL checks it against the system store (which honours SSL_CERT_FILE and
/// SSL_CERT_DIR). On Windows OpenSSL hands the server's chain to Windows' chain engine
/// (CertGetCertificateChain, then CertVerifyCertificateChainPolicy with the SSL policy and the
/// host name), so roots Windows fetches on demand, distrusted and revoked certificates count as
/// they do for Windows' own programs. Returns false when the trust could not be set up.
bool useDefaultTrust(SSL_CTX* ctx);

/// Names the host that the server's certificate must be valid for on ssl: a DNS name, or an
/// IPv4 or IPv6 literal (without brackets) when isIp. False when it cannot be set.
bool expectHost(SSL* ssl, const std::string& host, bool isIp);

}  // namespace verdalo::relay
