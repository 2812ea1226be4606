// Reading a file carried inside the executable.
#include "base/embedded_file.h"

#include "base/console.h"

namespace verdalo::base {

std::string readEmbed(EmbeddedLookup lookup, std::string_view name, std::string_view missingBefore,
                      std::string_view missingAfter) {
  std::string out;
  if (!lookup(name, out)) fatal(std::string(missingBefore) + std::string(name) + std::string(missingAfter));
  return out;
}

}  // namespace verdalo::base
