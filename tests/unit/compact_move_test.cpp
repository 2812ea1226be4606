// The compact "move" reader: what it takes, what it leaves to the general decoder, and that it
// agrees with the general decoder to the bit wherever it answers.
#include "protocol/compact_move.h"
#include "protocol/control_message.h"
#include "unit/printable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace verdalo::protocol {
namespace {

using test_support::printable;

struct Taken {
  std::string payload;
  double dx;
  double dy;
};

const std::vector<Taken> kTaken = {
    {R"({"t":"move","dx":3.36,"dy":-1.6800000000000002})", 3.36, -1.6800000000000002},
    {R"({"t":"move","dx":0,"dy":0})", 0, 0},
    {R"({"t":"move","dx":-0,"dy":-0.0})", -0.0, -0.0},
    {R"({"t":"move","dx":1e3,"dy":-2.5E-2})", 1000, -0.025},
    {R"({"t":"move","dx":1e+2,"dy":7})", 100, 7},
    {R"({"t":"move","dx":1.7976931348623157e308,"dy":5e-324})", 1.7976931348623157e308, 5e-324},
    {R"({"t":"move","dx":123456789012345678901234567890,"dy":0.1})", 123456789012345678901234567890.0, 0.1},
};

TEST(CompactMove, TakesThePhoneFormAndAgreesWithTheDecoder) {
  for (const auto& row : kTaken) {
    SCOPED_TRACE(printable(row.payload));
    double dx = 99, dy = 99;
    ASSERT_TRUE(decodeCompactMove(row.payload, dx, dy));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dx), std::bit_cast<std::uint64_t>(row.dx));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dy), std::bit_cast<std::uint64_t>(row.dy));
    const auto general = decodeClientMsg(row.payload);
    ASSERT_TRUE(general.has_value());
    EXPECT_EQ(general->T, "move");
    EXPECT_EQ(std::bit_cast<std::uint64_t>(general->Dx), std::bit_cast<std::uint64_t>(dx));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(general->Dy), std::bit_cast<std::uint64_t>(dy));
  }
}

// Every one of these is left to the general decoder: some are valid moves in another form,
// some are valid with another meaning, some are invalid.
const std::vector<std::string> kLeft = {
    R"({"t":"move","dx":1,"dy":2} )",            // white space after
    R"( {"t":"move","dx":1,"dy":2})",            // white space before
    R"({"t":"move", "dx":1,"dy":2})",            // white space inside
    R"({"t":"move","dy":2,"dx":1})",             // other key order
    R"({"t":"move","dx":1})",                    // dy absent
    R"({"t":"move","dx":1,"dy":2,"dx":5})",      // a later key
    R"({"t":"move","dx":1,"dy":2,"x":0})",       // an unknown key
    R"({"T":"move","dx":1,"dy":2})",             // key in another case
    R"({"t":"move","DX":1,"dy":2})",
    R"({"t":"Move","dx":1,"dy":2})",             // another type
    R"({"t":"move ","dx":1,"dy":2})",
    R"({"t":"mo\u0076e","dx":1,"dy":2})",        // an escape
    R"({"t":"move","dx":null,"dy":2})",
    R"({"t":"move","dx":"1","dy":2})",
    R"({"t":"move","dx":01,"dy":2})",            // not JSON numbers
    R"({"t":"move","dx":1.,"dy":2})",
    R"({"t":"move","dx":.5,"dy":2})",
    R"({"t":"move","dx":+1,"dy":2})",
    R"({"t":"move","dx":-,"dy":2})",
    R"({"t":"move","dx":1e,"dy":2})",
    R"({"t":"move","dx":1e+,"dy":2})",
    R"({"t":"move","dx":0x10,"dy":2})",
    R"({"t":"move","dx":Infinity,"dy":2})",
    R"({"t":"move","dx":NaN,"dy":2})",
    R"({"t":"move","dx":1e400,"dy":2})",         // overflow: invalid
    R"({"t":"move","dx":1,"dy":-1e400})",
    R"({"t":"move","dx":1e-400,"dy":2})",        // underflow: zero, by the general decoder
    R"({"t":"move","dx":1,"dy":2})x",            // trailing bytes
    R"({"t":"move","dx":1,"dy":2}})",
    R"({"t":"move","dx":1,"dy":2)",              // truncated
    R"({"t":"move","dx":1,"dy":)",
    R"({"t":"move","dx":)",
    R"({"t":"move")",
    "",
    std::string(R"({"t":"move","dx":1,"dy":2})") + '\0',
};

TEST(CompactMove, LeavesEveryOtherFormToTheDecoder) {
  for (const auto& payload : kLeft) {
    SCOPED_TRACE(printable(payload));
    double dx = 99, dy = 99;
    EXPECT_FALSE(decodeCompactMove(payload, dx, dy));
    EXPECT_EQ(dx, 99);
    EXPECT_EQ(dy, 99);
  }
}

// Numbers as JavaScript prints a slide scaled by a sensitivity and a speed boost: the shortest
// text that reads back as the double (%.17g is not always shortest, so both forms are tried).
TEST(CompactMove, AgreesWithTheDecoderOnManyNumbers) {
  std::mt19937_64 rng(20260518);
  std::uniform_real_distribution<double> step(-40.0, 40.0);
  std::uniform_real_distribution<double> factor(0.12, 14.0);
  char a[64], b[64];
  for (int i = 0; i < 20000; ++i) {
    const double x = std::round(step(rng)) * factor(rng);
    const double y = std::round(step(rng)) * factor(rng);
    for (const char* fmt : {"%.17g", "%.15g", "%g"}) {
      std::snprintf(a, sizeof a, fmt, x);
      std::snprintf(b, sizeof b, fmt, y);
      const std::string payload = std::string(R"({"t":"move","dx":)") + a + R"(,"dy":)" + b + "}";
      double dx = 0, dy = 0;
      ASSERT_TRUE(decodeCompactMove(payload, dx, dy)) << payload;
      const auto general = decodeClientMsg(payload);
      ASSERT_TRUE(general.has_value()) << payload;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(general->Dx), std::bit_cast<std::uint64_t>(dx)) << payload;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(general->Dy), std::bit_cast<std::uint64_t>(dy)) << payload;
    }
  }
}

}  // namespace
}  // namespace verdalo::protocol
