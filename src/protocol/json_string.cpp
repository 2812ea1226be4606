// JSON strings as the status document and the relay's log lines write them.
#include "protocol/json_string.h"

#include "base/hex.h"
#include "base/utf8.h"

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
        // Escaping these keeps the text from forming tags or entities if the JSON is placed inside
        // HTML.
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
    // U+2028 and U+2029 are legal in JSON strings, but older JavaScript treats them as line ends
    // inside literals; other sequences are copied unchanged.
    const std::string_view seq = text.substr(i, len);
    if (seq == "\xE2\x80\xA8") out += "\\u2028";
    else if (seq == "\xE2\x80\xA9") out += "\\u2029";
    else out += seq;
    i += len;
  }
  out += '"';
}

}  // namespace verdalo::protocol
