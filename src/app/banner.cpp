// The console banner.
#include "app/banner.h"

#include "base/texts.h"

namespace verdalo::app {

// Composes the console texts as returned strings and writes nothing itself. Each text line is
// looked up in the requested language and gets its line break here, so callers can print the
// result unchanged.
std::string bannerText(const std::string& localURL, bool remote, const std::string& remoteURL,
                       const std::string& lanURL, const std::string& plainRelay, base::Language lang) {
  using base::Text;
  const auto line = [lang](Text key, std::initializer_list<std::string_view> args = {}) {
    return "  " + base::say(lang, key, args) + "\n";
  };
  const std::string rule(47, '=');
  std::string out = rule + "\n";
  out += line(Text::kBannerStarted);
  out += line(Text::kBannerLocal, {localURL});
  // Just one address is shown: remote mode uses remoteURL and leaves lanURL unread, otherwise
  // lanURL appears together with the tip.
  if (remote) {
    out += line(Text::kBannerRemote, {remoteURL});
  } else {
    out += line(Text::kBannerLan, {lanURL});
    out += line(Text::kBannerRemoteTip);
  }
  if (!plainRelay.empty()) out += line(Text::kBannerPlainRelay, {plainRelay});
  out += line(Text::kBannerKeepOpen);
  out += rule + "\n";
  return out;
}

std::string farewellText(base::Language lang) { return base::say(lang, base::Text::kFarewell) + "\n"; }

}  // namespace verdalo::app
