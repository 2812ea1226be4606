// One JSON string writer for every JSON text the programs write (the status document, the
// relay's JSON log lines). Pure.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::protocol {

/// Appends `text` as a quoted JSON string: control characters, '"' and '\\' escaped, "<", ">",
/// "&", U+2028 and U+2029 as \u escapes, each byte of invalid UTF-8 as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace verdalo::protocol
