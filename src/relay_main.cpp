// verdalo-relay: the relay service of remote mode. Parses the flags, loads the embedded phone
// page and serves until the process ends.
#include <csignal>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/embedded_file.h"
#include "relay_service/phone_files.h"
#include "relay_service/relay_flags.h"
#include "relay_service/run_relay_service.h"
#include "relay_service/ops/relay_log.h"
#include "verdalo_version.h"

namespace {

using namespace verdalo;

/// Reads one embedded file; a missing file ends the process.
std::string readEmbed(const char* name) {
  return base::readEmbed(relay_service::FindEmbedded, name, "start-up failed: embedded file ", " is missing");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 0 ? argv[0] : "verdalo-relay";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = relay_service::parseRelayFlags(args);
  if (parsed.kind == relay_service::RelayFlagResult::Kind::Help) {
    base::writeStderr(relay_service::relayUsageText(program));
    return 0;
  }
  if (parsed.kind == relay_service::RelayFlagResult::Kind::Error) {
    base::writeStderr(parsed.error + "\n" + relay_service::relayUsageText(program));
    return 2;
  }
  if (parsed.options.version) {
    base::writeStdout("verdalo-relay " VERDALO_VERSION "\n");
    return 0;
  }
  relay_service::setLogFormat(*relay_service::parseLogFormat(parsed.options.logFormat));
  std::signal(SIGPIPE, SIG_IGN);
  relay_service::PhoneFiles files{readEmbed("web/phone/index.html"),
                                  readEmbed("web/phone/style.css"), readEmbed("web/phone/app.js")};
  return relay_service::runRelayService(parsed.options, std::move(files));
}
