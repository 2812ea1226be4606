// Pairing token, room code and relay addresses.
#include <gtest/gtest.h>

#include <regex>

#include "pairing/credentials.h"

using namespace verdalo::pairing;

namespace {

/// A random source that hands out the given bytes in order.
RandomSource fixedBytes(std::vector<std::uint8_t> bytes) {
  // The position lives on the heap so that copies of the returned lambda share it and go on where
  // the last call stopped.
  auto pos = std::make_shared<std::size_t>(0);
  return [bytes, pos](std::span<std::uint8_t> out) {
    // at() throws once the bytes run out, so a function that draws more than a test supplies fails
    // instead of reading past the end.
    for (auto& b : out) b = bytes.at((*pos)++);
  };
}

// Each byte gives two digits, high half first, and leading zeros stay: 0x0f becomes 0f. Eight
// bytes therefore make 16 digits.
TEST(Credentials, TokenIsLowercaseHexOfTheBytesInOrder) {
  EXPECT_EQ(makeToken(fixedBytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef})),
            "0123456789abcdef");
  EXPECT_EQ(makeToken(fixedBytes({0, 0, 0, 0, 0, 0, 0xff, 0x0f})), "000000000000ff0f");
}

TEST(Credentials, RoomCodeUsesLowFiveBitsOfEachByte) {
  // 0 -> '2', 31 -> 'Z', 32 -> '2' again, 0xE8 & 31 = 8 -> 'A', 0xFF -> 'Z'.
  EXPECT_EQ(makeRoomCode(fixedBytes({0, 31, 32, 0xE8, 0xFF, 7, 8, 16, 22, 23})), "2Z2AZ9AJQR");
}

TEST(Credentials, OwnerSecretIsUnpaddedUrlSafeBase64OfSixteenBytes) {
  std::vector<std::uint8_t> counting(16), dashes;
  for (std::uint8_t i = 0; i < 16; ++i) counting[i] = i;
  // The bytes fb ef be split into four groups of six bits, each 111110 or 62, which is '-'. Five
  // rounds give 20 dashes; the final ff gives 63, '_', and then 11 padded with zeros, 48, which is
  // 'w'.
  for (int i = 0; i < 5; ++i) dashes.insert(dashes.end(), {0xfb, 0xef, 0xbe});
  dashes.push_back(0xff);
  EXPECT_EQ(makeOwnerSecret(fixedBytes(counting)), "AARBQzMONluMUJxQMD0THd");
  EXPECT_EQ(makeOwnerSecret(fixedBytes(dashes)), "--------------------_w");
  const std::regex secret("^[A-Za-z0-9_-]{22}$");
  const auto s1 = makeOwnerSecret(secureRandom), s2 = makeOwnerSecret(secureRandom);
  EXPECT_TRUE(std::regex_match(s1, secret)) << s1;
  EXPECT_NE(s1, s2);
}

// Random values can't be compared with known answers, so this checks length and alphabet, and that
// two draws differ. A chance repeat among 64 or 50 random bits is negligible.
TEST(Credentials, RealSourceGivesWellFormedAndFreshValues) {
  const std::regex token("^[0-9a-f]{16}$"), room("^[2-9A-HJ-NP-Z]{10}$");
  auto t1 = makeToken(secureRandom), t2 = makeToken(secureRandom);
  auto r1 = makeRoomCode(secureRandom), r2 = makeRoomCode(secureRandom);
  EXPECT_TRUE(std::regex_match(t1, token)) << t1;
  EXPECT_TRUE(std::regex_match(r1, room)) << r1;
  EXPECT_NE(t1, t2);
  EXPECT_NE(r1, r2);
}

TEST(Credentials, RelayAddresses) {
  struct Case {
    std::string setting, wsURL, remoteURL;
  };
  // Stands in only for an empty setting. The setting "/" is not empty: its slash is stripped
  // afterwards, which leaves an empty base and the bare path /ws.
  const std::string def = "ws://198.51.100.4";
  const Case cases[] = {
      {"", "ws://198.51.100.4/ws?k=ROOM&role=host", "http://198.51.100.4/phone/?k=ROOM"},
      {"wss://relay.example/", "wss://relay.example/ws?k=ROOM&role=host",
       "https://relay.example/phone/?k=ROOM"},
      {"ws://h:8080///", "ws://h:8080/ws?k=ROOM&role=host", "http://h:8080/phone/?k=ROOM"},
      {"WSS://h", "WSS://h/ws?k=ROOM&role=host", "https://h/phone/?k=ROOM"},  // scheme letters in any case
      {"/", "/ws?k=ROOM&role=host", "http:///phone/?k=ROOM"},
      {"ws://h:8080/base", "ws://h:8080/base/ws?k=ROOM&role=host", "http://h:8080/base/phone/?k=ROOM"},
      {"relay.example", "relay.example/ws?k=ROOM&role=host", "http://relay.example/phone/?k=ROOM"},
  };
  for (const auto& c : cases) {
    auto base = relayBaseOf(c.setting, def);
    EXPECT_EQ(relayWSURLOf(base, "ROOM"), c.wsURL) << c.setting;
    EXPECT_EQ(remoteURLOf(base, "ROOM"), c.remoteURL) << c.setting;
  }
}

// Strings of different length are unequal even when one is the start of the other, and two empty
// strings are equal.
TEST(Credentials, ConstantTimeEquals) {
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "ab"));
  EXPECT_FALSE(constantTimeEquals("", "a"));
}

}  // namespace
