// The secure random source on Windows: BCryptGenRandom with the system RNG.
#include "pairing/random_windows.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "base/console.h"
#include "base/texts.h"
#include "pairing/credentials.h"

namespace verdalo::pairing {

long systemSystemRandomFill(std::uint8_t* out, unsigned long size) {
  return BCryptGenRandom(nullptr, out, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

void fillRandomOrExit(std::span<std::uint8_t> out, SystemRandomFill source) {
  const long status = source(out.data(), static_cast<unsigned long>(out.size()));
  if (status == 0) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  using base::Text;
  base::fatal(base::say(Text::kFatalStart, {base::say(Text::kRandomUnavailable, {code})}));
}

void secureRandom(std::span<std::uint8_t> out) { fillRandomOrExit(out, systemSystemRandomFill); }

}  // namespace verdalo::pairing
