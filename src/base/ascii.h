// ASCII-only text steps that header fields, host names and proxy settings share.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::base {

/// s with A–Z turned to a–z; every other byte (UTF-8 included) stays as it is.
inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

/// s without the spaces and tabs at either end (HTTP's optional whitespace).
constexpr std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace verdalo::base
