// The program's texts in English, for every locale that is not Chinese.
#include "base/texts.h"

namespace verdalo::base {

namespace {

constexpr TextRow kEn[] = {
    {Text::kBannerStarted, "Verdalo is running"},
    {Text::kBannerLocal, "Control page on this PC: {1}"},
    {Text::kBannerRemote, "Remote (any network): {1}"},
    {Text::kBannerLan, "Pair a phone on this network: {1}"},
    {Text::kBannerRemoteTip, "Phone on another network? Open the control page and press \"Turn on remote\""},
    {Text::kBannerKeepOpen, "Tip: keep this window open; closing it quits Verdalo"},
    {Text::kFarewell, "Verdalo has quit."},
    {Text::kUsageRemote, "turn remote mode on at start (control across networks)"},
    {Text::kUsageRelay,
     "address of your own relay server, e.g. ws://server-IP:port (that server must also host the phone page)"},
    {Text::kFlagBadSyntax, "bad flag syntax: {1}"},
    {Text::kFlagUndefined, "flag provided but not defined: -{1}"},
    {Text::kFlagBadBool, "invalid boolean value {1} for -{2}: parse error"},
    {Text::kFlagNeedsArg, "flag needs an argument: -{1}"},
    {Text::kFlagBadValue, "invalid value {1} for flag -{2}: parse error"},
    {Text::kFatalEmbedded, "cannot read a built-in file: {1}"},
    {Text::kFatalStart, "cannot start: {1}"},
    {Text::kPressAnyKey, "Press any key to close this window."},
    {Text::kConsoleRefused, "The console refused Unicode output (WriteConsoleW error {1}); writing UTF-8 text instead"},
    {Text::kRandomUnavailable, "no secure random numbers (BCryptGenRandom {1})"},
    {Text::kLanNote, "LAN addresses: {1}"},
    {Text::kLanNoAdapters, "the system lists no network adapter"},
    {Text::kLanListFailed, "cannot list the network adapters (GetAdaptersAddresses: {1})"},
    {Text::kRelayDialFailed, "relay connection failed: {1}"},
    {Text::kRelayProxyNote, "relay proxy: {1}"},
    {Text::kRelayNoDefault,
     "relay server: no usable built-in default relay address; name a relay server that you run or "
     "that someone gave you with -relay"},
    {Text::kRelayReservedDefault,
     "relay server: the built-in default relay address {1} is a reserved address and cannot be "
     "reached; name a relay server that you run or that someone gave you with -relay"},
};

}  // namespace

/// The English table.
std::span<const TextRow> textTableEn() { return kEn; }

}  // namespace verdalo::base
