// Known-answer tables for the control-message decoder.
#include "protocol/control_message.h"
#include "unit/printable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace verdalo::protocol {
namespace {

using test_support::printable;

using namespace std::string_literals;

// UTF-8 form of U+FFFD. The expected texts hold one for each unpaired surrogate escape and one for
// each byte of an invalid sequence, so the cut-off pair E2 82 gives two and ED A0 80 gives three.
// It must stay above kAccepted, which reads it while both are initialised at start-up in order of
// definition.
const std::string kFFFD = "\xEF\xBF\xBD";

// The payload is a std::string rather than a C string, so a row can carry NUL bytes and invalid
// UTF-8 with its length intact.
struct Accepted {
  std::string payload;
  clientMsg want;
};

// Builds a clientMsg in field order T, Dx, Dy, Text, Code, Name.
clientMsg msg(std::string t, double dx = 0, double dy = 0, std::string text = "",
              std::uint16_t code = 0, std::string name = "") {
  // All six fields are assigned, so an expected value never depends on what a default-constructed
  // clientMsg holds. A field that a row leaves out is therefore expected to be zero or empty.
  clientMsg m;
  m.T = std::move(t);
  m.Dx = dx;
  m.Dy = dy;
  m.Text = std::move(text);
  m.Code = code;
  m.Name = std::move(name);
  return m;
}

const std::vector<Accepted> kAccepted = {
    // The message form and white space around the one value.
    {R"({"t":"move","dx":3.5,"dy":-1.25})", msg("move", 3.5, -1.25)},
    {" \t\r\n{\"t\":\"click\"} \n\r\t", msg("click")},
    {R"({ "t" : "click" , "dx" : 1 })", msg("click", 1)},
    {R"({"t":"key","text":"abc","code":7,"name":"n","dx":1,"dy":2})", msg("key", 1, 2, "abc", 7, "n")},
    {"{}", msg("")},
    // null is an empty message; a null value behaves like an absent key: it changes nothing,
    // so a field keeps what an earlier occurrence of its key gave it.
    {"null", msg("")},
    {"  null\n", msg("")},
    {R"({"t":null,"dx":null,"dy":null,"text":null,"code":null,"name":null})", msg("")},
    {R"({"t":"click","t":null})", msg("click")},
    {R"({"t":"click","T":null})", msg("click")},
    {R"({"t":"move","dx":5,"dx":null})", msg("move", 5)},
    {R"({"t":null,"T":"click"})", msg("click")},
    {R"({"dx":5,"DX":null,"code":3,"Code":null,"name":"n","NAME":null,"text":"x","tExt":null})",
     msg("", 5, 0, "x", 3, "n")},
    // Keys: exact, then without regard to letter case; the last occurrence wins.
    {R"({"T":"click"})", msg("click")},
    {R"({"t":"a","T":"b"})", msg("b")},
    {R"({"T":"b","t":"a"})", msg("a")},
    {R"({"DX":1,"dx":2,"Dx":3})", msg("", 3)},
    {R"({"dY":-4,"Dy":-5})", msg("", 0, -5)},
    {R"({"TEXT":"x","Text":"y"})", msg("", 0, 0, "y")},
    {R"({"Code":8,"CODE":9})", msg("", 0, 0, "", 9)},
    {R"({"nAmE":"nextapp"})", msg("", 0, 0, "", 0, "nextapp")},
    {R"({"\u0074":"click"})", msg("click")},
    {R"({"\u0054":"click"})", msg("click")},
    {R"({"d\u0058":2})", msg("", 2)},
    // Near misses are unknown keys: fullwidth letters, extra spaces, other words.
    {"{\"\xEF\xBD\x94\":\"click\"}", msg("")},
    {R"({"t ":"click"," t":"x","tt":"y","dxx":1})", msg("")},
    {"{\"t\xFF\":\"x\",\"t\":\"click\"}", msg("click")},
    // Unknown keys are skipped whatever their value, however deeply nested.
    {R"({"t":"click","extra":[1,2]})", msg("click")},
    {R"({"x":{"a":[1,{"b":null}],"c":"d"},"t":"click","y":[[],{}],"z":true,"w":false,"v":-1.5e3})",
     msg("click")},
    {R"({"extra":"1","t":"click","more":{"dx":"1"}})", msg("click")},
    {R"({"big":1e400,"neg":-1e99999999999,"t":"click"})", msg("click")},
    {R"({"s":"\ud800","t":"click"})", msg("click")},
    // dx and dy take any finite JSON number.
    {R"({"dx":0.1,"dy":-0.5})", msg("", 0.1, -0.5)},
    {R"({"dx":1E2,"dy":2e+1})", msg("", 100, 20)},
    {R"({"dx":25e-1,"dy":-0.0e0})", msg("", 2.5, 0)},
    {R"({"dx":1.7976931348623157e308,"dy":-1.7976931348623157e308})",
     msg("", std::numeric_limits<double>::max(), -std::numeric_limits<double>::max())},
    {R"({"dx":4.9e-324})", msg("", std::numeric_limits<double>::denorm_min())},
    {R"({"dx":1e-400,"dy":-0.)" + std::string(400, '0') + "1}", msg("", 0, 0)},
    {R"({"dx":2e-324,"dy":-3e-324})", msg("", 0, -std::numeric_limits<double>::denorm_min())},
    {R"({"dx":12345678901234567890123})", msg("", 1.2345678901234568e22)},
    {R"({"dx":0.30000000000000004})", msg("", 0.30000000000000004)},
    // code: a plain decimal integer from 0 to 65535.
    {R"({"t":"vk","code":8})", msg("vk", 0, 0, "", 8)},
    {R"({"code":0})", msg("", 0, 0, "", 0)},
    {R"({"code":65535})", msg("", 0, 0, "", 65535)},
    // Strings: escapes resolved, surrogate pairs joined, faults become U+FFFD.
    {R"({"text":"h\u00e9llo"})", msg("", 0, 0, "h\xC3\xA9llo")},
    {"{\"text\":\"h\xC3\xA9llo\"}", msg("", 0, 0, "h\xC3\xA9llo")},
    {R"({"text":"\"\\\/\b\f\n\r\t"})", msg("", 0, 0, "\"\\/\b\f\n\r\t")},
    {R"({"text":"\u0000"})", msg("", 0, 0, "\0"s)},
    {R"({"text":"\u20AC\u20ac"})", msg("", 0, 0, "\xE2\x82\xAC\xE2\x82\xAC")},
    {R"({"text":"\ud83d\ude00"})", msg("", 0, 0, "\xF0\x9F\x98\x80")},
    {R"({"text":"\uD83D\uDE00"})", msg("", 0, 0, "\xF0\x9F\x98\x80")},
    {R"({"text":"\udbff\udfff"})", msg("", 0, 0, "\xF4\x8F\xBF\xBF")},
    {R"({"text":"\ud83d"})", msg("", 0, 0, kFFFD)},
    {R"({"text":"\ude00"})", msg("", 0, 0, kFFFD)},
    {R"({"text":"\ud83dx"})", msg("", 0, 0, kFFFD + "x")},
    {R"({"text":"\ud83d\u0041"})", msg("", 0, 0, kFFFD + "A")},
    {R"({"text":"\ud83d\ud83d\ude00"})", msg("", 0, 0, kFFFD + "\xF0\x9F\x98\x80")},
    {R"({"text":"\ude00\ud83d"})", msg("", 0, 0, kFFFD + kFFFD)},
    {R"({"text":"\ud83d\n"})", msg("", 0, 0, kFFFD + "\n")},
    {"{\"text\":\"\xF0\x9F\x98\x80\"}", msg("", 0, 0, "\xF0\x9F\x98\x80")},
    {"{\"text\":\"a\xFF" "b\"}", msg("", 0, 0, "a" + kFFFD + "b")},
    {"{\"text\":\"\xC3\"}", msg("", 0, 0, kFFFD)},
    {"{\"text\":\"\xE2\x82\"}", msg("", 0, 0, kFFFD + kFFFD)},
    {"{\"text\":\"\xC0\x80\"}", msg("", 0, 0, kFFFD + kFFFD)},
    {"{\"text\":\"\xED\xA0\x80\"}", msg("", 0, 0, kFFFD + kFFFD + kFFFD)},
    {"{\"text\":\"\xF4\x90\x80\x80\"}", msg("", 0, 0, kFFFD + kFFFD + kFFFD + kFFFD)},
    {"{\"text\":\"\x80" "a\xE2\x82\xAC\"}", msg("", 0, 0, kFFFD + "a\xE2\x82\xAC")},
    {"{\"name\":\"\x7F\"}", msg("", 0, 0, "", 0, "\x7F")},
};

