// Command-line flags read from a table.
#include "base/flag_table.h"

#include "base/quoted.h"

#include <algorithm>
#include <charconv>

namespace verdalo::base {

namespace {

/// One command-line word read as a flag.
struct FlagWord {
  // End is the default, so readFlag can return an untouched FlagWord to say that the flags are
  // over.
  enum class Kind { End, Bad, Flag } kind = Kind::End;
  std::string name;   ///< without the dashes and without "=value"
  std::string value;  ///< the value after "=", when hasValue
  bool hasValue = false;
};

/// Reads one word: End when the flags are over ("--", "-" or no leading dash), Bad for "---x"
/// or "-=x".
FlagWord readFlag(const std::string& arg) {
  FlagWord t;
  // The size test covers the empty argument and a lone "-", and makes reading arg[1] below valid.
  if (arg.size() < 2 || arg[0] != '-') return t;
  std::size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) return t;  // "--" ends the flags
  }
  t.name = arg.substr(dashes);
  if (t.name.empty() || t.name[0] == '-' || t.name[0] == '=') {
    t.kind = FlagWord::Kind::Bad;
    return t;
  }
  t.kind = FlagWord::Kind::Flag;
  // Only the first "=" splits, so "-relay=a=b" gives the name "relay" and the value "a=b".
  // "-relay=" counts as having a value, an empty one. The value is copied out before the name is
  // cut.
  if (auto eq = t.name.find('='); eq != std::string::npos) {
    t.value = t.name.substr(eq + 1);
    t.name.resize(eq);
    t.hasValue = true;
  }
  return t;
}

/// The spellings a switch accepts after "=".
bool parseBool(const std::string& s, bool& out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The comma expression stores the result and then returns true; an unknown spelling leaves out
    // unchanged.
    if (s == t) return out = true, true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

/// The word after the flag name on its usage line.
std::string_view typeWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::Switch: return "";
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Duration: return "duration";
  }
  return "";
}

}  // namespace

Flag switchFlag(std::string_view name, bool& target, std::string_view help) {
  // The setter holds a reference, so the target must outlive the table. The default text is taken
  // now, before parsing can change the target.
  return {name, FlagKind::Switch, [&target](const std::string& v) { return parseBool(v, target); },
          target ? "true" : "", help};
}

Flag stringFlag(std::string_view name, std::string& target, std::string_view help,
                std::function<bool(std::string_view)> valid) {
  return {name, FlagKind::String,
          [&target, valid = std::move(valid)](const std::string& v) {
            // Validation comes before the assignment, so a refused value leaves the target as it
            // was.
            if (valid && !valid(v)) return false;
            target = v;
            return true;
          },
          target.empty() ? "" : quoted(target), help};
}

Flag countFlag(std::string_view name, std::uint64_t current, std::uint64_t min, std::uint64_t max,
               std::string_view help, std::function<void(std::uint64_t)> store) {
  return {name, FlagKind::Int,
          [min, max, store = std::move(store)](const std::string& v) {
            // parseCount enforces max and the next line enforces min, so store sees only values in
            // range.
            auto n = parseCount(v, max);
            if (!n || *n < min) return false;
            store(*n);
            return true;
          },
          current == 0 ? "" : std::to_string(current), help};
}

Flag durationFlag(std::string_view name, std::chrono::milliseconds& target, std::string_view help) {
  return {name, FlagKind::Duration,
          [&target](const std::string& v) {
            auto d = parseDuration(v);
            if (d) target = *d;
            return d.has_value();
          },
          target.count() == 0 ? "" : formatDuration(target), help};
}

