// Hexadecimal digits, read and written: percent escapes, JSON \u escapes, tokens and dumps.
#pragma once

#include <string>

namespace verdalo::base {

/// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Which letters hexadecimal digits above 9 are written with.
enum class HexCase { lower, upper };

/// The digit of the low four bits of `value`.
constexpr char hexDigit(unsigned value, HexCase letters = HexCase::lower) {
  constexpr char kLower[] = "0123456789abcdef";
  constexpr char kUpper[] = "0123456789ABCDEF";
  return (letters == HexCase::upper ? kUpper : kLower)[value & 0xF];
}

/// Appends `byte` as two digits, the high half first.
inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::lower) {
  out += hexDigit(byte >> 4, letters);
  out += hexDigit(byte, letters);
}

}  // namespace verdalo::base
