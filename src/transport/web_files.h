// The answers that serve the web files: each file's content type and cache rule, in one table.
// Plain records, no Beast.
#pragma once

#include <string>

#include "protocol/http_types.h"

namespace verdalo::transport {

/// The web files that the program and the relay service serve.
enum class WebFile { PhoneHTML, PhoneCSS, PhoneJS, HostHTML };

/// The 200 answer carrying a web file: its content type, and "Cache-Control: no-store" for the
/// phone page document only.
protocol::HttpResponse webFileAnswer(WebFile file, const std::string& body);

}  // namespace verdalo::transport
