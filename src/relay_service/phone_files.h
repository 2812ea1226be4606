// The phone page's three files, embedded in verdalo-relay at build time from web/phone.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::relay_service {

/// The phone page as served under "/phone/".
struct PhoneFiles {
  std::string html;  ///< "/phone/"
  std::string css;   ///< "/phone/style.css"
  std::string js;    ///< "/phone/app.js"
};

/// Copies the embedded file at path name (e.g. "web/phone/app.js") into out; false if absent.
bool FindEmbedded(std::string_view name, std::string& out);

}  // namespace verdalo::relay_service
