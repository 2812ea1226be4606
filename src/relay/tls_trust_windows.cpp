// Default trust on Windows: OpenSSL hands each server chain to Windows' chain engine, which
// builds it (fetching roots and issuers it keeps off disk), checks distrust and revocation, and
// applies the SSL policy with the relay's host name.
#include "relay/tls_trust.h"

// CERT_CHAIN_PARA with its retrieval timeout.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "base/wide.h"

namespace verdalo::relay {

namespace {

/// fdwChecks bit of the SSL policy that leaves revocation out (wininet.h's
/// SECURITY_FLAG_IGNORE_REVOCATION; that header is not included for one constant).
constexpr DWORD kIgnoreRevocation = 0x00000080;

/// Time the chain engine may spend in all for fetching issuers, roots and revocation lists of
/// one chain, ms; the whole dial has 10 s.
constexpr DWORD kUrlRetrievalMs = 5000;

/// The DER bytes of a certificate; empty when it cannot be encoded.
std::string derOf(X509* cert) {
  const int len = i2d_X509(cert, nullptr);
  if (len <= 0) return {};
  std::string der(static_cast<std::size_t>(len), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509(cert, &p) != len) return {};
  return der;
}

/// The chain engine's own verdict from a chain's error status: every error refuses but not
/// knowing the revocation status (no revocation list named, or none reachable in time), which
/// browsers accept too; a certificate listed as revoked is refused. Checked before the SSL
/// policy because not every implementation of that policy refuses a chain that ends short of a
/// trusted root (Wine's accepts it).
DWORD chainVerdict(DWORD status) {
  status &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (status == CERT_TRUST_NO_ERROR) return ERROR_SUCCESS;
  if (status & CERT_TRUST_IS_REVOKED) return static_cast<DWORD>(CRYPT_E_REVOKED);
  if (status & CERT_TRUST_IS_EXPLICIT_DISTRUST) return static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST);
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  if (status & CERT_TRUST_IS_PARTIAL_CHAIN) return static_cast<DWORD>(CERT_E_CHAINING);
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<DWORD>(CERT_E_EXPIRED);
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
  return static_cast<DWORD>(CERT_E_CHAINING);
}

/// Windows' verdict on the chain that starts at leaf, with the server's other certificates as
/// candidate issuers: ERROR_SUCCESS, or the error of the chain engine or of the SSL policy
/// (CERT_E_UNTRUSTEDROOT, CERT_E_EXPIRED, CERT_E_CN_NO_MATCH, CRYPT_E_REVOKED, ...).
/// serverName null: the name is checked elsewhere.
DWORD windowsVerdict(X509* leaf, STACK_OF(X509)* others, const wchar_t* serverName) {
  const std::string leafDer = derOf(leaf);
  if (leafDer.empty()) return static_cast<DWORD>(CRYPT_E_ASN1_ERROR);
  PCCERT_CONTEXT leafContext = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(leafDer.data()), static_cast<DWORD>(leafDer.size()));
  if (!leafContext) return GetLastError();
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!extra) {
    const DWORD err = GetLastError();
    CertFreeCertificateContext(leafContext);
    return err;
  }
  for (int i = 0; others && i < sk_X509_num(others); ++i) {
    X509* cert = sk_X509_value(others, i);
    if (X509_cmp(cert, leaf) == 0) continue;
    const std::string der = derOf(cert);
    if (der.empty()) continue;
    // A certificate Windows cannot parse is simply not offered as an issuer.
    CertAddEncodedCertificateToStore(extra, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
  }

  // A chain for server authentication, as the SSL policy wants it.
  LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
  chainPara.dwUrlRetrievalTimeout = kUrlRetrievalMs;
  // Revocation of every certificate but the root, the fetches bounded in all by the timeout.
  const DWORD chainFlags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  DWORD verdict = ERROR_SUCCESS;
  if (!CertGetCertificateChain(nullptr, leafContext, nullptr, extra, &chainPara, chainFlags, nullptr, &chain)) {
    verdict = GetLastError();
  } else if (const DWORD engine = chainVerdict(chain->TrustStatus.dwErrorStatus); engine != ERROR_SUCCESS) {
    verdict = engine;
    CertFreeCertificateChain(chain);
  } else {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // Revocation was judged above from the chain's own status.
    ssl.fdwChecks = kIgnoreRevocation;
    ssl.pwszServerName = const_cast<wchar_t*>(serverName);
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
      verdict = GetLastError();
    } else {
      verdict = status.dwError;
    }
    CertFreeCertificateChain(chain);
  }
  CertCloseStore(extra, 0);
  CertFreeCertificateContext(leafContext);
  return verdict;
}

/// The OpenSSL verify error that says best what Windows refused, for the dial's log line.
int openSslErrorOf(DWORD verdict) {
  switch (static_cast<HRESULT>(verdict)) {
    case CERT_E_EXPIRED:
      return X509_V_ERR_CERT_HAS_EXPIRED;
    case CERT_E_CN_NO_MATCH:
      return X509_V_ERR_HOSTNAME_MISMATCH;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
      return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    case CRYPT_E_REVOKED:
      return X509_V_ERR_CERT_REVOKED;
    case CERT_E_WRONG_USAGE:
      return X509_V_ERR_INVALID_PURPOSE;
    case TRUST_E_CERT_SIGNATURE:
      return X509_V_ERR_CERT_SIGNATURE_FAILURE;
    case TRUST_E_EXPLICIT_DISTRUST:
      return X509_V_ERR_CERT_REJECTED;
    default:
      return X509_V_ERR_APPLICATION_VERIFICATION;
  }
}

/// Takes the place of OpenSSL's chain check. A DNS name goes to Windows' SSL policy; an address
/// literal is compared with the certificate's IP addresses here, because the SSL policy matches
/// names only on some Windows versions (and under Wine).
int verifyWithWindows(X509_STORE_CTX* ctx, void*) {
  X509* leaf = X509_STORE_CTX_get0_cert(ctx);
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!leaf || !ssl) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // The getters complain on OpenSSL's error queue about whichever of name and address is unset.
  ERR_set_mark();
  std::wstring name;
  if (const char* host = X509_VERIFY_PARAM_get0_host(param, 0)) name = base::wideOfUtf8(host);
  char* ip = X509_VERIFY_PARAM_get1_ip_asc(param);
  ERR_pop_to_mark();
  const bool ipMatches = !ip || X509_check_ip_asc(leaf, ip, 0) == 1;
  const bool named = ip || !name.empty();
  OPENSSL_free(ip);
  if (!named) {
    // Every relay connection names its host; a chain without one is never accepted.
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }
  const DWORD verdict =
      windowsVerdict(leaf, X509_STORE_CTX_get0_untrusted(ctx), name.empty() ? nullptr : name.c_str());
  if (verdict != ERROR_SUCCESS) {
    X509_STORE_CTX_set_error(ctx, openSslErrorOf(verdict));
    return 0;
  }
  if (!ipMatches) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_IP_ADDRESS_MISMATCH);
    return 0;
  }
  X509_STORE_CTX_set_error(ctx, X509_V_OK);
  return 1;
}

}  // namespace

bool useDefaultTrust(SSL_CTX* ctx) {
  SSL_CTX_set_cert_verify_callback(ctx, verifyWithWindows, nullptr);
  return true;
}

}  // namespace verdalo::relay
