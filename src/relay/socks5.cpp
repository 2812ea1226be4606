// SOCKS5 handshake bytes.
#include "relay/socks5.h"

#include <boost/asio/ip/address.hpp>

namespace verdalo::relay::socks5 {

namespace {

// Builds and reads the messages of a SOCKS5 handshake without doing any I/O or keeping state
// between calls. The caller sends greeting, passes the answer to chosenMethod with the same
// withPassword, and exchanges passwordRequest and passwordAccepted only if kUserPassword was
// chosen. Then it sends connectRequest and gives the first bytes of the answer to replyRestSize,
// which tells how much is left to read before relayed data begins.
constexpr char kVersion = 0x05;
constexpr char kPasswordVersion = 0x01;
constexpr char kConnect = 0x01;
constexpr std::uint8_t kIpv4 = 0x01;
constexpr std::uint8_t kDomain = 0x03;
constexpr std::uint8_t kIpv6 = 0x04;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;

// The length has to fit one byte, so bytes may hold at most 255. connectRequest checks this
// itself; passwordRequest leaves it to its caller.
std::string withLength(std::string_view bytes) {
  std::string out(1, static_cast<char>(bytes.size()));
  out += bytes;
  return out;
}

}  // namespace

std::string greeting(bool withPassword) {
  // The second byte counts the methods that follow: 05 02 00 02 here, 05 01 00 without a password.
  if (withPassword) return {kVersion, 0x02, static_cast<char>(kNoAuth), static_cast<char>(kUserPassword)};
  return {kVersion, 0x01, static_cast<char>(kNoAuth)};
}

std::optional<std::uint8_t> chosenMethod(std::string_view answer, bool withPassword, std::string& why) {
  if (answer.size() != kChoiceSize || answer[0] != kVersion) {
    why = "not a SOCKS5 proxy";
    return std::nullopt;
  }
  // Made unsigned first, because 0xFF in a signed char would be -1 and never equal
  // kNoAcceptableMethod.
  const auto method = static_cast<std::uint8_t>(answer[1]);
  if (method == kNoAuth || (withPassword && method == kUserPassword)) return method;
  why = method == kNoAcceptableMethod
            ? (withPassword ? "proxy accepts neither no authentication nor user and password"
                            : "proxy requires authentication")
            : "proxy chose a method that was not offered";
  return std::nullopt;
}

std::string passwordRequest(std::string_view user, std::string_view password) {
  return std::string(1, kPasswordVersion) + withLength(user) + withLength(password);
}

bool passwordAccepted(std::string_view answer, std::string& why) {
  if (answer.size() != kChoiceSize || answer[0] != kPasswordVersion) {
    why = "malformed answer to user and password";
    return false;
  }
  if (answer[1] != 0) {
    why = "proxy refused the user and password";
    return false;
  }
  return true;
}

std::optional<std::string> connectRequest(std::string_view host, std::uint16_t port) {
  // The braces build a string of three bytes, so the reserved zero at the end is kept.
  std::string out{kVersion, kConnect, 0x00};
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(std::string(host), ec);
  if (!ec && ip.is_v4()) {
    out += static_cast<char>(kIpv4);
    const auto b = ip.to_v4().to_bytes();
    out.append(b.begin(), b.end());
  } else if (!ec && ip.is_v6()) {
    out += static_cast<char>(kIpv6);
    const auto b = ip.to_v6().to_bytes();
    out.append(b.begin(), b.end());
  } else {
    // Tested only for names, whose length goes into a single byte; an address has a fixed size.
    if (host.empty() || host.size() > 255) return std::nullopt;
    out += static_cast<char>(kDomain);
    out += withLength(host);
  }
  // The port goes high byte first: 443 is sent as 01 BB.
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xFF);
  return out;
}

std::optional<std::size_t> replyRestSize(std::string_view head, std::string& why) {
  if (head.size() != kReplyHeadSize || head[0] != kVersion || head[2] != 0) {
    why = "malformed answer to CONNECT";
    return std::nullopt;
  }
  // A refusal is reported before the address type is looked at, so the proxy's reason is not
  // hidden by an odd address.
  if (const auto code = static_cast<std::uint8_t>(head[1]); code != 0) {
    why = replyText(code);
    return std::nullopt;
  }
  switch (static_cast<std::uint8_t>(head[3])) {
    // The head already holds the first address byte, so IPv4 leaves 3 and two port bytes, 5 in
    // all; IPv6 leaves 17.
    case kIpv4: return 4 - 1 + 2;
    case kIpv6: return 16 - 1 + 2;
    // For a name that first byte is its length, so the whole name and the port still follow: 13
    // bytes for a name of 11.
    case kDomain: return static_cast<std::uint8_t>(head[4]) + std::size_t{2};
    default: why = "malformed answer to CONNECT"; return std::nullopt;
  }
}

std::string replyText(std::uint8_t code) {
  static constexpr const char* kTexts[] = {
      "succeeded",          "general SOCKS server failure", "connection not allowed by ruleset",
      "network unreachable", "host unreachable",            "connection refused",
      "TTL expired",         "command not supported",       "address type not supported",
  };
  // The table is indexed by code, 0 to 8, so its order must stay; 9 gives "unknown SOCKS5 reply
  // 9".
  if (code < std::size(kTexts)) return kTexts[code];
  return "unknown SOCKS5 reply " + std::to_string(code);
}

}  // namespace verdalo::relay::socks5
