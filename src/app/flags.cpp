// Command-line flags.
#include "app/flags.h"

#include "base/texts.h"
#include "relay/relay_url.h"

namespace verdalo::app {

namespace {

using base::Text;

/// The program's flags, in the order they are defined, writing into f; usage texts in lang.
std::vector<base::Flag> flagTable(Flags& f, base::Language lang, std::string texts[2]) {
  // Each row keeps its help as a string_view into this array, so the caller owns the array and
  // must keep it alive as long as the table.
  texts[0] = base::say(lang, Text::kUsageRemote);
  texts[1] = base::say(lang, Text::kUsageRelay);
  return {
      base::switchFlag("remote", f.remote, texts[0]),
      base::stringFlag("relay", f.relay, texts[1]),
  };
}

/// The parser's complaint worded in lang.
std::string flagError(const base::FlagParse& p, base::Language lang) {
  switch (p.problem) {
    case base::FlagProblem::BadSyntax: return base::say(lang, Text::kFlagBadSyntax, {p.word});
    case base::FlagProblem::Undefined: return base::say(lang, Text::kFlagUndefined, {p.word});
    case base::FlagProblem::BadBool: return base::say(lang, Text::kFlagBadBool, {p.value, p.word});
    case base::FlagProblem::NeedsArg: return base::say(lang, Text::kFlagNeedsArg, {p.word});
    case base::FlagProblem::BadValue: return base::say(lang, Text::kFlagBadValue, {p.value, p.word});
    case base::FlagProblem::None: break;
  }
  // Reached for FlagProblem::None; the parser's own English message then stands in for a
  // translated one.
  return p.error;
}

}  // namespace

FlagResult parseFlags(const std::vector<std::string>& args, base::Language lang) {
  FlagResult result;
  // "/?" is how Windows programs are asked for their usage.
  if (!args.empty() && args.front() == kSlashHelp) {
    result.kind = FlagResult::Kind::Help;
    return result;
  }
  std::string texts[2];
  // The rows write straight into result.flags, so flags read before an error or a help request
  // keep their values in the returned result.
  base::FlagParse parsed = base::parseFlagTable(flagTable(result.flags, lang, texts), args);
  result.kind = parsed.kind;
  if (parsed.kind == FlagResult::Kind::Error) result.error = flagError(parsed, lang);
  if (parsed.kind == FlagResult::Kind::Ok && !result.flags.relay.empty() &&
      !relay::parseRelayAddress(result.flags.relay)) {
    result.kind = FlagResult::Kind::Error;
    result.error = base::say(lang, Text::kRelayNotRelayURL, {result.flags.relay});
    result.withUsage = false;
  }
  return result;
}

std::string usageText(const std::string& program, base::Language lang) {
  // Nothing is parsed here: a fresh Flags only supplies the default values for the listing.
  Flags defaults;
  std::string texts[2];
  return base::flagUsage(program, flagTable(defaults, lang, texts));
}

}  // namespace verdalo::app
