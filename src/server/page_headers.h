// Headers that keep the program's pages out of other sites' frames.
#pragma once

#include "protocol/http_types.h"

namespace verdalo::server {

/// The host pages' policy: inline script and style of the one host page, images, requests and
/// everything else from this origin only, and no framing by anyone.
inline constexpr const char* kHostPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

/// The phone page's policy: its script, style sheet and control channel from this origin only,
/// and no framing by anyone.
inline constexpr const char* kPhonePagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

/// Adds X-Frame-Options: DENY and the page's Content-Security-Policy to an answer.
void addNoFramingHeaders(protocol::HttpResponse& answer, const char* policy);

}  // namespace verdalo::server
