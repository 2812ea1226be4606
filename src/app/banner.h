// The console banner printed once the server is listening.
#pragma once

#include <string>

#include "base/language.h"

namespace verdalo::app {

/// The banner text in lang, one line per item, each ending with a line break. A non-empty
/// plainRelay (a ws:// relay beyond this network) adds a line saying that it is unencrypted.
std::string bannerText(const std::string& localURL, bool remote, const std::string& remoteURL,
                       const std::string& lanURL, const std::string& plainRelay = {},
                       base::Language lang = base::language());

/// The farewell line printed after the server has stopped, in lang.
std::string farewellText(base::Language lang = base::language());

}  // namespace verdalo::app
