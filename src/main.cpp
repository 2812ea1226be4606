// Process entry: flags, embedded files, server start, banner, browser, wait for the end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


#include "app/banner.h"
#include "app/browser.h"
#include "app/embedded.h"
#include "app/flags.h"
#include "app/input_state.h"
#include "base/console.h"
#ifdef _WIN32
#include "base/console_windows.h"
#endif
#include "base/embedded_file.h"
#include "base/texts.h"
#include "base/wide.h"
#include "input/input.h"
#include "relay/relay_link.h"
#include "relay/relay_url.h"
#include "server/server.h"

namespace {

using namespace verdalo;

/// Reads one embedded file; a missing file ends the process.
std::string readEmbed(const char* name) {
  // The reason after the colon reads as the file system's own answer in every language.
  const std::string before = base::say(base::Text::kFatalEmbedded, {"open "});
  return base::readEmbed(app::FindEmbedded, name, before, ": file does not exist");
}

int run(const std::string& program, const std::vector<std::string>& args) {
#ifndef _WIN32
  // A write to a peer or trace reader that went away must fail with EPIPE, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  auto parsed = app::parseFlags(args);
  if (parsed.kind == app::FlagResult::Kind::Help) {
    base::writeStderr(app::usageText(program));
    return 0;
  }
  if (parsed.kind == app::FlagResult::Kind::Error) {
    base::writeStderr(parsed.error + "\n" + (parsed.withUsage ? app::usageText(program) : std::string()));
#ifdef _WIN32
    // A shortcut with a bad flag must not flash its console window shut.
    base::holdConsoleForReader();
#endif
    return 2;
  }

  server::Assets assets;
  assets.PhoneHTML = readEmbed("web/phone/index.html");
  assets.PhoneCSS = readEmbed("web/phone/style.css");
  assets.PhoneJS = readEmbed("web/phone/app.js");
  assets.HostHTML = readEmbed("web/host/host.html");

  // The input player and device live until the process ends.
  auto choice = new input::PlayerChoice(input::ChoosePlayer());
  auto device = input::MakeRecordDevice(*choice->player).release();
  // A button a phone holds down is let go whenever the process ends, as when a phone leaves.
  const auto releaseButtons = [device] {
    device->LeftUp();
    device->RightUp();
  };
#ifdef _WIN32
  base::onConsoleEnd(releaseButtons);
#endif

  auto srv = server::Server::New(parsed.flags.relay, std::move(assets), *device);
  // The player playing by its name; while input is off, the one VERDALO_INPUT asked for.
  srv->setInputState(choice->disabledReason.empty(),
                     choice->name.empty() ? app::playerName(std::getenv("VERDALO_INPUT")) : choice->name,
                     app::inputOffReason(choice->disabledReason));
  // The relay tasks' I/O thread lives until the process ends, like the server record.
  (new relay::RelayRunner())->attach(*srv, parsed.flags.relay.empty());
  // A revoked pairing code is announced with the addresses that replace it.
  srv->onRevoked = [s = srv.get()] {
    base::writeStdout("  " + base::say(base::Text::kRevokedLan, {s->LANURL()}) + "\n");
    if (s->RemoteEnabled()) base::writeStdout("  " + base::say(base::Text::kRevokedRemote, {s->RemoteURL()}) + "\n");
  };
  if (auto err = srv->Listen(); !err.empty()) base::fatal(base::say(base::Text::kFatalStart, {err}));
  if (parsed.flags.remote) srv->SetRemote(true);

  // Only a relay the user named is judged; the built-in one is the builder's choice.
  std::string plainRelay;
  if (auto given = relay::parseRelayAddress(parsed.flags.relay); given && relay::crossesNetworkInClear(*given)) {
    plainRelay = parsed.flags.relay;
  }
  base::writeStdout(app::bannerText(srv->LocalURL(), srv->RemoteEnabled(), srv->RemoteURL(),
                                    srv->LANURL(), plainRelay));
  if (!choice->disabledReason.empty()) base::writeStderr(choice->disabledReason + "\n");
  if (!choice->note.empty()) base::writeStderr(choice->note + "\n");
  if (!app::browserDisabled(std::getenv("OVELIN_NO_OPEN"))) app::openBrowser(srv->LocalURL());

  srv->Done().Wait();
  base::writeStdout(app::farewellText());
  // Open channels and the rest of the graceful shutdown end with the process.
  releaseButtons();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(verdalo::base::utf8OfWide(argv[i]));
  return run(argc > 0 ? verdalo::base::utf8OfWide(argv[0]) : "verdalo", args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return run(argc > 0 ? argv[0] : "verdalo", args);
}
#endif