// Runs each row through both entry points. The ASSERT checks leave the whole test at the first row
// that fails to decode, so later rows are not reported then; a mere field mismatch lets the loop
// go on.
TEST(DecodeClientMsg, AcceptsAndFillsFields) {
  for (const auto& row : kAccepted) {
    SCOPED_TRACE(printable(row.payload));
    // A new message for each row keeps values of an earlier row from standing in for fields that
    // this payload leaves absent or null.
    clientMsg got;
    ASSERT_EQ(decodeClientMsgInto(row.payload, got), DecodeOutcome::ok);
    EXPECT_EQ(got.T, row.want.T);
    // The comparison is exact, with no tolerance, so a result one rounding step off fails. It
    // can't see the sign of a zero, as -0.0 == 0.0 holds; the next test looks at that.
    EXPECT_EQ(got.Dx, row.want.Dx);
    EXPECT_EQ(got.Dy, row.want.Dy);
    // Comparing the printable forms first gives a readable failure message for control characters
    // and broken UTF-8. The raw comparison after it still decides if two different strings should
    // print alike.
    EXPECT_EQ(printable(got.Text), printable(row.want.Text));
    EXPECT_EQ(got.Text, row.want.Text);
    EXPECT_EQ(got.Code, row.want.Code);
    EXPECT_EQ(got.Name, row.want.Name);
    // The field values were checked above through decodeClientMsgInto, so here it is enough that
    // the optional form accepts the same payload and yields the same T.
    auto opt = decodeClientMsg(row.payload);
    ASSERT_TRUE(opt.has_value());
    EXPECT_EQ(opt->T, row.want.T);
  }
}

