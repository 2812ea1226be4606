// The one UTF-8 reading rule of the program (control-message strings, typed text, the status
// document): each byte that does not start a well-formed sequence is one U+FFFD, and reading
// goes on at the next byte.
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace verdalo::base {
namespace {

constexpr char32_t R = kReplacementCharacter;

/// Every character of text as the rule reads it.
std::u32string readAll(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const Utf8Char c = readUtf8(text);
    out.push_back(c.codePoint);
    text.remove_prefix(c.length);
  }
  return out;
}

TEST(Utf8, ReplacementRuleTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string read;
  };
  const Case cases[] = {
      {"empty", "", U""},
      {"ASCII", "Hi!", U"Hi!"},
      {"NUL is a character", std::string("\0", 1), std::u32string(1, U'\0')},
      {"two bytes", "\xC3\xA9", U"\u00E9"},
      {"three bytes", "\xE4\xB8\xAD", U"\u4E2D"},
      {"last before the surrogates", "\xED\x9F\xBF", U"\uD7FF"},
      {"first after the surrogates", "\xEE\x80\x80", U"\uE000"},
      {"a real U+FFFD", "\xEF\xBF\xBD", U"\uFFFD"},
      {"U+FFFF", "\xEF\xBF\xBF", U"\uFFFF"},
      {"U+10000", "\xF0\x90\x80\x80", U"\U00010000"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"lone FF between letters", "a\xFF" "b", {U'a', R, U'b'}},
      {"F5 never leads", "\xF5\x80", {R, R}},
      {"stray continuation, then a valid one", "\x80\xC3\xA9", {R, U'\u00E9'}},
      {"two-byte lead at the end", "\xC3", {R}},
      {"bad continuation", "\xC3(", {R, U'('}},
      {"lead followed by a lead", "\xC3\xC3\xA9", {R, U'\u00E9'}},
      {"three-byte form cut short", "\xE2\x82", {R, R}},
      {"four-byte form cut short at the end", "\xF0\x9F\x98", {R, R, R}},
      {"four-byte form cut short before a letter", "\xF0\x9F\x98x", {R, R, R, U'x'}},
      {"overlong two-byte NUL", "\xC0\x80", {R, R}},
      {"overlong two-byte slash", "\xC0\xAF", {R, R}},
      {"overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
      {"encoded high surrogate", "\xED\xA0\x80", {R, R, R}},
      {"encoded low surrogate between letters", "a\xED\xBF\xBF" "b", {U'a', R, R, R, U'b'}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readAll(c.bytes), c.read) << c.name;
    if (c.bytes.empty()) continue;
    // A replaced byte is taken alone; a well-formed sequence whole.
    const std::size_t n = utf8SequenceLength(c.bytes);
    EXPECT_EQ(readUtf8(c.bytes).length, n == 0 ? 1 : n) << c.name;
  }
}

TEST(Utf8, WritesWhatItReads) {
  for (char32_t cp : {U'\0', U'A', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                      U'\uFFFD', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    appendUtf8(bytes, cp);
    EXPECT_EQ(utf8SequenceLength(bytes), bytes.size()) << static_cast<unsigned>(cp);
    EXPECT_EQ(readAll(bytes), std::u32string(1, cp)) << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace verdalo::base
