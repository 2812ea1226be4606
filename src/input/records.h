// Building and reading the 40-byte Windows INPUT records; pure functions, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/input.h"

namespace verdalo::input {

/// Record types written into the first four bytes.
inline constexpr std::uint32_t kInputMouse = 0;
inline constexpr std::uint32_t kInputKeyboard = 1;

/// Mouse event flags.
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseHWheel = 0x1000;
inline constexpr std::uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;
/// The flags of an absolute move over the whole virtual desktop.
inline constexpr std::uint32_t kMouseMoveAbsolute = kMouseMove | kMouseVirtualDesk | kMouseAbsolute;

/// Keyboard event flags.
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyUnicode = 0x0004;

/// Virtual-key codes of the modifiers.
inline constexpr std::uint16_t kVkShift = 0x10;
inline constexpr std::uint16_t kVkControl = 0x11;
inline constexpr std::uint16_t kVkMenu = 0x12;
inline constexpr std::uint16_t kVkLWin = 0x5B;

/// GetSystemMetrics indices of the virtual-desktop rectangle.
inline constexpr int kSmXVirtualScreen = 76;
inline constexpr int kSmYVirtualScreen = 77;
inline constexpr int kSmCxVirtualScreen = 78;
inline constexpr int kSmCyVirtualScreen = 79;

/// Normalised coordinates of an absolute move run from 0 to this value across the desktop.
inline constexpr std::int64_t kNormalisedMax = 65535;

/// Builds a mouse record with the four given fields; every other byte is 0.
RawInput MouseRecord(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t mouseData);

/// Builds a virtual-key record: press (flags 0) or release (kKeyUp).
RawInput KeyRecord(std::uint16_t vk, bool release);

/// Builds a text-unit record carrying one UTF-16 code unit: press 0x0004, release 0x0006.
RawInput UnicodeRecord(std::uint16_t unit, bool release);

/// What GetSystemMetrics answers for one index (76..79) on a desktop rectangle; 0 for others.
std::int32_t VirtualScreenMetric(const Rect& desktop, int index);

/// The normalised 0..65535 point of an absolute move, or nothing when the desktop has no area.
std::optional<Point> NormalisedMove(const Rect& desktop, std::int64_t x, std::int64_t y);

/// The pixel (0 .. extent-1) that an absolute move to `pixel` normalised into `normalised`:
/// the smallest p with floor(p * 65535 / extent) >= normalised, clamped to the extent.
std::int64_t PixelFromNormalised(std::int64_t normalised, std::int64_t extent);

/// Decodes UTF-8 into UTF-16 code units; each byte outside a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

/// The fields of a record as read back from its bytes.
struct DecodedRecord {
  std::uint32_t type = 0;       ///< kInputMouse or kInputKeyboard
  std::int32_t dx = 0;          ///< mouse: normalised or relative x
  std::int32_t dy = 0;          ///< mouse: normalised or relative y
  std::int32_t mouseData = 0;   ///< mouse: wheel amount
  std::uint32_t mouseFlags = 0; ///< mouse: event flags
  std::uint16_t vk = 0;         ///< keyboard: virtual-key code
  std::uint16_t scan = 0;       ///< keyboard: text unit
  std::uint32_t keyFlags = 0;   ///< keyboard: event flags
};

/// Reads the fields of a record back from its bytes.
DecodedRecord DecodeRecord(const RawInput& record);

/// Characters of a record written as hexadecimal digits.
inline constexpr std::size_t kHexRecordChars = 2 * sizeof(RawInput);

/// Writes the record as kHexRecordChars lowercase hexadecimal digits to out, without a
/// terminator: the trace line of a record without a string on the heap.
void WriteHex(const RawInput& record, char* out);

/// The record as 80 lowercase hexadecimal digits.
std::string ToHex(const RawInput& record);

}  // namespace verdalo::input
