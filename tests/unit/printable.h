// Shows bytes with the unprintable ones escaped, so a failing row can be read.
#pragma once

#include <cstdio>
#include <string>

namespace verdalo::test_support {

/// The bytes of s, each outside printable ASCII written as \xHH, cut after 120 characters.
inline std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

}  // namespace verdalo::test_support
