// ASCII-only text steps that header fields, host names, JSON keys and proxy settings share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verdalo::base {

/// c turned to a–z if it is one of A–Z; any other byte as it is.
constexpr char asciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// s with A–Z turned to a–z; every other byte (UTF-8 included) stays as it is.
inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLowerChar(c);
  return out;
}

/// Whether a and b are equal once A–Z are taken as a–z (header names and tokens, host names,
/// JSON keys); bytes outside ASCII must match exactly.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLowerChar(a[i]) != asciiLowerChar(b[i])) return false;
  }
  return true;
}

/// s without the spaces and tabs at either end (HTTP's optional whitespace).
constexpr std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace verdalo::base
