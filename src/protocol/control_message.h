// Control messages: the JSON record a phone sends to drive the PC, and its decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verdalo::protocol {

/// One decoded control message; a fresh record per message, absent keys stay zero.
struct clientMsg {
  std::string T;
  double Dx = 0;
  double Dy = 0;
  std::string Text;
  std::uint16_t Code = 0;
  std::string Name;
};

/// How a payload fared in decoding.
enum class DecodeOutcome {
  ok,          ///< one valid JSON value that fills a clientMsg (an object, or null)
  badSyntax,   ///< not exactly one syntactically valid JSON value (maybe with white space)
  badContent,  ///< valid JSON, but not an object, a wrong type, or a number out of range
};

/// Decodes one payload into out (which must be fresh); out is meaningful only when ok.
DecodeOutcome decodeClientMsgInto(std::string_view payload, clientMsg& out);

/// Decodes one payload; nullopt when the message is invalid and must be dropped whole.
std::optional<clientMsg> decodeClientMsg(std::string_view payload);

/// Bound of a wheel or zoom amount before scaling: 1000/3 (6 × bound is exactly 2000).
inline constexpr double kWheelBound = 1000.0 / 3.0;

/// Bounds a wheel or zoom amount to [-kWheelBound, kWheelBound]; NaN passes through.
double clampWheel(double v);

/// Truncates a virtual-cursor coordinate toward zero for MoveAbs. NaN gives 0; values beyond
/// the 64-bit range (infinities included) give the nearest 64-bit limit, so no input is UB.
std::int64_t cursorToPixel(double v);

/// Truncates a bounded wheel amount toward zero; NaN gives 0, beyond 32 bits the nearest limit.
std::int32_t wheelToInt32(double v);

}  // namespace verdalo::protocol