// Uses signbit because == treats both zeros as equal. Message a has a literal -0 and a negative
// number too small for a double; message b has the positive counterparts, so a decoder that set
// the sign on every zero would fail as well.
TEST(DecodeClientMsg, KeepsTheSignOfNegativeZeroAndUnderflow) {
  auto a = decodeClientMsg(R"({"dx":-0,"dy":-1e-400})");
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::signbit(a->Dx));
  EXPECT_TRUE(std::signbit(a->Dy));
  auto b = decodeClientMsg(R"({"dx":0,"dy":1e-400})");
  ASSERT_TRUE(b);
  EXPECT_FALSE(std::signbit(b->Dx));
  EXPECT_FALSE(std::signbit(b->Dy));
}

// A rejected row names the kind of failure too, because the decoder tells text that is not valid
// JSON apart from valid JSON with unfitting content.
struct Rejected {
  std::string payload;
  DecodeOutcome want;
};

// The text is not exactly one JSON value. This outranks bad content: {"t":5,"x":} has a wrong type
// first and a missing value later, and still counts as bad syntax. The decoder therefore can't
// settle on badContent before it has read to the end.
constexpr auto kSyntax = DecodeOutcome::badSyntax;
// The text is valid JSON, but its value is neither an object nor null, or one of the six known
// keys holds a wrong type or a number out of range.
constexpr auto kContent = DecodeOutcome::badContent;

