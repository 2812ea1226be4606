// Known answers for reading k and role from a relay WebSocket request's query string.
#include "relay_service/rules/room_query.h"

#include <gtest/gtest.h>

#include <string>

namespace verdalo::relay_service {
namespace {

struct Case {
  const char* query;
  unsigned status;
  const char* reason;  // for a refusal
  const char* room;    // for an acceptance
  Role role;
};

const char* const kMissingK = "missing room code k";
const char* const kMalformedK = "malformed room code k: want 1-64 characters of A-Z a-z 0-9 _ -";
const char* const kMissingRole = "missing role: want role=host or role=phone";
const char* const kBadRole = "bad role: want role=host or role=phone";

const Case kCases[] = {
    {"k=ABCDEFGH23&role=host", 0, "", "ABCDEFGH23", Role::Host},
    {"k=ABCDEFGH23&role=phone", 0, "", "ABCDEFGH23", Role::Phone},
    {"role=phone&k=xy_z-9", 0, "", "xy_z-9", Role::Phone},
    {"k=A&role=host&k=B&role=phone", 0, "", "A", Role::Host},  // first value counts
    {"k=%41%42&role=%68ost", 0, "", "AB", Role::Host},          // percent-decoded
    {"x=1&k=AB&&role=host&", 0, "", "AB", Role::Host},
    {"k=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&role=host", 0, "",
     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", Role::Host},
    {"", 400, kMissingK, "", Role::Phone},
    {"role=host", 400, kMissingK, "", Role::Phone},
    {"k=&role=host", 400, kMissingK, "", Role::Phone},
    {"k&role=host", 400, kMissingK, "", Role::Phone},
    {"K=AB&role=host", 400, kMissingK, "", Role::Phone},
    {"k=%zz&role=host", 400, kMissingK, "", Role::Phone},  // a malformed escape hides the pair
    {"k=AB%20&role=host", 400, kMalformedK, "", Role::Phone},
    {"k=A+B&role=host", 400, kMalformedK, "", Role::Phone},
    {"k=A.B&role=host", 400, kMalformedK, "", Role::Phone},
    {"k=A/B&role=host", 400, kMalformedK, "", Role::Phone},
    {"k=%00&role=host", 400, kMalformedK, "", Role::Phone},
    {"k=%C3%A9&role=host", 400, kMalformedK, "", Role::Phone},
    {"k=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&role=host", 400,
     kMalformedK, "", Role::Phone},  // 65 characters
    {"k=AB", 400, kMissingRole, "", Role::Phone},
    {"k=AB&role=", 400, kMissingRole, "", Role::Phone},
    {"k=AB&role=Host", 400, kBadRole, "", Role::Phone},
    {"k=AB&role=hosts", 400, kBadRole, "", Role::Phone},
    {"k=AB&role=host%20", 400, kBadRole, "", Role::Phone},
    {"k=AB&role=guest&role=host", 400, kBadRole, "", Role::Phone},
    {"k=bad!&role=admin", 400, kMalformedK, "", Role::Phone},  // k is checked first
};

TEST(RoomQuery, KnownAnswers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    RoomQuery q = parseRoomQuery(c.query);
    EXPECT_EQ(q.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(q.room, c.room);
      EXPECT_EQ(q.role, c.role);
      EXPECT_EQ(q.reason, "");
    } else {
      EXPECT_EQ(q.reason, c.reason);
      EXPECT_EQ(q.room, "");
    }
  }
}

TEST(RoomQuery, ValidCodesAreExactlyTheAllowedCharacters) {
  for (int c = 0; c < 256; ++c) {
    const std::string code(1, static_cast<char>(c));
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '_' || c == '-';
    EXPECT_EQ(isValidRoomCode(code), allowed) << c;
  }
  EXPECT_FALSE(isValidRoomCode(""));
  EXPECT_TRUE(isValidRoomCode(std::string(64, 'z')));
  EXPECT_FALSE(isValidRoomCode(std::string(65, 'z')));
  // The program's own room codes: ten characters of its alphabet.
  EXPECT_TRUE(isValidRoomCode("23456789AB"));
  EXPECT_TRUE(isValidRoomCode("XYZWVUTSRQ"));
}

}  // namespace
}  // namespace verdalo::relay_service
