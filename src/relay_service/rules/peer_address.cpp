// Address keys, trusted proxy blocks and X-Forwarded-For.
#include "relay_service/rules/peer_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/ascii.h"
#include "base/flag_table.h"

namespace verdalo::relay_service {

namespace {

/// Parses an address into 16 bytes (IPv4 mapped); v4 tells which it was.
std::optional<std::array<std::uint8_t, 16>> parseAddress(std::string_view text, bool& v4) {
  // Brackets are stripped so "[::1]" reads like "::1". The text is copied into a string because
  // inet_pton needs a terminating zero, which a string_view does not promise, and the length check
  // keeps that copy short.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string s(text);
  std::array<std::uint8_t, 16> out{};
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    out[10] = out[11] = 0xff;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&a4);
    for (int i = 0; i < 4; ++i) out[12 + i] = b[i];
    v4 = true;
    return out;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) != 1) return std::nullopt;
  const auto* b = reinterpret_cast<const std::uint8_t*>(&a6);
  for (int i = 0; i < 16; ++i) out[i] = b[i];
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // A mapped address written in IPv6 form counts as IPv4 too, so both spellings share one key and
  // match the same blocks.
  v4 = std::equal(std::begin(kMapped), std::end(kMapped), out.begin());
  return out;
}

bool prefixMatches(const std::array<std::uint8_t, 16>& a, const AddressBlock& block) {
  unsigned bits = block.prefix;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i) {
    // Whole bytes are compared first, then the leading bits of the next. Prefix 108 (an IPv4 /12)
    // takes 13 full bytes, then 4 bits with mask 0xf0. Both sides are masked, so stray host bits
    // in a block do no harm; prefix 0 matches everything.
    const unsigned take = bits >= 8 ? 8 : bits;
    const std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - take));
    if ((a[i] & mask) != (block.bytes[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

}  // namespace

std::optional<AddressBlock> parseAddressBlock(std::string_view text) {
  text = base::trimBlanks(text);
  const auto slash = text.find('/');
  bool v4 = false;
  auto bytes = parseAddress(text.substr(0, slash), v4);
  if (!bytes) return std::nullopt;
  AddressBlock block;
  block.bytes = *bytes;
  const unsigned most = v4 ? 32 : 128;
  unsigned prefix = most;
  if (slash != std::string_view::npos) {
    auto n = base::parseCount(text.substr(slash + 1), most);
    if (!n) return std::nullopt;
    prefix = static_cast<unsigned>(*n);
  }
  block.prefix = v4 ? prefix + 96 : prefix;
  return block;
}

std::optional<std::vector<AddressBlock>> parseAddressBlocks(std::string_view text) {
  std::vector<AddressBlock> blocks;
  // Blank text has to be caught here, because inside the loop an empty entry, such as one after a
  // trailing comma, fails the whole list.
  if (base::trimBlanks(text).empty()) return blocks;
  while (true) {
    const auto comma = text.find(',');
    auto block = parseAddressBlock(text.substr(0, comma));
    if (!block) return std::nullopt;
    blocks.push_back(*block);
    if (comma == std::string_view::npos) return blocks;
    text.remove_prefix(comma + 1);
  }
}

bool inBlocks(std::string_view address, const std::vector<AddressBlock>& blocks) {
  bool v4 = false;
  auto bytes = parseAddress(base::trimBlanks(address), v4);
  if (!bytes) return false;
  for (const auto& b : blocks) {
    if (prefixMatches(*bytes, b)) return true;
  }
  return false;
}

std::string addressKey(std::string_view address) {
  bool v4 = false;
  auto b = parseAddress(base::trimBlanks(address), v4);
  if (!b) return std::string(address);
  char text[48];
  if (v4) {
    // The key is rebuilt from the parsed bytes, not the input, so different spellings of an
    // address are counted together.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (*b)[12], (*b)[13], (*b)[14], (*b)[15]);
  } else {
    // The first four groups are printed in hexadecimal and the rest dropped: 2001:db8:0:1::5 gives
    // "2001:db8:0:1::/64".
    std::snprintf(text, sizeof text, "%x:%x:%x:%x::/64", ((*b)[0] << 8) | (*b)[1],
                  ((*b)[2] << 8) | (*b)[3], ((*b)[4] << 8) | (*b)[5], ((*b)[6] << 8) | (*b)[7]);
  }
  return text;
}

std::string clientAddress(std::string_view peer, std::string_view forwardedFor,
                          const std::vector<AddressBlock>& trusted) {
  if (trusted.empty() || !inBlocks(peer, trusted)) return std::string(peer);
  // Walk from the right: each trusted proxy appended the address it saw.
  std::string_view rest = forwardedFor;
  while (!base::trimBlanks(rest).empty()) {
    const auto comma = rest.rfind(',');
    const std::string_view entry =
        base::trimBlanks(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    bool v4 = false;
    if (!parseAddress(entry, v4)) break;  // garbage: trust nothing to its left
    if (!inBlocks(entry, trusted)) return std::string(entry);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(0, comma);
  }
  // Reached when the header is blank, names only trusted proxies, or has an unreadable entry
  // before an untrusted one is found.
  return std::string(peer);
}

}  // namespace verdalo::relay_service
