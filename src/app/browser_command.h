// The command line that opens a URL through cmd's built-in start command.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::app {

/// The URL made safe to stand inside double quotes on a cmd command line: a double quote, a
/// space, a control character or a percent sign that starts no %XX escape is written as its %XX
/// escape; everything else, & ^ | < > included, is kept (quoted, cmd takes those literally).
std::string quoteUrlForCmd(std::string_view url);

/// `"<cmdExe>" /c start "" "<quoted url>"`: the empty argument is start's window title, so the
/// URL is always what it opens. Both texts are UTF-8.
std::string startCommandLine(std::string_view cmdExe, std::string_view url);

}  // namespace verdalo::app
