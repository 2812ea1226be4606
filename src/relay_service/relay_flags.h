// Command-line flags of verdalo-relay, read through the flag table both programs share.
#pragma once

#include "base/flag_table.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::relay_service {

/// Threads serving connections unless -threads says otherwise.
inline constexpr std::size_t kDefaultRelayThreads = 1;
/// The most threads -threads accepts.
inline constexpr std::size_t kMaxRelayThreads = 256;
/// Largest phone message unless -max-message says otherwise, bytes.
inline constexpr std::size_t kDefaultMaxMessage = 1024 * 1024;

/// Everything the service can be told at start; the defaults are the ones a server runs with.
struct RelayOptions {
  std::string listen = ":8080";  ///< host:port to listen on; an empty host means every interface
  std::string tlsCert;           ///< PEM certificate chain; with tlsKey, serve https and wss
  std::string tlsKey;            ///< PEM private key
  /// Largest phone message, bytes: the program's own phone channel takes messages this large.
  std::size_t maxMessage = kDefaultMaxMessage;
  std::size_t maxPhones = 8;              ///< phones in one room
  std::size_t maxConns = 20000;           ///< open connections in all
  unsigned maxNewPerSec = 20;             ///< new connections per second from one address; 0: off
  /// Bytes waiting toward one host; the phone whose message would pass it is closed.
  std::size_t maxHostQueue = 2 * 1024 * 1024;
  std::size_t maxConnsPerAddress = 64;    ///< open connections of one IPv4 address or IPv6 /64
  /// Distinct room codes without a host one address may ask for within guessWindow; 0: off.
  std::size_t guessBudget = 10;
  std::chrono::milliseconds guessWindow{10 * 60 * 1000};   ///< window of the guess budget
  std::chrono::milliseconds guessCooling{60 * 60 * 1000};  ///< 429 to every request this long
  unsigned phoneRate = 1000;  ///< messages a second one phone may send (burst as many); 0: off
  /// A host heard from within this window is alive and keeps its room against a second host.
  std::chrono::milliseconds hostLiveness{45000};
  /// A host probed because a second host asked for its room is gone if silent this long.
  std::chrono::milliseconds hostProbeTimeout{2000};
  /// Comma-separated address blocks of proxies whose X-Forwarded-For names the client.
  std::string trustedProxy;
  std::chrono::milliseconds pingPeriod{30000};      ///< ping every connection this often
  std::chrono::milliseconds silenceTimeout{90000};  ///< drop a connection silent this long
  /// Threads serving connections. One thread forwards each message on the thread that read it,
  /// with no hand-off between threads; more spread many busy rooms over more cores.
  std::size_t threads = kDefaultRelayThreads;
  /// A message must be whole this long after its first frame arrived; pings do not extend it.
  std::chrono::milliseconds messageDeadline{10000};
  /// Bytes held in unfinished messages across the node; the connection that would pass it is closed.
  std::size_t maxUnfinishedBytes = 64 * 1024 * 1024;
  /// The origin the phone page is served under ("https://relay.example.org"), accepted besides
  /// the request's Host; for nodes behind a proxy that rewrites Host. Empty: the Host only.
  std::string publicOrigin;
  std::string metrics;           ///< host:port serving /metrics; empty: no metrics listener
  std::string logFormat = "kv";  ///< "kv" (key=value) or "json"
  bool version = false;          ///< print the version and exit
};

/// The outcome of parsing: go on, show help (exit 0) or a usage error (exit 2).
struct RelayFlagResult {
  using Kind = base::FlagOutcome;
  Kind kind = Kind::Ok;
  RelayOptions options;
  std::string error;  ///< the parser's message, for Kind::Error
};

/// Parses the arguments after the program name; stops at the first non-flag or after "--".
RelayFlagResult parseRelayFlags(const std::vector<std::string>& args);

/// The usage listing for a program invoked as program.
std::string relayUsageText(const std::string& program);

/// Durations of the -ping-period and -silence-timeout flags are read as every duration flag is.
using base::parseDuration;

/// Host and port of a listen address: ":8080", "127.0.0.1:0", "[::1]:8080", "example.org:80".
struct ListenAddress {
  std::string host;  ///< without brackets; empty for every interface
  unsigned short port = 0;
};

/// Splits a listen address; nullopt when it has no port or the port is not 0-65535.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace verdalo::relay_service
