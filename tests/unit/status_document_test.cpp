// The status document: exact bytes, member order, string escapes and number forms.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "protocol/json_string.h"
#include "protocol/status_document.h"

using verdalo::protocol::appendJsonNumber;
using verdalo::protocol::appendJsonString;
using verdalo::protocol::StatusSnapshot;
using verdalo::protocol::statusDocument;

namespace {

// Pins the status document byte for byte, since its readers depend on member order, escapes and
// number forms. The first tests fill a StatusSnapshot and compare the whole text from
// statusDocument, so a moved, renamed or added member fails them. Tables then drive
// appendJsonString and appendJsonNumber directly, and the last test parses the sens member back
// out of a full document. Members a test leaves unset show the snapshot's defaults, such as input
// ok and sens 1.
TEST(StatusDocument, FreshServerBytes) {
  StatusSnapshot s;
  s.remoteURL = "http://203.0.113.80/phone/?k=23456789AB";
  s.sens = 1.0;
  s.token = "0123456789abcdef";
  s.url = "http://192.168.1.23:54321/?k=0123456789abcdef";
  s.urls = {"http://192.168.1.23:54321/?k=0123456789abcdef", "http://10.0.0.7:54321/?k=0123456789abcdef"};
  EXPECT_EQ(statusDocument(s),
            "{\"connected\":false,\"input\":{\"ok\":true,\"player\":\"\",\"reason\":\"\"},\"remote\":false,"
            "\"remoteConnected\":false,\"remotePhones\":0,\"remoteURL\":\"http://203.0.113.80/phone/?k=23456789AB\",\"sens\":1,\"token\":\"0123456789abcdef\","
            "\"url\":\"http://192.168.1.23:54321/?k=0123456789abcdef\","
            "\"urls\":[\"http://192.168.1.23:54321/?k=0123456789abcdef\",\"http://10.0.0.7:54321/?k=0123456789abcdef\"]}"
            "\n");
}

// With no addresses, urls must be an empty array, not null and not left out.
TEST(StatusDocument, FlagsSetAndNoAddresses) {
  StatusSnapshot s;
  s.connected = true;
  s.remote = true;
  s.remoteConnected = true;
  s.remoteURL = "https://r.example:8443/phone/?k=ZZZZZZZZZZ";
  s.sens = 2.25;
  s.token = "ffffffffffffffff";
  s.url = "http://127.0.0.1:40000/?k=ffffffffffffffff";
  EXPECT_EQ(statusDocument(s),
            "{\"connected\":true,\"input\":{\"ok\":true,\"player\":\"\",\"reason\":\"\"},\"remote\":true,\"remoteConnected\":true,\"remotePhones\":0,"
            "\"remoteURL\":\"https://r.example:8443/phone/?k=ZZZZZZZZZZ\",\"sens\":2.25,\"token\":\"ffffffffffffffff\","
            "\"url\":\"http://127.0.0.1:40000/?k=ffffffffffffffff\",\"urls\":[]}\n");
}

TEST(StatusDocument, OnlyConnectedSet) {
  // Each flag lands in its own member.
  StatusSnapshot s;
  s.connected = true;
  s.sens = 0.5;
  const std::string doc = statusDocument(s);
  EXPECT_EQ(doc,
            "{\"connected\":true,\"input\":{\"ok\":true,\"player\":\"\",\"reason\":\"\"},\"remote\":false,\"remoteConnected\":false,\"remotePhones\":0,\"remoteURL\":\"\",\"sens\":0.5,"
            "\"token\":\"\",\"url\":\"\",\"urls\":[]}\n");
  // The pair is deliberately uneven: with remote still false, swapped members would show, and so
  // would a document that worked out one flag from the other.
  s.connected = false;
  s.remoteConnected = true;
  EXPECT_NE(statusDocument(s).find("\"remote\":false,\"remoteConnected\":true"), std::string::npos);
}

// Members are sorted by byte value: input falls between connected and remote, and remotePhones
// between remoteConnected and remoteURL, because C < P < U. The reason text also shows that
// strings inside input are escaped.
TEST(StatusDocument, InputAndRemotePhonesInNameOrder) {
  StatusSnapshot s;
  s.inputOk = false;
  s.inputPlayer = "x11";
  s.inputReason = "no display <:0>";
  s.remote = true;
  s.remoteConnected = true;
  s.remotePhones = 3;
  EXPECT_EQ(statusDocument(s),
            "{\"connected\":false,\"input\":{\"ok\":false,\"player\":\"x11\",\"reason\":\"no display \\u003c:0\\u003e\"},"
            "\"remote\":true,\"remoteConnected\":true,\"remotePhones\":3,\"remoteURL\":\"\",\"sens\":1,\"token\":\"\","
            "\"url\":\"\",\"urls\":[]}\n");
}

TEST(StatusDocument, StringEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a<b>c&d", "\"a\\u003cb\\u003ec\\u0026d\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x01\x08\x0c\x1f", 5), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""},  // the neighbours stay as they are
      {"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is kept as UTF-8
      {"a\xffz", "\"a\\ufffdz\""},
      {"\xc3", "\"\\ufffd\""},                            // cut short at the end
      {"\xc3(", "\"\\ufffd(\""},                          // bad continuation
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                 // overlong form
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},      // overlong three-byte form
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},      // encoded surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\xf0\x9f\x98", "\"\\ufffd\\ufffd\\ufffd\""},      // four-byte form cut short
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},       // U+10FFFF itself
  };
  for (const Case& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << "input of " << c.in.size() << " bytes";
  }
}

