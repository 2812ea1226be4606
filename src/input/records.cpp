#include "input/records.h"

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

constexpr char16_t kReplacement = 0xFFFD;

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

// Length of the sequence a lead byte starts, and the allowed range of its second byte
// (which excludes overlong forms, surrogates and values above U+10FFFF); 0 for a bad lead.
struct Lead {
  int length;
  std::uint8_t secondLow;
  std::uint8_t secondHigh;
};

Lead LeadOf(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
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
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const auto b0 = static_cast<std::uint8_t>(utf8[i]);
    const Lead lead = LeadOf(b0);
    if (lead.length == 1) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // A bad lead byte, a truncated sequence or a bad continuation: the first byte alone is
    // replaced and decoding resumes at the next byte, so every bad byte gets its own U+FFFD.
    bool ok = lead.length != 0 && i + lead.length <= n;
    if (ok) {
      const auto b1 = static_cast<std::uint8_t>(utf8[i + 1]);
      ok = b1 >= lead.secondLow && b1 <= lead.secondHigh;
      for (int k = 2; ok && k < lead.length; ++k) {
        const auto bk = static_cast<std::uint8_t>(utf8[i + k]);
        ok = bk >= 0x80 && bk <= 0xBF;
      }
    }
    if (!ok) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = b0 & (0xFF >> (lead.length + 1));
    for (int k = 1; k < lead.length; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    AppendCodePoint(out, cp);
    i += lead.length;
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

std::string ToHex(const RawInput& record) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(record.size() * 2);
  for (std::uint8_t b : record) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace verdalo::input
