// Default trust on POSIX systems: OpenSSL's own default locations.
#include "relay/tls_trust.h"

#include <openssl/ssl.h>

namespace verdalo::relay {

bool useDefaultTrust(SSL_CTX* ctx) { return SSL_CTX_set_default_verify_paths(ctx) == 1; }

}  // namespace verdalo::relay
