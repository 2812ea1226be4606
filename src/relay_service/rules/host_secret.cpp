// Host secrets hashed.
#include "relay_service/rules/host_secret.h"

#include <openssl/sha.h>

namespace verdalo::relay_service {

// Turns a secret of accepted length into its raw SHA-256 digest and any other into an empty
// string, which the room registry never matches.
std::string hostSecretHash(std::string_view secret) {
  if (secret.size() < kMinHostSecretLength || secret.size() > kMaxHostSecretLength) return {};
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

}  // namespace verdalo::relay_service
