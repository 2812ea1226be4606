// Every text the program writes for a person, one table per language (texts_zh.cpp,
// texts_en.cpp). A text names its values "{1}", "{2}", ... so a language can reorder them.
//
// Adding a text: add a key to Text (before kCount), then one row to each table; the unit check
// fails while a table lacks the key or the two rows name different values.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/language.h"

namespace verdalo::base {

/// The keys of the texts written for a person.
enum class Text {
  kBannerStarted,
  kBannerLocal,
  kBannerRemote,
  kBannerLan,
  kBannerRemoteTip,
  kBannerKeepOpen,
  kFarewell,
  kUsageRemote,
  kUsageRelay,
  kFlagBadSyntax,
  kFlagUndefined,
  kFlagBadBool,
  kFlagNeedsArg,
  kFlagBadValue,
  kFatalEmbedded,
  kFatalStart,
  kPressAnyKey,
  kConsoleRefused,
  kRandomUnavailable,
  kLanNote,
  kLanNoAdapters,
  kLanListFailed,
  kRelayDialFailed,
  kRelayProxyNote,
  kRelayNoDefault,
  kRelayReservedDefault,
  kInputDisabled,
  kInputChosen,
  kInputWlrootsNote,
  kInputGnomeNote,
  kInputKdeNote,
  kInputNoXEither,
  kInputUsingX11,
  kInputNoKnownInterface,
  kInputLinuxOnly,
  kInputWindowsOnly,
  kInputBadValue,
  kInputDropped,
  kInputDroppedMore,
  kInputDropNoKeysym,
  kInputDropNotOnLayout,
  kInputDropNoKey,
  kInputModuleUnloadable,
  kInputRoutePaste,
  kInputRouteOff,
  kInputRouteUnavailable,
  kTraceWriteFailed,
  kTraceShortWrite,
  kTraceBadScreen,
  kTraceBadCursor,
  kTraceCannotOpen,
  kX11CannotOpen,
  kX11NoDisplay,
  kX11NoXtest,
  kWaylandGone,
  kWaylandNoDisplay,
  kWaylandCannotConnect,
  kWlrootsMissing,
  kWlrootsRefused,
  kKdeMissing,
  kKdeAuthReason,
  kKdeLost,
  kKdeNoOutputs,
  kGnomeLayoutUnreadable,
  kGnomeLayoutBad,
  kGnomeNoBus,
  kGnomeStepFailed,
  kGnomeSessionIdStep,
  kGnomeStartStep,
  kGnomeRefused,
  kGnomeNoSignal,
  kGnomeNoStream,
  kGnomeNoGeometry,
  kUser32Unusable,
  kUser32Missing,
  kUser32LoadFailed,
  kRelayNotRelayURL,
  kBannerPlainRelay,
  kRevokedLan,
  kRevokedRemote,
  kCount
};

/// One row of a language's table.
struct TextRow {
  Text key;
  std::string_view text;
};

/// The table of one language, in the order it is written.
std::span<const TextRow> textTable(Language lang);

/// The text of key in lang with "{1}", "{2}", ... replaced by args in turn.
std::string say(Language lang, Text key, std::initializer_list<std::string_view> args = {});

/// The text of key in the process's language with its values filled in.
std::string say(Text key, std::initializer_list<std::string_view> args = {});

}  // namespace verdalo::base
