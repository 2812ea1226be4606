// The secure random source on Windows: BCryptGenRandom with the system RNG.
#include "pairing/random_windows.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "base/console.h"
#include "pairing/credentials.h"

namespace verdalo::pairing {

long systemSystemRandomFill(std::uint8_t* out, unsigned long size) {
  return BCryptGenRandom(nullptr, out, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

void fillRandomOrExit(std::span<std::uint8_t> out, SystemRandomFill source) {
  const long status = source(out.data(), static_cast<unsigned long>(out.size()));
  if (status == 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "启动失败: 安全随机数不可用 (BCryptGenRandom 0x%08lX)",
                static_cast<unsigned long>(status));
  base::fatal(text);
}

void secureRandom(std::span<std::uint8_t> out) { fillRandomOrExit(out, systemSystemRandomFill); }

}  // namespace verdalo::pairing
