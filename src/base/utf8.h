// Reading UTF-8 with one replacement rule for the whole program: each byte that does not start a
// well-formed sequence stands for one U+FFFD, and reading goes on at the next byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verdalo::base {

/// The character that stands for each byte that does not start a well-formed sequence.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Length (1 to 4) of the well-formed UTF-8 sequence at the start of text, or 0 when its first
/// byte starts none: a continuation byte, C0, C1 or F5 to FF, an overlong form, an encoded
/// surrogate, a value above U+10FFFF, or a sequence cut short. 0 for empty text.
std::size_t utf8SequenceLength(std::string_view text);

/// One character read from the start of non-empty text.
struct Utf8Char {
  char32_t codePoint;  ///< kReplacementCharacter for a byte that starts no well-formed sequence
  std::size_t length;  ///< bytes taken: the sequence's length, or 1 for a replaced byte
};

/// Reads the character at the start of non-empty text by the replacement rule.
Utf8Char readUtf8(std::string_view text);

/// Appends code point cp (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace verdalo::base
