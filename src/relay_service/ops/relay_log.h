// The relay's log lines: one line per event, with a UTC timestamp, in key=value form (the
// default) or as one JSON object. The formatting is pure; relayLog writes to standard error.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::relay_service {

/// How each log line is written.
enum class LogFormat {
  KeyValue,  ///< ts=2026-01-02T03:04:05.678Z level=info k=v ... msg="text"
  Json,      ///< {"ts":"2026-01-02T03:04:05.678Z","level":"info","k":"v",...,"msg":"text"}
};

/// The format named by -log-format ("kv" or "json"); nullopt for any other name.
std::optional<LogFormat> parseLogFormat(std::string_view name);

/// One named value of a log line; keys are plain words with underscores.
struct LogField {
  std::string key;
  std::string value;
};

/// The timestamp of a log line: UTC, RFC 3339 with milliseconds.
std::string logTimestamp(std::chrono::system_clock::time_point t);

/// One whole line, line break included. A key=value value is quoted when it holds a space, a
/// quote, an equals sign or a control character; msg is always quoted and always last. In JSON
/// a count (digits only) is a number, and an empty msg is left out.
std::string formatLogLine(LogFormat format, std::string_view timestamp, std::string_view level,
                          const std::vector<LogField>& fields, std::string_view msg);

/// The line for a text made elsewhere (the rooms, the refusals): text that is key=value pairs
/// already (it begins with "event=") follows the timestamp and level as it is in key=value form
/// and becomes the object's fields in JSON; a room line ("room ABC… host joined") gets the
/// fields event=room and room=<label> before its msg; any other text is the msg.
std::string formatTextLine(LogFormat format, std::string_view timestamp, std::string_view text);

/// Chooses the format of every later relayLog line; called once at start.
void setLogFormat(LogFormat format);

/// Writes one line for an event now, at level info unless told otherwise.
void relayLog(std::string_view msg, const std::vector<LogField>& fields = {},
              std::string_view level = "info");

/// Writes one line for a text made elsewhere (see formatTextLine), at level info.
void relayLogText(std::string_view text);

}  // namespace verdalo::relay_service
