// Request bodies of the settings and remote-mode requests: which are read, and what they yield.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "protocol/control_message.h"
#include "protocol/host_body.h"

using verdalo::protocol::BodyError;
using verdalo::protocol::parseRemoteBody;
using verdalo::protocol::parseSettingsBody;
using verdalo::protocol::validSens;

namespace {

constexpr auto kOk = BodyError::None;
constexpr auto kBad = BodyError::BadJson;

TEST(HostBody, SettingsTable) {
  struct Case {
    std::string body;
    BodyError error;
    double sens;
  };
  const Case cases[] = {
      {R"({"sens":20})", kOk, 20},
      {R"({"sens":20.0001})", kOk, 20.0001},
      {R"({"sens":0})", kOk, 0},
      {R"({"sens":2.5})", kOk, 2.5},
      {R"({"sens":-1})", kOk, -1},
      {R"({"sens":1e-400})", kOk, 0},  // too small for a double: reads as zero
      {R"({"sens":0.1})", kOk, 0.1},
      {R"({"sens":2E1})", kOk, 20},
      {R"({"sens":12345678901234567890})", kOk, 12345678901234567890.0},
      {R"({})", kOk, 0},
      {R"(null)", kOk, 0},
      {R"(  {"sens":3}  )", kOk, 3},
      {R"({"sens":null})", kOk, 0},
      {R"({"sens":4,"sens":null})", kOk, 4},  // null leaves the value as it was
      {R"({"SENS":3})", kOk, 3},
      {R"({"Sens":3})", kOk, 3},
      {"{\"\xC5\xBF""ens\":3}", kOk, 3},   // long s folds to s
      {R"({"\u0053ens":6})", kOk, 6},        // escapes in the name are resolved first
      {R"({"sens":2,"SENS":3})", kOk, 3},    // the last matching member wins
      {R"({"SENS":3,"sens":2})", kOk, 2},
      {R"({"SENS":3,"sens":2,"SENS":4})", kOk, 4},
      {R"({"sen":9,"senss":9,"sens ":9})", kOk, 0},  // near names are other members
      {R"({"other":"x","list":[1,{"sens":"no"}],"obj":{"sens":true},"sens":7})", kOk, 7},
      {R"({"sens":2} garbage)", kOk, 2},
      {R"({"sens":2}{)", kOk, 2},
      {R"({"sens":2}})", kOk, 2},
      {"{\"x\":\"\xff\xfe\",\"sens\":5}", kOk, 5},  // invalid UTF-8 elsewhere is tolerated
      {R"({"sens":2,"sens":null})", kOk, 2},
      {R"({"sens":2,"x":"\udc00"})", kOk, 2},           // an unpaired surrogate escape
      {R"({"sens":2,"x":"\ud800\ud800"})", kOk, 2},
      {R"({"sens":2,"x":1e9999999999})", kOk, 2},        // a huge exponent in another member
      {R"({"sens":2,"x":-1e-9999999999})", kOk, 2},
      {R"({"sens":1e-9999999999})", kOk, 0},             // too small: reads as zero
      {R"({"sens":-1e-9999999999})", kOk, -0.0},
      {R"({"sens":"\udc00"})", kBad, 0},
      {R"({"sens":1e9999999999})", kBad, 0},             // too large for a double
      {R"({"sens":"2","sens":2})", kBad, 0},             // a wrong type anywhere is an error
      {R"({"sens":"2"})", kBad, 0},
      {R"({"sens":true})", kBad, 0},
      {R"({"sens":[2]})", kBad, 0},
      {R"({"sens":{"v":2}})", kBad, 0},
      {R"({"SENS":"3"})", kBad, 0},
      {R"({"sens":1e400})", kBad, 0},  // too large for a double
      {R"({"sens":-1e400})", kBad, 0},
      {"", kBad, 0},
      {"   \n", kBad, 0},
      {R"({"sens":2)", kBad, 0},
      {R"({"sens":})", kBad, 0},
      {R"({"sens":02})", kBad, 0},
      {R"({"sens":2,})", kBad, 0},
      {R"({'sens':2})", kBad, 0},
      {"\xEF\xBB\xBF{\"sens\":2}", kBad, 0},  // byte-order mark
      {R"([{"sens":2}])", kBad, 0},
      {R"(2)", kBad, 0},
      {R"("sens")", kBad, 0},
      {R"(true)", kBad, 0},
      {R"(nul)", kBad, 0},
      {R"({"a":[1,2}, "sens":2})", kBad, 0},  // broken inside an ignored member
      {R"({"sens":2 /* c */})", kBad, 0},      // no comments
  };
  for (const Case& c : cases) {
    const auto r = parseSettingsBody(c.body);
    EXPECT_EQ(r.error, c.error) << c.body;
    if (c.error == kOk) {
      EXPECT_EQ(r.sens, c.sens) << c.body;
    }
  }
}

TEST(HostBody, SettingsNegativeZeroKeepsItsSign) {
  const auto r = parseSettingsBody(R"({"sens":-0})");
  ASSERT_EQ(r.error, kOk);
  EXPECT_TRUE(std::signbit(r.sens));
  EXPECT_FALSE(validSens(r.sens));
}

TEST(HostBody, DeepNestingInIgnoredMembersIsRead) {
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  const auto r = parseSettingsBody("{\"x\":" + deep + ",\"sens\":3}");
  EXPECT_EQ(r.error, kOk);
  EXPECT_EQ(r.sens, 3);
}

TEST(HostBody, RemoteTable) {
  struct Case {
    std::string body;
    BodyError error;
    bool enabled;
  };
  const Case cases[] = {
      {R"({"enabled":true})", kOk, true},
      {R"({"enabled":false})", kOk, false},
      {R"({})", kOk, false},
      {R"(null)", kOk, false},
      {R"({"enabled":null})", kOk, false},
      {R"({"enabled":true,"enabled":null})", kOk, true},
      {R"({"enabled":true,"x":"\udc00","y":1e9999999999})", kOk, true},
      {R"({"ENABLED":true})", kOk, true},
      {R"({"Enabled":true,"enabled":false})", kOk, false},
      {R"({"enabled":false,"eNaBlEd":true})", kOk, true},
      {R"({"enabled":true,"x":[1,"a",{"enabled":5}]})", kOk, true},
      {R"({"enable":true})", kOk, false},
      {R"({"enabled":true}trailing)", kOk, true},
      {R"({"enabled":true}{)", kOk, true},
      {"\t{\"enabled\" : true}\n", kOk, true},
      {R"({"enabled":1})", kBad, false},
      {R"({"enabled":0})", kBad, false},
      {R"({"enabled":"true"})", kBad, false},
      {R"({"enabled":[true]})", kBad, false},
      {R"({"enabled":{}})", kBad, false},
      {R"({"enabled":True})", kBad, false},
      {R"({"enabled":true)", kBad, false},
      {"", kBad, false},
      {R"(true)", kBad, false},
      {R"([])", kBad, false},
      {R"("x")", kBad, false},
      {R"(1)", kBad, false},
  };
  for (const Case& c : cases) {
    const auto r = parseRemoteBody(c.body);
    EXPECT_EQ(r.error, c.error) << c.body;
    if (c.error == kOk) {
      EXPECT_EQ(r.enabled, c.enabled) << c.body;
    }
  }
}

// Bodies and control messages are read by one reader: a value in an ignored member is valid
// JSON for a body exactly when it is for a control message.
TEST(HostBody, ValidJsonIsTheSameAsForControlMessages) {
  const std::string values[] = {
      R"("\udc00")", "1e9999999999", "-1e-9999999999", "-0", "1E+2", R"("\/")", "[[[]]]",
      R"({"a":[{"b":null}]})", "\"a\xFF\"", "true", "null", "[]", "{}", R"("\ud800\ud800")",
      "01", "1.", ".5", "+1", "-", "1e", R"("\u12")", R"("\x")", "\"\t\"", "[1,]", R"({"a":1,})",
      "tru", "nul", "[1 2]", R"({"a"})", "'a'", "NaN", "\"abc",
  };
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    const bool validForMessage =
        verdalo::protocol::decodeClientMsg("{\"x\":" + v + "}").has_value();
    const auto body = parseSettingsBody("{\"x\":" + v + ",\"sens\":2}");
    EXPECT_EQ(body.error == kOk, validForMessage);
    if (body.error == kOk) {
      EXPECT_EQ(body.sens, 2);
    }
  }
}

TEST(HostBody, SensRange) {
  struct Case {
    double sens;
    bool ok;
  };
  const Case cases[] = {
      {20, true},      {20.0001, false},   {0, false},    {-0.0, false}, {5e-324, true},
      {1, true},       {0.2, true},        {-1, false},   {19.999999999999996, true},
      {20.000000000000004, false}, {std::numeric_limits<double>::quiet_NaN(), false},
      {std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(validSens(c.sens), c.ok) << c.sens;
}

}  // namespace
