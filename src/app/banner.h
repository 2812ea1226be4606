// The console banner printed once the server is listening.
#pragma once

#include <string>

namespace verdalo::app {

/// The banner text, one line per item, each ending with a line break.
std::string bannerText(const std::string& localURL, bool remote, const std::string& remoteURL,
                       const std::string& lanURL);

/// The farewell line printed after the server has stopped.
inline constexpr const char* kFarewell = "已退出。\n";

}  // namespace verdalo::app
