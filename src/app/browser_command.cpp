// Quoting a URL for `cmd /c start "" "<url>"`.
//
// Inside double quotes cmd treats & | < > ^ and spaces as plain text, so only three things can
// still break a quoted URL: a double quote (it ends the quoting), a control character (a line
// break ends the command) and a percent sign (cmd replaces %NAME% by a defined variable even
// inside quotes). The first two are written as %XX escapes, which a browser reads as the same
// URL. A percent sign that starts a %XX escape is kept: the name cmd would then look up begins
// with two hexadecimal digits, and cmd leaves a reference to an undefined name as it is. A
// percent sign that starts no escape is written as %25, the escape of a literal percent sign,
// so "%PATH%" in a URL reaches the browser as "%25PATH%25" and never as the variable's value.
#include "app/browser_command.h"

#include "base/hex.h"

namespace verdalo::app {

namespace {

bool isHex(char c) { return base::hexValue(c) >= 0; }

void appendEscape(std::string& out, unsigned char c) {
  out += '%';
  base::appendHexByte(out, c, base::HexCase::upper);
}

}  // namespace

std::string quoteUrlForCmd(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == '"' || c == ' ' || c < 0x20 || c == 0x7F) {
      appendEscape(out, c);
    } else if (c == '%') {
      const bool escape = i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]);
      if (escape) {
        out += '%';
      } else {
        appendEscape(out, c);
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string startCommandLine(std::string_view cmdExe, std::string_view url) {
  std::string line = "\"";
  line.append(cmdExe);
  line += "\" /c start \"\" \"";
  line += quoteUrlForCmd(url);
  line += '"';
  return line;
}

}  // namespace verdalo::app
