// The web files carried inside the executable.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::app {

/// Copies the embedded file at path name (e.g. "web/host/host.html") into out; false if absent.
bool FindEmbedded(std::string_view name, std::string& out);

}  // namespace verdalo::app
