// Command-line flags.
#include "app/flags.h"

#include "base/flag_token.h"
#include "base/quoted.h"

namespace verdalo::app {

namespace {

constexpr const char* kRemoteUsage = "启动即开启公网远程模式（跨网络控制）";
constexpr const char* kRelayUsage = "自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）";

/// The boolean spellings the parser accepts after "=".
bool parseBool(const std::string& s, bool& out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return out = true, true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

}  // namespace

FlagResult parseFlags(const std::vector<std::string>& args) {
  FlagResult result;
  auto fail = [&](std::string message) {
    result.kind = FlagResult::Kind::Error;
    result.error = std::move(message);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const base::FlagToken tok = base::readFlag(args[i]);
    if (tok.kind == base::FlagToken::Kind::End) break;
    if (tok.kind == base::FlagToken::Kind::Bad) return fail("bad flag syntax: " + args[i]);
    const std::string& name = tok.name;
    std::string value = tok.value;
    const bool hasValue = tok.hasValue;
    if (name == "remote") {
      if (!hasValue) {
        result.flags.remote = true;
      } else if (!parseBool(value, result.flags.remote)) {
        return fail("invalid boolean value " + base::quoted(value) + " for -remote: parse error");
      }
    } else if (name == "relay") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return fail("flag needs an argument: -relay");
        value = args[++i];
      }
      result.flags.relay = value;
    } else if (name == "help" || name == "h") {
      result.kind = FlagResult::Kind::Help;
      return result;
    } else {
      return fail("flag provided but not defined: -" + name);
    }
  }
  return result;
}

std::string usageText(const std::string& program) {
  return "Usage of " + program + ":\n" +
         "  -relay string\n"
         "    \t" + kRelayUsage + "\n" +
         "  -remote\n"
         "    \t" + kRemoteUsage + "\n";
}

}  // namespace verdalo::app