// Covers the address and token strings and the elements of urls, so a member written without
// appendJsonString's escapes would fail here.
TEST(StatusDocument, EscapesReachEveryStringMember) {
  StatusSnapshot s;
  s.remoteURL = "<r>";
  s.token = "&t";
  s.url = "u\xe2\x80\xa8";
  s.urls = {"<a>", "b&"};
  EXPECT_EQ(statusDocument(s),
            "{\"connected\":false,\"input\":{\"ok\":true,\"player\":\"\",\"reason\":\"\"},\"remote\":false,\"remoteConnected\":false,\"remotePhones\":0,\"remoteURL\":\"\\u003cr\\u003e\","
            "\"sens\":1,\"token\":\"\\u0026t\",\"url\":\"u\\u2028\",\"urls\":[\"\\u003ca\\u003e\",\"b\\u0026\"]}\n");
}

TEST(StatusDocument, NumberForms) {
  struct Case {
    double in;
    const char* out;
  };
  // Numbers take the shortest digits that read back as the same double. Plain decimals run from
  // 1e-6 up to, but not including, 1e21: 1e20 is written with 21 digits, 1e21 as 1e+21. Exponents
  // have no leading zeros, so 1e-7 is not 1e-07. The sign of negative zero is kept, and NaN and
  // infinity become null because JSON has no form for them.
  const Case cases[] = {
      {1, "1"},
      {0.5, "0.5"},
      {2.25, "2.25"},
      {20, "20"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {19.999999999999996, "19.999999999999996"},
      {123456789, "123456789"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1.234e-10, "1.234e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0, "0"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {-1e-7, "-1e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendJsonNumber(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(StatusDocument, NumbersReadBackExactly) {
  // The list takes in the extremes, where digits are easily lost: the smallest subnormal, the
  // smallest normal double and the largest finite one, besides values on both sides of the
  // switches to exponent form.
  const double values[] = {1,     0.5,   2.25,   20,     0.1,   0.2,      0.3,   1e-7,   5e-324, 2.2250738585072014e-308,
                           1e21,  1e22,  9.5e-7, 1e-6,   7.0001, 19.99999, 3e-9,  4.9e-324, 1.7976931348623157e308,
                           123.456, 0.000123, 6.02214076e23};
  for (double v : values) {
    StatusSnapshot s;
    s.sens = v;
    const std::string doc = statusDocument(s);
    const std::size_t at = doc.find("\"sens\":");
    // The test must stop here if the member is missing, since the pointer below is computed from
    // this position.
    ASSERT_NE(at, std::string::npos);
    // 7 is the length of "sens": with its two quotes and the colon.
    const char* first = doc.data() + at + 7;
    double back = 0;
    const auto res = std::from_chars(first, doc.data() + doc.size(), back);
    ASSERT_EQ(res.ec, std::errc()) << v;
    // from_chars stops at the first character that can't belong to the number, so anything but the
    // comma means stray characters after the value.
    EXPECT_EQ(*res.ptr, ',') << "the number ends at its member";
    // Comparing the bytes asks for the identical double; == would also let 0 pass for -0.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << "value " << v << " written as " << std::string(first, res.ptr);
  }
}

}  // namespace
