// Command-line flags.
#include "app/flags.h"

namespace verdalo::app {

namespace {

/// The program's flags, in the order they are defined, writing into f.
std::vector<base::Flag> flagTable(Flags& f) {
  return {
      base::switchFlag("remote", f.remote, "启动即开启公网远程模式（跨网络控制）"),
      base::stringFlag("relay", f.relay,
                       "自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）"),
  };
}

}  // namespace

FlagResult parseFlags(const std::vector<std::string>& args) {
  FlagResult result;
  base::FlagParse parsed = base::parseFlagTable(flagTable(result.flags), args);
  result.kind = parsed.kind;
  result.error = std::move(parsed.error);
  return result;
}

std::string usageText(const std::string& program) {
  Flags defaults;
  return base::flagUsage(program, flagTable(defaults));
}

}  // namespace verdalo::app
