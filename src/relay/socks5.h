// The bytes of a SOCKS5 client handshake (RFC 1928, user and password by RFC 1929), as pure
// functions: what to send, and what the proxy's answers mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verdalo::relay::socks5 {

/// Length of the proxy's method choice and of its answer to user and password, bytes.
constexpr std::size_t kChoiceSize = 2;
/// Bytes of the proxy's answer to CONNECT read first: version, reply, reserved, address type
/// and the address's first byte (every answer is longer).
constexpr std::size_t kReplyHeadSize = 5;

/// Authentication methods.
constexpr std::uint8_t kNoAuth = 0x00;
constexpr std::uint8_t kUserPassword = 0x02;

/// The greeting: version 5 and the methods offered (none, plus user and password when given).
std::string greeting(bool withPassword);

/// The method the proxy chose from its two-byte answer; nullopt with why set when the answer
/// is not version 5, refuses every method, or picks one that was not offered.
std::optional<std::uint8_t> chosenMethod(std::string_view answer, bool withPassword, std::string& why);

/// The user and password request: version 1, then each as a length byte and its bytes. Both
/// must be at most 255 bytes (proxy_env checks that before a dial starts).
std::string passwordRequest(std::string_view user, std::string_view password);

/// Whether the two-byte answer to user and password is a success; why says otherwise.
bool passwordAccepted(std::string_view answer, std::string& why);

/// The CONNECT request for host:port: an IPv4 or IPv6 literal as an address, any other name
/// as a domain name (1 to 255 bytes). nullopt for an empty or too long name.
std::optional<std::string> connectRequest(std::string_view host, std::uint16_t port);

/// From the first kReplyHeadSize bytes of the answer to CONNECT: how many bytes of bound
/// address and port still follow. nullopt with why set for a refusal or a malformed answer.
std::optional<std::size_t> replyRestSize(std::string_view head, std::string& why);

/// The text of a SOCKS5 reply code ("connection refused", "host unreachable", ...).
std::string replyText(std::uint8_t code);

}  // namespace verdalo::relay::socks5