// The boundaries sit next to accepted rows: 65536 is one above the largest code, and 1.8e308 is
// just above the largest double, about 1.797e308. The s suffix on the row ending in \0 keeps that
// NUL in the payload; without it the string would end at the brace and be a valid message.
const std::vector<Rejected> kRejected = {
    // Not an object.
    {R"([{"t":"click"}])", kContent},
    {R"("click")", kContent},
    {"1", kContent},
    {"-0.5e3", kContent},
    {"true", kContent},
    {"false", kContent},
    {"[]", kContent},
    {" [ ] ", kContent},
    // Wrong types for the six keys, in any letter case, even when t came first.
    {R"({"t":"click","dx":"1"})", kContent},
    {R"({"t":"click","DX":"1"})", kContent},
    {R"({"t":"click","dx":"1","dx":null})", kContent},  // a later null does not undo a fault
    {R"({"t":1})", kContent},
    {R"({"t":true})", kContent},
    {R"({"t":false})", kContent},
    {R"({"t":{}})", kContent},
    {R"({"t":[]})", kContent},
    {R"({"t":["click"]})", kContent},
    {R"({"text":5})", kContent},
    {R"({"name":false})", kContent},
    {R"({"Name":{"a":1}})", kContent},
    {R"({"dx":true})", kContent},
    {R"({"dy":{}})", kContent},
    {R"({"dy":[1]})", kContent},
    {R"({"code":"8"})", kContent},
    {R"({"code":[8]})", kContent},
    {R"({"code":true})", kContent},
    {R"({"t":"click","t":5})", kContent},
    {R"({"t":5,"t":"click"})", kContent},
    // code must be a plain decimal integer from 0 to 65535.
    {R"({"t":"vk","code":8.0})", kContent},
    {R"({"t":"vk","code":8e0})", kContent},
    {R"({"t":"vk","code":8E0})", kContent},
    {R"({"t":"vk","code":1e2})", kContent},
    {R"({"t":"vk","code":8.5})", kContent},
    {R"({"t":"vk","code":65536})", kContent},
    {R"({"t":"vk","code":100000})", kContent},
    {R"({"t":"vk","code":99999999999999999999})", kContent},
    {R"({"t":"vk","code":-1})", kContent},
    {R"({"t":"vk","code":-0})", kContent},
    // dx and dy beyond the range of a double.
    {R"({"t":"move","dx":1e400})", kContent},
    {R"({"t":"move","dx":-1e400})", kContent},
    {R"({"t":"move","dy":2e308})", kContent},
    {R"({"t":"move","dx":1.8e308})", kContent},
    {R"({"t":"move","dx":1e99999999999999999999})", kContent},
    {R"({"t":"click","DY":179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042972116059155185929298})",
     kContent},
    // Not one valid JSON value.
    {R"({"t":"click"}x)", kSyntax},
    {R"({"t":"click"}{})", kSyntax},
    {R"({"t":"click"} {"t":"click"})", kSyntax},
    {"null null", kSyntax},
    {"\xEF\xBB\xBF{\"t\":\"click\"}", kSyntax},
    {"{\"t\":\"click\"}\0"s, kSyntax},
    {"\v{\"t\":\"click\"}", kSyntax},
    {"\xC2\xA0{\"t\":\"click\"}", kSyntax},
    {"", kSyntax},
    {"   ", kSyntax},
    {"{", kSyntax},
    {"}", kSyntax},
    {R"({"t")", kSyntax},
    {R"({"t":)", kSyntax},
    {R"({"t":"cli)", kSyntax},
    {R"({"t":"click")", kSyntax},
    {R"({"t":"click",)", kSyntax},
    {R"({"t":"click",})", kSyntax},
    {R"({,})", kSyntax},
    {R"({"t" "click"})", kSyntax},
    {R"({"t":"click";"dx":1})", kSyntax},
    {R"({"t":"click""dx":1})", kSyntax},
    {R"({'t':'click'})", kSyntax},
    {R"({t:"click"})", kSyntax},
    {R"({"t":"click"/*c*/})", kSyntax},
    {"{\"t\":\"click\"} // c", kSyntax},
    {"{\"text\":\"a\nb\"}", kSyntax},
    {"{\"text\":\"a\tb\"}", kSyntax},
    {"{\"text\":\"a\x1F" "b\"}", kSyntax},
    {R"({"text":"\x"})", kSyntax},
    {R"({"text":"\U0041"})", kSyntax},
    {R"({"text":"\u12"})", kSyntax},
    {R"({"text":"\u12G4"})", kSyntax},
    {R"({"text":"\)", kSyntax},
    {R"({"text":"\ud83d\u"})", kSyntax},
    {R"({"text":"\ud83d\ude0"})", kSyntax},
    {R"({"dx":01})", kSyntax},
    {R"({"dx":1.})", kSyntax},
    {R"({"dx":.5})", kSyntax},
    {R"({"dx":+1})", kSyntax},
    {R"({"dx":1e})", kSyntax},
    {R"({"dx":1e+})", kSyntax},
    {R"({"dx":-})", kSyntax},
    {R"({"dx":--1})", kSyntax},
    {R"({"dx":0x10})", kSyntax},
    {R"({"dx":NaN})", kSyntax},
    {R"({"dx":Infinity})", kSyntax},
    {R"({"dx":-Infinity})", kSyntax},
    {R"({"code":08})", kSyntax},
    {R"({"t":nul})", kSyntax},
    {R"({"t":NULL})", kSyntax},
    {"Null", kSyntax},
    {"nul", kSyntax},
    {R"({"x":tru,"t":"click"})", kSyntax},
    {R"({"x":[1,2,],"t":"click"})", kSyntax},
    {R"({"x":[1 2],"t":"click"})", kSyntax},
    {R"({"x":{"a" 1},"t":"click"})", kSyntax},
    {R"({"x":{"a":1,},"t":"click"})", kSyntax},
    {R"({"x":{1:2},"t":"click"})", kSyntax},
    {R"({"x":[}],"t":"click"})", kSyntax},
    {R"({"x":{"a":[1,{"b":2]}},"t":"click"})", kSyntax},
    {R"({"x":"\q","t":"click"})", kSyntax},
    // A syntax fault after a content fault still counts as a syntax fault.
    {R"({"t":5,"x":})", kSyntax},
    {R"([1,])", kSyntax},
};

