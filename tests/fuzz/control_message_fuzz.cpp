// libFuzzer entry point: the control-message reader never crashes, decides the same way twice,
// and agrees with Boost.JSON on what is valid JSON and what the fields hold (where Boost.JSON
// can tell: it keeps only the last of repeated keys).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>

#include "protocol/control_message.h"
#include "unit/control_message_oracle.h"

namespace {

/// Members of every object in a value, nested ones included.
std::size_t memberCount(const boost::json::value& v) {
  std::size_t n = 0;
  if (v.is_object()) {
    for (const auto& kv : v.as_object()) n += 1 + memberCount(kv.value());
  } else if (v.is_array()) {
    for (const auto& e : v.as_array()) n += memberCount(e);
  }
  return n;
}

/// Whether some object of a valid JSON text repeats a key exactly. Boost.JSON keeps only the
/// last of such members, so its value cannot tell whether an earlier one had the wrong type
/// (which drops the message): one colon outside strings per member, against the members kept.
bool repeatsAKey(std::string_view text) {
  const auto v = verdalo::protocol::oracle::boostParse(text).value;
  if (v.is_null()) return false;
  std::size_t colons = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ':') {
      ++colons;
    }
  }
  return colons != memberCount(v);
}

/// Whether a JSON text holds a number that Boost.JSON 1.81 reads wrongly at the edges of the
/// double range: a zero written with an exponent (0e400 reads NaN: an overflowing power of ten
/// times zero), or text just above the largest double that still rounds to it (reads infinity).
bool holdsANumberAtTheRangeEdge(std::string_view text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    std::size_t end = i;
    bool nonZero = false, exponent = false;
    for (; end < text.size(); ++end) {
      const char d = text[end];
      if (d == 'e' || d == 'E') exponent = true;
      else if (!exponent && d >= '1' && d <= '9') nonZero = true;
      else if (!(d == '-' || d == '+' || d == '.' || (d >= '0' && d <= '9'))) break;
    }
    if (exponent && !nonZero) return true;
    const double v = std::strtod(std::string(text.substr(i, end - i)).c_str(), nullptr);
    if (std::isfinite(v) && std::fabs(v) >= 0.999999999999 * std::numeric_limits<double>::max()) return true;
    i = end - 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto a = verdalo::protocol::oracle::compare(text);
  if (!a.syntaxAgrees) std::abort();
  if (!a.contentAgrees && !repeatsAKey(text) && !holdsANumberAtTheRangeEdge(text)) std::abort();

  // Deterministic: the same bytes give the same record.
  const auto first = verdalo::protocol::decodeClientMsg(text);
  const auto second = verdalo::protocol::decodeClientMsg(text);
  if (first.has_value() != second.has_value()) std::abort();
  if (first) {
    if (first->T != second->T || first->Text != second->Text || first->Name != second->Name ||
        first->Code != second->Code || std::memcmp(&first->Dx, &second->Dx, sizeof(double)) != 0 ||
        std::memcmp(&first->Dy, &second->Dy, sizeof(double)) != 0) {
      std::abort();
    }
  }
  // The dispatch arithmetic helpers accept whatever a decoded message holds.
  if (first) {
    (void)verdalo::protocol::cursorToPixel(first->Dx);
    (void)verdalo::protocol::wheelToInt32(6 * verdalo::protocol::clampWheel(first->Dy));
  }
  return 0;
}
