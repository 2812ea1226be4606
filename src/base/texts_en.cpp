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
    {Text::kInputDisabled, "Input is off: {1}"},
    {Text::kInputChosen, "Input: {1}"},
    {Text::kInputWlrootsNote, "Wayland (wlroots virtual pointer and keyboard); the compositor does not report the pointer position, so Verdalo keeps its own, starting at the centre of the screen"},
    {Text::kInputGnomeNote, "Wayland (GNOME: mutter's remote desktop D-Bus interface); the compositor does not report the pointer position, so Verdalo keeps its own, starting at the centre of the screen"},
    {Text::kInputKdeNote, "Wayland (KDE: KWin's org_kde_kwin_fake_input); the compositor does not report the pointer position, so Verdalo keeps its own, starting at the centre of the screen"},
    {Text::kInputNoXEither, "{1}, and no X display either (DISPLAY is not set)"},
    {Text::kInputUsingX11, "{1}; using X11 (XTest)"},
    {Text::kInputNoKnownInterface, "the Wayland compositor (WAYLAND_DISPLAY={1}) offers none of the input interfaces Verdalo knows (wlroots virtual pointer and keyboard, GNOME remote desktop, KDE fake input); VERDALO_INPUT=x11 can only control X programs in XWayland"},
    {Text::kInputLinuxOnly, "x11 and Wayland input work on Linux only (VERDALO_INPUT)"},
    {Text::kInputWindowsOnly, "win32 input works on Windows only (VERDALO_INPUT=win32)"},
    {Text::kInputBadValue, "VERDALO_INPUT has the invalid value \"{1}\" (use auto, win32, x11, trace, wlroots, gnome or kde)"},
    {Text::kTraceWriteFailed, "cannot write the trace ({1}); writing stops"},
    {Text::kTraceShortWrite, "short write"},
    {Text::kTraceBadScreen, "VERDALO_TRACE_SCREEN has the invalid value \"{1}\" (want left,top,width,height)"},
    {Text::kTraceBadCursor, "VERDALO_TRACE_CURSOR has the invalid value \"{1}\" (want x,y)"},
    {Text::kTraceCannotOpen, "cannot open the VERDALO_TRACE file \"{1}\": {2}"},
    {Text::kX11CannotOpen, "cannot open the X display \"{1}\""},
    {Text::kX11NoDisplay, "no X display (DISPLAY is not set)"},
    {Text::kX11NoXtest, "the X display \"{1}\" does not support the XTEST extension"},
    {Text::kWaylandGone, "the Wayland compositor hung up after connecting"},
    {Text::kWaylandNoDisplay, "no Wayland display (WAYLAND_DISPLAY is not set)"},
    {Text::kWaylandCannotConnect, "cannot connect to the Wayland display \"{1}\""},
    {Text::kWlrootsMissing, "the Wayland compositor does not offer the wlroots virtual input interfaces ({1}, {2})"},
    {Text::kWlrootsRefused, "the Wayland compositor refused the virtual pointer or keyboard"},
    {Text::kKdeMissing, "the Wayland compositor does not offer KDE's org_kde_kwin_fake_input interface (KWin offers it only to programs whose desktop file asks for it, see res/linux/verdalo.desktop)"},
    {Text::kKdeAuthReason, "use a phone as touchpad and keyboard"},
    {Text::kKdeLost, "the connection to the Wayland display broke"},
    {Text::kKdeNoOutputs, "the Wayland compositor reports no monitor"},
    {Text::kGnomeLayoutUnreadable, "cannot read mutter's monitor layout: {1}"},
    {Text::kGnomeLayoutBad, "mutter's monitor layout cannot be read or has no monitor"},
    {Text::kGnomeNoBus, "cannot connect to the D-Bus session bus (where mutter's remote desktop interface is)"},
    {Text::kGnomeStepFailed, "{1}: {2}"},
    {Text::kGnomeSessionIdStep, "cannot read the remote desktop session id"},
    {Text::kGnomeStartStep, "cannot start the remote desktop session"},
    {Text::kGnomeRefused, "mutter refused {1}: {2}"},
    {Text::kGnomeNoSignal, "cannot subscribe to the screen stream signal"},
    {Text::kGnomeNoStream, "mutter's screen stream did not start (PipeWire must be running)"},
    {Text::kGnomeNoGeometry, "mutter gave no position and size for monitor {1}"},
    {Text::kUser32Unusable, "user32.dll cannot be used"},
    {Text::kUser32Missing, "user32.dll has no {1}"},
    {Text::kUser32LoadFailed, "cannot load user32.dll (error {1})"},
    {Text::kRelayNotRelayURL, "invalid value {1} for flag -relay: a relay address is ws:// or wss:// followed by a host"},
    {Text::kRevokedLan, "Pairing code replaced; the old QR codes and addresses no longer work. Pair a phone on this network: {1}"},
    {Text::kRevokedRemote, "New remote address (any network): {1}"},
    {Text::kBannerPlainRelay, "Warning: relay {1} is unencrypted (ws://); what the phone types crosses the network in the clear. wss:// is the safe form"},
};

}  // namespace

/// The English table.
std::span<const TextRow> textTableEn() { return kEn; }

}  // namespace verdalo::base
