// The secure random source on Linux: getrandom.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "pairing/credentials.h"

namespace verdalo::pairing {

void secureRandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fputs("secure random source failed\n", stderr);
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace verdalo::pairing
