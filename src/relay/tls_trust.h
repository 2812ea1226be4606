// The PC's default certificate trust, loaded into an OpenSSL context.
#pragma once

typedef struct ssl_ctx_st SSL_CTX;

namespace verdalo::relay {

/// Adds the platform's default trusted roots to ctx: on Linux the system store (which honours
/// SSL_CERT_FILE and SSL_CERT_DIR); on Windows the certificates of the "ROOT" system store,
/// read once at first use. Returns false when nothing could be loaded.
bool addDefaultTrust(SSL_CTX* ctx);

}  // namespace verdalo::relay