// Uses EXPECT throughout, so one run reports each failing row and not just the first.
TEST(DecodeClientMsg, RejectsInvalidMessagesWhole) {
  for (const auto& row : kRejected) {
    SCOPED_TRACE(printable(row.payload));
    clientMsg got;
    EXPECT_EQ(decodeClientMsgInto(row.payload, got), row.want);
    // The optional form has no room for the reason: both kinds of failure come out as an empty
    // optional.
    EXPECT_FALSE(decodeClientMsg(row.payload).has_value());
  }
}

TEST(DecodeClientMsg, EveryProperPrefixOfAMessageIsInvalid) {
  const std::vector<std::string> messages = {
      R"({"t":"move","dx":3.5,"dy":-1.25})",
      R"( {"t":"key","text":"h\u00e9\ud83d\ude00","x":[1,{"y":null}],"code":12} )",
      R"({"T":"combo","Name":"nextapp","z":[true,false,"\""]})",
  };
  for (const auto& m : messages) {
    // If the whole message did not decode, the failures of its prefixes would prove nothing about
    // the cuts.
    ASSERT_TRUE(decodeClientMsg(m).has_value()) << m;
    // The second message ends in a space. Without that space it is still complete and valid, so
    // the cuts must stop short of the closing brace and not of the string's end.
    const std::size_t trimmed = m.find_last_not_of(' ') + 1;
    // Starts with the empty string at n = 0; the longest prefix tried lacks just the final brace.
    for (std::size_t n = 0; n < trimmed; ++n) {
      SCOPED_TRACE(m.substr(0, n));
      clientMsg got;
      EXPECT_EQ(decodeClientMsgInto(m.substr(0, n), got), DecodeOutcome::badSyntax);
    }
  }
}

