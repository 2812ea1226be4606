// The switch that keeps the browser closed.
#include "app/browser.h"

#include <string_view>

namespace verdalo::app {

bool browserDisabled(const char* noOpenValue) {
  return noOpenValue != nullptr && std::string_view(noOpenValue) == "1";
}

}  // namespace verdalo::app
