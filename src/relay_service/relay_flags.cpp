// Command-line flags of verdalo-relay.
#include "relay_service/relay_flags.h"

#include "base/flag_token.h"
#include "base/quoted.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace verdalo::relay_service {

namespace {

/// A decimal count with no sign and no other characters.
bool parseCount(const std::string& s, std::uint64_t max, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  while (!text.empty()) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    std::uint64_t unitMs = 0;
    if (text.starts_with("ms")) {
      unitMs = 1, text.remove_prefix(2);
    } else if (text.starts_with("s")) {
      unitMs = 1000, text.remove_prefix(1);
    } else if (text.starts_with("m")) {
      unitMs = 60 * 1000, text.remove_prefix(1);
    } else if (text.starts_with("h")) {
      unitMs = 3600 * 1000, text.remove_prefix(1);
    } else {
      return std::nullopt;
    }
    // Bounded so the sum cannot overflow: no setting needs more than a week.
    constexpr std::uint64_t kWeekMs = 7ull * 24 * 3600 * 1000;
    if (n > kWeekMs / unitMs) return std::nullopt;
    total += n * unitMs;
    if (total > kWeekMs) return std::nullopt;
  }
  if (total == 0) return std::nullopt;
  return std::chrono::milliseconds(total);
}

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
  ListenAddress a;
  std::string_view portText;
  if (text.starts_with("[")) {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    a.host = std::string(text.substr(1, close - 1));
    if (a.host.empty()) return std::nullopt;
    portText = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    a.host = std::string(text.substr(0, colon));
    if (a.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
    portText = text.substr(colon + 1);
  }
  std::uint64_t port = 0;
  if (!parseCount(std::string(portText), 65535, port)) return std::nullopt;
  a.port = static_cast<unsigned short>(port);
  return a;
}

RelayFlagResult parseRelayFlags(const std::vector<std::string>& args) {
  RelayFlagResult result;
  RelayOptions& o = result.options;
  auto fail = [&](std::string message) {
    result.kind = RelayFlagResult::Kind::Error;
    result.error = std::move(message);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const base::FlagToken tok = base::readFlag(args[i]);
    if (tok.kind == base::FlagToken::Kind::End) break;
    if (tok.kind == base::FlagToken::Kind::Bad) return fail("bad flag syntax: " + args[i]);
    if (tok.spelled == "help" || tok.spelled == "h") {
      result.kind = RelayFlagResult::Kind::Help;
      return result;
    }
    const std::string& name = tok.name;
    std::string value = tok.value;
    const bool hasValue = tok.hasValue;
    static const char* const kKnown[] = {"listen", "tls-cert", "tls-key", "max-message",
                                         "max-phones", "max-conns", "max-new-per-sec",
                                         "max-host-queue", "ping-period", "silence-timeout",
                                         "threads"};
    bool known = false;
    for (const char* k : kKnown) known = known || name == k;
    if (!known) return fail("flag provided but not defined: -" + name);
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      value = args[++i];
    }
    auto bad = [&] {
      return fail("invalid value " + base::quoted(value) + " for flag -" + name + ": parse error");
    };
    std::uint64_t n = 0;
    if (name == "listen") {
      if (!parseListenAddress(value)) return bad();
      o.listen = value;
    } else if (name == "tls-cert") {
      o.tlsCert = value;
    } else if (name == "tls-key") {
      o.tlsKey = value;
    } else if (name == "ping-period" || name == "silence-timeout") {
      auto d = parseDuration(value);
      if (!d) return bad();
      (name == "ping-period" ? o.pingPeriod : o.silenceTimeout) = *d;
    } else if (name == "threads") {
      if (!parseCount(value, kMaxRelayThreads, n) || n == 0) return bad();
      o.threads = n;
    } else if (name == "max-new-per-sec") {
      if (!parseCount(value, kMaxCount, n)) return bad();
      o.maxNewPerSec = static_cast<unsigned>(n);
    } else {
      // The remaining limits must allow at least one of what they count.
      if (!parseCount(value, kMaxCount, n) || n == 0) return bad();
      if (name == "max-message") o.maxMessage = n;
      if (name == "max-phones") o.maxPhones = n;
      if (name == "max-conns") o.maxConns = n;
      if (name == "max-host-queue") o.maxHostQueue = n;
    }
  }
  if (o.tlsCert.empty() != o.tlsKey.empty()) {
    return fail("-tls-cert and -tls-key must be given together");
  }
  return result;
}

std::string relayUsageText(const std::string& program) {
  return "Usage of " + program + ":\n"
         "  -listen string\n"
         "    \thost:port to listen on; an empty host listens on every interface (default \":8080\")\n"
         "  -max-conns int\n"
         "    \topen connections in all; more are answered 503 (default 20000)\n"
         "  -max-host-queue int\n"
         "    \tbytes waiting toward one host before that host is dropped (default 1048576)\n"
         "  -max-message int\n"
         "    \tlargest phone message in bytes; a larger one closes the phone with 1009 (default 65536)\n"
         "  -max-new-per-sec int\n"
         "    \tnew connections per second from one address, 0 for no limit; more are answered 429 (default 20)\n"
         "  -max-phones int\n"
         "    \tphones in one room; more are answered 503 (default 8)\n"
         "  -ping-period duration\n"
         "    \tping every connection this often (default 30s)\n"
         "  -silence-timeout duration\n"
         "    \tdrop a connection that sent nothing for this long (default 1m30s)\n"
         "  -threads int\n"
         "    \tthreads serving connections; one forwards every message on the thread that read it (default " +
         std::to_string(kDefaultRelayThreads) + ")\n"
         "  -tls-cert string\n"
         "    \tPEM certificate chain file; with -tls-key, serve https and wss\n"
         "  -tls-key string\n"
         "    \tPEM private key file for -tls-cert\n";
}

}  // namespace verdalo::relay_service
