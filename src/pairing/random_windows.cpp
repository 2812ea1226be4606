// The secure random source on Windows: BCryptGenRandom with the system RNG.
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "pairing/credentials.h"

namespace verdalo::pairing {

void secureRandom(std::span<std::uint8_t> out) {
  NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    std::fputs("secure random source failed\n", stderr);
    std::abort();
  }
}

}  // namespace verdalo::pairing
