// The relay's log lines.
#include "relay_service/ops/relay_log.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "base/console.h"
#include "protocol/json_string.h"

namespace verdalo::relay_service {

namespace {

// Turns events into single log lines in the process-wide format held here. relayLog passes its
// fields and message straight to formatLogLine, while relayLogText goes through formatTextLine,
// which can first recover fields from ready-made text. Both take the current time through
// logTimestamp and hand the finished line to base::writeStderr in one call. Relaxed access is
// enough because the format is a lone value that guards no other data.
std::atomic<LogFormat> gFormat{LogFormat::KeyValue};

bool needsQuotes(std::string_view v) {
  if (v.empty()) return true;
  // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up cannot turn negative and pass for
  // control characters; they do not force quotes.
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

/// A quoted value, escaped as a JSON string is (invalid UTF-8 becomes U+FFFD).
void appendQuoted(std::string& out, std::string_view v) { protocol::appendJsonString(out, v); }

/// A count written as a JSON number: digits only, no leading zero, at most 15 of them.
bool isCount(std::string_view v) {
  // Fifteen digits stay below 2^53, so a JSON reader that keeps numbers as doubles loses nothing;
  // "007" and longer values stay strings, while a lone "0" is a number.
  if (v.empty() || v.size() > 15 || (v.size() > 1 && v[0] == '0')) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The fields of a text made elsewhere: its key=value pairs ("event=refused reason=rate ..."),
/// or, for a room line ("room ABC… host joined"), event=room and the room's label; none else.
/// msg is set to the text for a room line and cleared for pairs.
std::vector<LogField> textFields(std::string_view text, bool& keepMsg) {
  std::vector<LogField> fields;
  keepMsg = true;
  if (text.starts_with("event=")) {
    keepMsg = false;
    while (!text.empty()) {
      const auto end = text.find(' ');
      const std::string_view pair = text.substr(0, end);
      // Only the first equals sign splits, so detail=a=b gives the key detail and the value a=b.
      const auto eq = pair.find('=');
      // One piece without an equals sign discards the fields gathered so far: "event=x oops"
      // becomes a plain message. Two spaces in a row do the same, through the empty piece between
      // them.
      if (eq == std::string_view::npos) return keepMsg = true, std::vector<LogField>{};  // not pairs after all
      fields.push_back({std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1))});
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
  } else if (text.starts_with("room ")) {
    const std::string_view rest = text.substr(5);
    fields.push_back({"event", "room"});
    fields.push_back({"room", std::string(rest.substr(0, rest.find(' ')))});
  }
  return fields;
}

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
  // gmtime_r fills the caller's struct, so threads logging at once share no static buffer.
  gmtime_r(&secs, &utc);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  char frac[8];
  // Zero padding keeps the fraction three digits wide: 5 ms gives .005Z, not .5Z.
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
      if (isCount(f.value)) {
        out += f.value;
      } else {
        appendQuoted(out, f.value);
      }
    }
    if (!msg.empty()) {
      out += ",\"msg\":";
      appendQuoted(out, msg);
    }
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
  // Pairs pass through unparsed here and the line gets no msg; for JSON they are split into fields
  // below.
  if (format == LogFormat::KeyValue && text.starts_with("event=")) {
    return "ts=" + std::string(timestamp) + " level=info " + std::string(text) + "\n";
  }
  bool keepMsg = true;
  const std::vector<LogField> fields = textFields(text, keepMsg);
  return formatLogLine(format, timestamp, "info", fields, keepMsg ? text : std::string_view());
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
