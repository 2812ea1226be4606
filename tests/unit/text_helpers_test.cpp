// The small text helpers shared across the tree, as tables of known answers: ASCII case folding,
// hexadecimal digits read and written, and a request target split at its '?'.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/hex.h"
#include "protocol/request_target.h"
#include "unit/printable.h"

namespace {

using verdalo::test_support::printable;

TEST(TextHelpers, EqualsIgnoringAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"localhost", "LocalHost", true},
      {"Upgrade", "upgrade", true},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
      {"[", "{", false},
      {"Z", "z", true},
      {"A", "a", true},
      {"keep-alive", "keep-alivE ", false},  // lengths differ
      {"dx", "dy", false},
      // Bytes outside ASCII compare exactly: no Unicode folding, no locale.
      {"\xC3\x89", "\xC3\xA9", false},
      {"\xE2\x84\xAA", "k", false},  // the Kelvin sign
      {"\xC5\xBF", "s", false},      // long s
      {"\xC4\xB0", "i", false},      // dotted capital I
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(std::string(c.a)) + " / " + printable(std::string(c.b)));
    EXPECT_EQ(verdalo::base::equalsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(verdalo::base::equalsIgnoringAsciiCase(c.b, c.a), c.equal);
  }
}

TEST(TextHelpers, HexDigitsBothWays) {
  using verdalo::base::HexCase;
  struct Case {
    unsigned char byte;
    std::string_view lower, upper;
  };
  const Case cases[] = {
      {0x00, "00", "00"}, {0x09, "09", "09"}, {0x0A, "0a", "0A"}, {0x7F, "7f", "7F"},
      {0x80, "80", "80"}, {0xA5, "a5", "A5"}, {0xF0, "f0", "F0"}, {0xFF, "ff", "FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::string lower = ">", upper = ">";
    verdalo::base::appendHexByte(lower, c.byte);
    verdalo::base::appendHexByte(upper, c.byte, HexCase::upper);
    EXPECT_EQ(lower, ">" + std::string(c.lower));
    EXPECT_EQ(upper, ">" + std::string(c.upper));
    // Read back, each digit gives its half of the byte in either case.
    for (std::string_view written : {c.lower, c.upper}) {
      EXPECT_EQ(verdalo::base::hexValue(written[0]) * 16 + verdalo::base::hexValue(written[1]), c.byte);
    }
  }
  for (char c : std::string_view("gG/:@`\x7F\xFF ")) EXPECT_EQ(verdalo::base::hexValue(c), -1) << static_cast<int>(c);
}

TEST(TextHelpers, SplitTargetAtTheFirstQuestionMark) {
  struct Case {
    std::string_view target, path, query;
  };
  const Case cases[] = {
      {"", "", ""},
      {"/", "/", ""},
      {"/ws?k=abc&role=phone", "/ws", "k=abc&role=phone"},
      {"/ws?", "/ws", ""},
      {"?k=1", "", "k=1"},
      {"/a?b?c", "/a", "b?c"},  // only the first '?' parts them
      {"/%3F?x", "/%3F", "x"},  // nothing is decoded
      {"http://h:1/ws?k=a", "http://h:1/ws", "k=a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target));
    const auto parts = verdalo::protocol::splitTarget(c.target);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.query, c.query);
  }
}

}  // namespace
