#include "protocol/status_document.h"

#include "protocol/json_string.h"

#include <charconv>
#include <cmath>

namespace verdalo::protocol {

void appendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Plain decimals in the usual range, exponent form for very small and very large values;
  // both are the shortest digits that read back as exactly `v`.
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // "1e-07" becomes "1e-7"; two-digit and longer exponents stay as they are.
    const std::size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
  }
  out += text;
}

std::string statusDocument(const StatusSnapshot& s) {
  std::string out;
  out += "{\"connected\":";
  out += s.connected ? "true" : "false";
  out += ",\"input\":{\"ok\":";
  out += s.inputOk ? "true" : "false";
  out += ",\"player\":";
  appendJsonString(out, s.inputPlayer);
  out += ",\"reason\":";
  appendJsonString(out, s.inputReason);
  out += "},\"remote\":";
  out += s.remote ? "true" : "false";
  out += ",\"remoteConnected\":";
  out += s.remoteConnected ? "true" : "false";
  out += ",\"remotePhones\":";
  out += std::to_string(s.remotePhones);
  out += ",\"remoteURL\":";
  appendJsonString(out, s.remoteURL);
  out += ",\"sens\":";
  appendJsonNumber(out, s.sens);
  out += ",\"token\":";
  appendJsonString(out, s.token);
  out += ",\"url\":";
  appendJsonString(out, s.url);
  out += ",\"urls\":[";
  for (std::size_t i = 0; i < s.urls.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, s.urls[i]);
  }
  out += "]}\n";
  return out;
}

}  // namespace verdalo::protocol
