// libFuzzer entry point: the settings and remote-mode body readers never crash, decide the same
// way twice, ignore whatever follows a complete object, and read back the values the program writes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/host_body.h"
#include "protocol/status_document.h"

using namespace verdalo::protocol;

namespace {

bool sameSettings(const SettingsBody& a, const SettingsBody& b) {
  return a.error == b.error && std::memcmp(&a.sens, &b.sens, sizeof(double)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const SettingsBody s1 = parseSettingsBody(body), s2 = parseSettingsBody(body);
  const RemoteBody r1 = parseRemoteBody(body), r2 = parseRemoteBody(body);
  if (!sameSettings(s1, s2) || r1.error != r2.error || r1.enabled != r2.enabled) std::abort();
  // A refused body leaves its value at zero, so a caller can never act on half a body.
  if (s1.error != BodyError::None && s1.sens != 0) std::abort();
  if (r1.error != BodyError::None && r1.enabled) std::abort();
  if (s1.error == BodyError::None && !std::isfinite(s1.sens)) std::abort();

  // Only the first JSON value counts: after a complete object, any tail changes nothing.
  if (s1.error == BodyError::None && body.ends_with('}')) {
    const std::string tail = std::string(body) + "}]x\"\\" + std::string(body);
    if (!sameSettings(parseSettingsBody(tail), s1)) std::abort();
    const RemoteBody rt = parseRemoteBody(tail);
    if (rt.error != r1.error || rt.enabled != r1.enabled) std::abort();
  }

  // Round trip: any finite number written the way the program writes numbers reads back exactly.
  if (size >= 9) {
    double v;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v)) {
      std::string doc = "{\"sens\":";
      appendJsonNumber(doc, v);
      doc += "}";
      const SettingsBody back = parseSettingsBody(doc);
      if (back.error != BodyError::None || std::memcmp(&back.sens, &v, sizeof v) != 0) {
        // -0 may come back as 0; any other difference is a fault.
        if (!(v == 0 && back.error == BodyError::None && back.sens == 0)) std::abort();
      }
    }
    const bool on = data[8] & 1;
    const RemoteBody rb = parseRemoteBody(on ? "{\"enabled\":true}" : "{\"ENABLED\":false}");
    if (rb.error != BodyError::None || rb.enabled != on) std::abort();
  }
  return 0;
}
