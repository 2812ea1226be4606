#include "input/records.h"

#include "base/hex.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstddef>

namespace verdalo::input {
namespace {

// Offsets inside the record: the event area starts after the type and its alignment.
constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kData = 8;
constexpr std::size_t kMouseDx = kData + 0;
constexpr std::size_t kMouseDy = kData + 4;
constexpr std::size_t kMouseData = kData + 8;
constexpr std::size_t kMouseFlags = kData + 12;
constexpr std::size_t kKeyVk = kData + 0;
constexpr std::size_t kKeyScan = kData + 2;
constexpr std::size_t kKeyFlags = kData + 4;

void Put16(RawInput& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<std::uint8_t>(v);
  r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(RawInput& r, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t Get16(const RawInput& r, std::size_t at) {
  return static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8));
}

std::uint32_t Get32(const RawInput& r, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(r[at + i]) << (8 * i);
  return v;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

RawInput MouseRecord(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t mouseData) {
  RawInput r{};
  Put32(r, kTypeOffset, kInputMouse);
  Put32(r, kMouseDx, static_cast<std::uint32_t>(dx));
  Put32(r, kMouseDy, static_cast<std::uint32_t>(dy));
  Put32(r, kMouseData, static_cast<std::uint32_t>(mouseData));
  Put32(r, kMouseFlags, flags);
  return r;
}

RawInput KeyRecord(std::uint16_t vk, bool release) {
  RawInput r{};
  Put32(r, kTypeOffset, kInputKeyboard);
  Put16(r, kKeyVk, vk);
  Put32(r, kKeyFlags, release ? kKeyUp : 0);
  return r;
}

RawInput UnicodeRecord(std::uint16_t unit, bool release) {
  RawInput r{};
  Put32(r, kTypeOffset, kInputKeyboard);
  Put16(r, kKeyScan, unit);
  Put32(r, kKeyFlags, release ? (kKeyUnicode | kKeyUp) : kKeyUnicode);
  return r;
}

std::int32_t VirtualScreenMetric(const Rect& desktop, int index) {
  switch (index) {
    case kSmXVirtualScreen: return static_cast<std::int32_t>(desktop.left);
    case kSmYVirtualScreen: return static_cast<std::int32_t>(desktop.top);
    case kSmCxVirtualScreen: return static_cast<std::int32_t>(desktop.width);
    case kSmCyVirtualScreen: return static_cast<std::int32_t>(desktop.height);
    default: return 0;
  }
}

std::optional<Point> NormalisedMove(const Rect& desktop, std::int64_t x, std::int64_t y) {
  if (desktop.width < 1 || desktop.height < 1) return std::nullopt;
  if (x < desktop.left) x = desktop.left;
  if (x > desktop.left + desktop.width - 1) x = desktop.left + desktop.width - 1;
  if (y < desktop.top) y = desktop.top;
  if (y > desktop.top + desktop.height - 1) y = desktop.top + desktop.height - 1;
  // Multiply first, divide second, in double; the divisor is the full extent.
  const double nx = static_cast<double>(x - desktop.left) * 65535.0 / static_cast<double>(desktop.width);
  const double ny = static_cast<double>(y - desktop.top) * 65535.0 / static_cast<double>(desktop.height);
  // Both lie in [0, 65535) after clamping, so the conversion to int32 is defined.
  return Point{static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)};
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const base::Utf8Char c = base::readUtf8(utf8);
    AppendCodePoint(out, c.codePoint);
    utf8.remove_prefix(c.length);
  }
  return out;
}

DecodedRecord DecodeRecord(const RawInput& record) {
  DecodedRecord d;
  d.type = Get32(record, kTypeOffset);
  if (d.type == kInputMouse) {
    d.dx = static_cast<std::int32_t>(Get32(record, kMouseDx));
    d.dy = static_cast<std::int32_t>(Get32(record, kMouseDy));
    d.mouseData = static_cast<std::int32_t>(Get32(record, kMouseData));
    d.mouseFlags = Get32(record, kMouseFlags);
  } else if (d.type == kInputKeyboard) {
    d.vk = Get16(record, kKeyVk);
    d.scan = Get16(record, kKeyScan);
    d.keyFlags = Get32(record, kKeyFlags);
  }
  return d;
}

namespace {

/// The two lowercase digits of every byte value, at 2 × byte: one lookup per byte of a record.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (unsigned b = 0; b < 256; ++b) {
    pairs[2 * b] = base::hexDigit(b >> 4);
    pairs[2 * b + 1] = base::hexDigit(b);
  }
  return pairs;
}();

}  // namespace

void WriteHex(const RawInput& record, char* out) {
  for (std::uint8_t b : record) {
    *out++ = kHexPairs[2u * b];
    *out++ = kHexPairs[2u * b + 1];
  }
}

std::string ToHex(const RawInput& record) {
  std::string out(kHexRecordChars, '0');
  WriteHex(record, out.data());
  return out;
}

std::int64_t PixelFromNormalised(std::int64_t normalised, std::int64_t extent) {
  if (extent < 1 || normalised <= 0) return 0;
  // ceil(normalised * extent / 65535) in integers; both factors are far below 2^31.
  const std::int64_t p = (normalised * extent + kNormalisedMax - 1) / kNormalisedMax;
  return std::min(p, extent - 1);
}

}  // namespace verdalo::input
