// Splitting one fuzzer input into a few fields, so one byte string can drive several parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace verdalo::fuzz {

/// The input as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

/// Splits at '\n' into exactly `count` fields (missing ones empty, the last keeps the rest).
inline std::vector<std::string_view> splitFields(std::string_view text, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) break;
    out.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  out.push_back(text);
  while (out.size() < count) out.push_back({});
  return out;
}

/// A field that is absent when it is the single byte 0x01, as headers may be.
inline std::optional<std::string_view> optionalField(std::string_view f) {
  if (f == "\x01") return std::nullopt;
  return f;
}

}  // namespace verdalo::fuzz