FlagParse parseFlagTable(const std::vector<Flag>& table, const std::vector<std::string>& args) {
  FlagParse result;
  // Fills in the shared result and returns a copy, letting each error site stop with one return.
  // Targets already set by earlier flags are not rolled back.
  auto fail = [&](std::string message, FlagProblem problem, std::string word, std::string value = {}) {
    result.kind = FlagOutcome::Error;
    result.error = std::move(message);
    result.problem = problem;
    result.word = std::move(word);
    result.value = std::move(value);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    FlagWord word = readFlag(args[i]);
    // The remaining arguments are ignored and the outcome stays Ok.
    if (word.kind == FlagWord::Kind::End) break;
    if (word.kind == FlagWord::Kind::Bad) return fail("bad flag syntax: " + args[i], FlagProblem::BadSyntax, args[i]);
    // The table is searched before the help names are tried, so a row named "h" or "help" takes
    // precedence. A repeated flag is simply set again, and the last value wins.
    auto row = std::find_if(table.begin(), table.end(), [&](const Flag& f) { return f.name == word.name; });
    if (row == table.end()) {
      if (word.name == "help" || word.name == "h") {
        result.kind = FlagOutcome::Help;
        return result;
      }
      return fail("flag provided but not defined: -" + word.name, FlagProblem::Undefined, word.name);
    }
    // A switch never consumes the next argument: "-remote false" turns remote on, and "false" then
    // ends the flags.
    if (row->kind == FlagKind::Switch) {
      if (!word.hasValue) word.value = "1";
      if (!row->set(word.value)) {
        return fail("invalid boolean value " + quoted(word.value) + " for -" + word.name + ": parse error",
                    FlagProblem::BadBool, word.name, quoted(word.value));
      }
      continue;
    }
    if (!word.hasValue) {
      if (i + 1 >= args.size()) {
        return fail("flag needs an argument: -" + word.name, FlagProblem::NeedsArg, word.name);
      }
      // The next argument is taken whatever it looks like, so "-relay -remote" stores "-remote" as
      // the relay. Advancing i keeps the loop from reading it again as a flag.
      word.value = args[++i];
    }
    if (!row->set(word.value)) {
      return fail("invalid value " + quoted(word.value) + " for flag -" + word.name + ": parse error",
                  FlagProblem::BadValue, word.name, quoted(word.value));
    }
  }
  return result;
}

std::string flagUsage(std::string_view program, std::vector<Flag> table) {
  // The table was passed by value, so sorting leaves the caller's order alone.
  std::sort(table.begin(), table.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const Flag& f : table) {
    out += "  -" + std::string(f.name);
    if (auto type = typeWord(f.kind); !type.empty()) out += " " + std::string(type);
    out += "\n    \t" + std::string(f.help);
    if (!f.defaultText.empty()) out += " (default " + f.defaultText + ")";
    out += "\n";
  }
  return out;
}

std::optional<std::uint64_t> parseCount(std::string_view text, std::uint64_t max) {
  std::uint64_t n = 0;
  if (text.empty()) return std::nullopt;
  // For an unsigned target from_chars accepts no sign or leading space and reports overflow
  // through ec. Comparing end with the end of the text refuses trailing characters, as in "12x".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n > max) return std::nullopt;
  return n;
}

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  // Each round takes one number and its unit and adds them up: "1m30s" gives 60000 + 30000 = 90000
  // ms. Units may come in any order or repeat.
  while (!text.empty()) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    std::uint64_t unitMs = 0;
    // "ms" has to be tested before "m"; otherwise "250ms" would be read as 250 minutes with a
    // stray "s" left over.
    if (text.starts_with("ms")) {
      unitMs = 1, text.remove_prefix(2);
    } else if (text.starts_with("s")) {
      unitMs = 1000, text.remove_prefix(1);
    } else if (text.starts_with("m")) {
      unitMs = 60 * 1000, text.remove_prefix(1);
    } else if (text.starts_with("h")) {
      unitMs = 3600 * 1000, text.remove_prefix(1);
    } else {
      return std::nullopt;
    }
    // Bounded so the sum cannot overflow: no setting needs more than a week.
    constexpr std::uint64_t kWeekMs = 7ull * 24 * 3600 * 1000;
    // Dividing the limit avoids overflow in the multiplication below. For hours the limit is
    // 604800000 / 3600000 = 168, so "169h" is refused here.
    if (n > kWeekMs / unitMs) return std::nullopt;
    total += n * unitMs;
    if (total > kWeekMs) return std::nullopt;
  }
  if (total == 0) return std::nullopt;
  return std::chrono::milliseconds(total);
}

std::string formatDuration(std::chrono::milliseconds d) {
  const std::int64_t ms = d.count();
  if (ms <= 0) return "0s";
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string out;
  const std::int64_t hours = ms / 3'600'000;
  // The remainder drops whole hours already counted: 3661000 ms is 61 minutes, leaving 1, and
  // prints as "1h1m1s".
  const std::int64_t minutes = ms / 60'000 % 60;
  const std::int64_t seconds = ms / 1000 % 60;
  const std::int64_t fraction = ms % 1000;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Zero minutes are still written after hours, giving "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(seconds);
  if (fraction != 0) {
    // Adding 1000 preserves leading zeros: for 1050 ms the fraction 50 becomes "1050", then "050",
    // then "05", printed as "1.05s". The fraction is not zero here, so stripping zeros always
    // leaves a digit.
    std::string f = std::to_string(1000 + fraction).substr(1);  // three digits
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

}  // namespace verdalo::base
