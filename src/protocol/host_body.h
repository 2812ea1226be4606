// Reading the JSON bodies of the host page's settings and remote-mode requests.
#pragma once

#include <string_view>

namespace verdalo::protocol {

/// Outcome of reading a request body.
enum class BodyError {
  None,
  BadJson,  // empty, malformed, not an object (null excepted) or a member of the wrong type
};

/// The settings request: `sens` is 0 when the member is missing or null.
struct SettingsBody {
  BodyError error = BodyError::None;
  double sens = 0;
};

/// The remote-mode request: `enabled` is false when the member is missing or null.
struct RemoteBody {
  BodyError error = BodyError::None;
  bool enabled = false;
};

/// Reads the first JSON value of `body` (anything after it is ignored) as an object whose
/// member "sens" (letter case aside; the last such member wins) must be a number.
SettingsBody parseSettingsBody(std::string_view body);

/// Reads the first JSON value of `body` as an object whose member "enabled" must be a boolean.
RemoteBody parseRemoteBody(std::string_view body);

/// Whether a sensitivity factor is accepted: 0 < sens ≤ 20.
bool validSens(double sens);

/// Largest accepted sensitivity factor.
inline constexpr double kMaxSens = 20.0;

}  // namespace verdalo::protocol
