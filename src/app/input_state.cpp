// How the status document names the input player and why input is off.
#include "app/input_state.h"

#include "base/texts.h"

namespace verdalo::app {

std::string playerName(const char* asked) {
  const std::string name = asked ? asked : "";
  if (!name.empty() && name != "auto") return name;
#ifdef _WIN32
  return "win32";
#else
  return "auto";
#endif
}

std::string inputOffReason(const std::string& disabledLine) {
  const std::string leadIn = base::say(base::Text::kInputDisabled, {""});
  if (disabledLine.starts_with(leadIn)) return disabledLine.substr(leadIn.size());
  return disabledLine;
}

}  // namespace verdalo::app
