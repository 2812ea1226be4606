#include "protocol/status_document.h"

#include "base/hex.h"
#include "base/utf8.h"

#include <charconv>
#include <cmath>

namespace verdalo::protocol {

namespace {

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  base::appendHexByte(out, static_cast<unsigned char>(code >> 8));
  base::appendHexByte(out, static_cast<unsigned char>(code));
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) appendUnicodeEscape(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t len = base::utf8SequenceLength(text.substr(i));
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view seq = text.substr(i, len);
    if (seq == "\xE2\x80\xA8") out += "\\u2028";
    else if (seq == "\xE2\x80\xA9") out += "\\u2029";
    else out += seq;
    i += len;
  }
  out += '"';
}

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
  out += ",\"remote\":";
  out += s.remote ? "true" : "false";
  out += ",\"remoteConnected\":";
  out += s.remoteConnected ? "true" : "false";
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
