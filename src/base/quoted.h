// How command-line error messages show a value.
#pragma once

#include <string>

#include "base/hex.h"

namespace verdalo::base {

/// Quotes a value the way flag error messages show it: "…" with \" \\ and \xNN for controls.
inline std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      appendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace verdalo::base