// Checks both sides of the limit twice, once with arrays inside an object and once with bare
// arrays, as the count of arrays that fits differs by one between the two.
TEST(DecodeClientMsg, NestingDepthLimitIsTenThousand) {
  // The top-level object is one level; 9999 arrays inside it reach the limit exactly.
  auto nested = [](std::size_t arrays) {
    // nested(2) gives {"t":"click","x":[[]]}, which is three levels deep: the depth is the number
    // of arrays plus one.
    return R"({"t":"click","x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  clientMsg m1, m2, m3, m4;
  EXPECT_EQ(decodeClientMsgInto(nested(9999), m1), DecodeOutcome::ok);
  EXPECT_EQ(m1.T, "click");
  // One array more makes 10001 levels. The brackets balance and x is an unknown key, yet the
  // message fails, so skipped values count toward the limit too.
  EXPECT_EQ(decodeClientMsgInto(nested(10000), m2), DecodeOutcome::badSyntax);
  // With no object around them, 10000 arrays are exactly at the limit. The text is then valid JSON
  // and fails only because its value is an array.
  EXPECT_EQ(decodeClientMsgInto(std::string(10000, '[') + std::string(10000, ']'), m3),
            DecodeOutcome::badContent);
  // One level deeper the same shape becomes a syntax fault, which takes precedence over the value
  // not being an object.
  EXPECT_EQ(decodeClientMsgInto(std::string(10001, '[') + std::string(10001, ']'), m4),
            DecodeOutcome::badSyntax);
}

// Each turn adds two characters of three bytes, so the text reaches 120000 bytes, more than a
// 16-bit length could hold. Comparing the whole string would show a cut or a damaged character
// anywhere in it.
TEST(DecodeClientMsg, LongTextIsTakenWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\xE4\xBD\xA0\xE5\xA5\xBD";  // 你好
  // The raw literal ends right after the quote that opens the text value; the last literal
  // supplies the closing quote and brace.
  auto m = decodeClientMsg(R"({"t":"key","text":")" + text + "\"}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Text, text);
}

struct WheelRow {
  double in, want;
};

// Values inside the bounds come back unchanged, and those outside, infinities included, come back
// as the nearer bound. For example 333.3 stays as it is while 334 becomes 1000/3.
TEST(ClampWheel, BoundsToAThirdOfAThousand) {
  const double b = 1000.0 / 3.0;
  const WheelRow rows[] = {
      {0, 0},           {10, 10},       {-10, -10},      {333.3, 333.3}, {334, b},
      {-334, -b},       {1e308, b},     {-1e308, -b},    {b, b},         {-b, -b},
      {std::numeric_limits<double>::infinity(), b},
      {-std::numeric_limits<double>::infinity(), -b},
  };
  for (const auto& r : rows) EXPECT_EQ(clampWheel(r.in), r.want) << r.in;
  // 1000/3 has no exact double, but these products round to exactly 2000 and 40000. That matters
  // because the amount is later truncated: a product slightly below 2000 would be sent as 1999.
  // The dispatch table expects Wheel(-2000) and CtrlWheel(40000) at the bounds.
  EXPECT_EQ(6 * b, 2000.0);
  EXPECT_EQ(120 * b, 40000.0);
  EXPECT_EQ(b, 2000.0 / 6.0);
  // NaN passes through the clamp. It can't be a table row, since NaN compares unequal even to
  // itself.
  EXPECT_TRUE(std::isnan(clampWheel(std::nan(""))));
}

struct PixelRow {
  double in;
  std::int64_t want;
};

// Converting a double that does not fit the integer type is undefined behaviour in C++, so
// out-of-range values must be caught before the cast. Truncation drops the fraction: -10.7 gives
// -10, where rounding down would give -11.
TEST(CursorToPixel, TruncatesTowardZeroAndSaturates) {
  // This is 2^63 - 1, which no double holds exactly; the nearest one is 2^63, already out of
  // range. A range check against it has to treat equality as too large.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The literal 9007199254740993.0 is 2^53 + 1, which rounds to 2^53 before the call, hence the
  // expected value one lower. -2^63 is exactly kMin and needs no saturation. NaN has no nearest
  // end and maps to 0.
  const PixelRow rows[] = {
      {100.9, 100},
      {-10.7, -10},
      {-0.5, 0},
      {3.99, 3},
      {-0.0, 0},
      {2400, 2400},
      {9007199254740993.0, 9007199254740992},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {9223372036854775808.0, kMax},
      {-9223372036854775808.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::nan(""), 0},
  };
  for (const auto& r : rows) EXPECT_EQ(cursorToPixel(r.in), r.want) << r.in;
}

// 2147483647.9 lies above the largest 32-bit value but truncates into range, whereas 3e9 has to
// saturate. 1999.9999 gives 1999, so nothing is rounded to nearest.
TEST(WheelToInt32, TruncatesTowardZeroAndSaturates) {
  const struct {
    double in;
    std::int32_t want;
  } rows[] = {
      {-60, -60}, {0.6, 0}, {-0.6, 0}, {1999.9999, 1999}, {-2000, -2000}, {40000, 40000},
      {2147483647.9, 2147483647}, {-2147483648.9, -2147483648}, {3e9, 2147483647},
      {-3e9, -2147483647 - 1}, {std::nan(""), 0},
  };
  for (const auto& r : rows) EXPECT_EQ(wheelToInt32(r.in), r.want) << r.in;
}

}  // namespace
}  // namespace verdalo::protocol
