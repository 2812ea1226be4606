// The relay's log lines.
#include "relay_service/ops/relay_log.h"

#include <atomic>
#include <ctime>

#include "base/console.h"
#include "protocol/json_string.h"

namespace verdalo::relay_service {

namespace {

std::atomic<LogFormat> gFormat{LogFormat::KeyValue};

bool needsQuotes(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

/// A quoted value, escaped as a JSON string is (invalid UTF-8 becomes U+FFFD).
void appendQuoted(std::string& out, std::string_view v) { protocol::appendJsonString(out, v); }

}  // namespace

std::optional<LogFormat> parseLogFormat(std::string_view name) {
  if (name == "kv") return LogFormat::KeyValue;
  if (name == "json") return LogFormat::Json;
  return std::nullopt;
}

std::string logTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms % 1000));
  return std::string(buf, n) + frac;
}

std::string formatLogLine(LogFormat format, std::string_view timestamp, std::string_view level,
                          const std::vector<LogField>& fields, std::string_view msg) {
  std::string out;
  if (format == LogFormat::Json) {
    out += "{\"ts\":";
    appendQuoted(out, timestamp);
    out += ",\"level\":";
    appendQuoted(out, level);
    for (const auto& f : fields) {
      out += ',';
      appendQuoted(out, f.key);
      out += ':';
      appendQuoted(out, f.value);
    }
    out += ",\"msg\":";
    appendQuoted(out, msg);
    out += "}\n";
    return out;
  }
  out.append("ts=").append(timestamp).append(" level=").append(level);
  for (const auto& f : fields) {
    out.append(" ").append(f.key).append("=");
    if (needsQuotes(f.value)) {
      appendQuoted(out, f.value);
    } else {
      out.append(f.value);
    }
  }
  out += " msg=";
  appendQuoted(out, msg);
  out += '\n';
  return out;
}

std::string formatTextLine(LogFormat format, std::string_view timestamp, std::string_view text) {
  if (format == LogFormat::KeyValue && text.starts_with("event=")) {
    return "ts=" + std::string(timestamp) + " level=info " + std::string(text) + "\n";
  }
  return formatLogLine(format, timestamp, "info", {}, text);
}

void setLogFormat(LogFormat format) { gFormat.store(format, std::memory_order_relaxed); }

void relayLog(std::string_view msg, const std::vector<LogField>& fields, std::string_view level) {
  base::writeStderr(formatLogLine(gFormat.load(std::memory_order_relaxed),
                                  logTimestamp(std::chrono::system_clock::now()), level, fields, msg));
}

void relayLogText(std::string_view text) {
  base::writeStderr(formatTextLine(gFormat.load(std::memory_order_relaxed),
                                   logTimestamp(std::chrono::system_clock::now()), text));
}

}  // namespace verdalo::relay_service
