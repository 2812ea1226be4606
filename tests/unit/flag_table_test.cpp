// The flag table both programs read their command lines with: every kind, the syntax, the
// errors, help, and the usage listing made from the same rows.
#include <gtest/gtest.h>

#include "base/flag_table.h"

namespace verdalo::base {
namespace {

using namespace std::chrono_literals;

/// Every kind once, with a validity check on the string and a range on the count.
struct Options {
  // The initializers double as the defaults in the usage listing. A false switch and an empty
  // string get no "(default ...)" there, so on and note are listed without one.
  bool on = false;
  bool lit = true;
  std::string name = "a b";
  std::string note;
  unsigned count = 3;
  std::chrono::milliseconds wait{1500};
};

// Each row is tied to a member of o: parsing writes into that member, and the listing takes its
// default from it. So o must outlive the returned rows. The order here does not matter to the
// listing, which sorts by name.
std::vector<Flag> table(Options& o) {
  return {
      switchFlag("on", o.on, "switch that is off"),
      switchFlag("lit", o.lit, "switch that is on"),
      stringFlag("name", o.name, "a name without '!'",
                 [](std::string_view v) { return v.find('!') == std::string_view::npos; }),
      stringFlag("note", o.note, "any text"),
      intFlag("count", o.count, 2, 10, "from 2 to 10"),
      durationFlag("wait", o.wait, "how long"),
  };
}

struct Case {
  // The words after the program name, so the first entry can already be a flag.
  std::vector<std::string> args;
  FlagOutcome kind;
  std::string error;  ///< for FlagOutcome::Error
  Options want;       ///< for FlagOutcome::Ok
};

// Starts from the defaults and applies one change, so a row names only what should differ while
// the other members are still checked against their defaults.
Options with(auto change) {
  Options o;
  change(o);
  return o;
}

TEST(FlagTable, ParsesEveryKindAndSyntax) {
  using K = FlagOutcome;
  // Words are read left to right until one settles the outcome: "-on -h -x" is Help before -x is
  // reached, while "-x -h" fails on -x. A plain word, "-" or "--" ends the reading with Ok. The
  // count range is inclusive, so 2 and 10 pass but 1 and 11 do not. A newline in a rejected value
  // is escaped as \x0a in the message, yet an accepted value is stored raw, as the tab in note
  // shows.
  const Case cases[] = {
      {{}, K::Ok, "", {}},
      {{"-on"}, K::Ok, "", with([](Options& o) { o.on = true; })},
      {{"--on=false"}, K::Ok, "", {}},
      {{"-lit=F"}, K::Ok, "", with([](Options& o) { o.lit = false; })},
      {{"-on", "false"}, K::Ok, "", with([](Options& o) { o.on = true; })},  // a switch takes no next word
      {{"-name", "x"}, K::Ok, "", with([](Options& o) { o.name = "x"; })},
      {{"--name=x=y"}, K::Ok, "", with([](Options& o) { o.name = "x=y"; })},
      {{"-name", "-on"}, K::Ok, "", with([](Options& o) { o.name = "-on"; })},  // the next word as it is
      {{"-note="}, K::Ok, "", {}},
      {{"-count", "10", "-count=2"}, K::Ok, "", with([](Options& o) { o.count = 2; })},  // the last wins
      {{"-wait", "1h1m"}, K::Ok, "", with([](Options& o) { o.wait = 3660s; })},
      {{"rest", "-on"}, K::Ok, "", {}},
      {{"--", "-on"}, K::Ok, "", {}},
      {{"-", "-on"}, K::Ok, "", {}},
      {{"-on", "--", "-x"}, K::Ok, "", with([](Options& o) { o.on = true; })},
      {{"-h"}, K::Help, "", {}},
      {{"--help"}, K::Help, "", {}},
      {{"-help=no"}, K::Help, "", {}},
      {{"-on", "-h", "-x"}, K::Help, "", {}},
      {{"-x", "-h"}, K::Error, "flag provided but not defined: -x", {}},
      {{"-On"}, K::Error, "flag provided but not defined: -On", {}},
      {{"---on"}, K::Error, "bad flag syntax: ---on", {}},
      {{"-=on"}, K::Error, "bad flag syntax: -=on", {}},
      {{"-on=yes"}, K::Error, "invalid boolean value \"yes\" for -on: parse error", {}},
      {{"-name"}, K::Error, "flag needs an argument: -name", {}},
      {{"-name", "hi!"}, K::Error, "invalid value \"hi!\" for flag -name: parse error", {}},
      {{"-count", "1"}, K::Error, "invalid value \"1\" for flag -count: parse error", {}},
      {{"-count", "11"}, K::Error, "invalid value \"11\" for flag -count: parse error", {}},
      {{"-count", "+3"}, K::Error, "invalid value \"+3\" for flag -count: parse error", {}},
      {{"-count="}, K::Error, "invalid value \"\" for flag -count: parse error", {}},
      {{"-wait", "5"}, K::Error, "invalid value \"5\" for flag -wait: parse error", {}},
      {{"-note", "\t\"x\""}, K::Ok, "", with([](Options& o) { o.note = "\t\"x\""; })},
      {{"-wait", "0s\n"}, K::Error, "invalid value \"0s\\x0a\" for flag -wait: parse error", {}},
  };
  for (const Case& c : cases) {
    // Fresh for each row, because parsing writes into it and a shared one would carry values over
    // to the next row.
    Options o;
    const FlagParse r = parseFlagTable(table(o), c.args);
    // Two words, because many rows begin with the same flag and differ only in its value.
    const std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_EQ(r.kind, c.kind) << label << ": " << r.error;
    EXPECT_EQ(r.error, c.error) << label;
    // Help and Error rows say nothing about the values: "-on -h -x" passes -on before it stops,
    // though its want still has on false.
    if (c.kind != FlagOutcome::Ok) continue;
    EXPECT_EQ(o.on, c.want.on) << label;
    EXPECT_EQ(o.lit, c.want.lit) << label;
    EXPECT_EQ(o.name, c.want.name) << label;
    EXPECT_EQ(o.note, c.want.note) << label;
    EXPECT_EQ(o.count, c.want.count) << label;
    EXPECT_EQ(o.wait, c.want.wait) << label;
  }
}

// A row in the table takes precedence over the built-in help: the same "-help" that gives Help
// with the table above gives Ok here and sets the variable.
TEST(FlagTable, AFlagNamedHelpIsAFlag) {
  bool help = false;
  const FlagParse r = parseFlagTable({switchFlag("help", help, "")}, {"-help"});
  EXPECT_EQ(r.kind, FlagOutcome::Ok);
  EXPECT_TRUE(help);
}

TEST(FlagTable, UsageListsTheRowsByNameWithTheirDefaults) {
  // Must be untouched by parsing, or the parsed values would be listed as the defaults.
  Options defaults;
  EXPECT_EQ(flagUsage("prog", table(defaults)),
            "Usage of prog:\n"
            "  -count int\n"
            "    \tfrom 2 to 10 (default 3)\n"
            "  -lit\n"
            "    \tswitch that is on (default true)\n"
            "  -name string\n"
            "    \ta name without '!' (default \"a b\")\n"
            "  -note string\n"
            "    \tany text\n"
            "  -on\n"
            "    \tswitch that is off\n"
            "  -wait duration\n"
            "    \thow long (default 1.5s)\n");
}

TEST(FlagTable, DurationsReadBackAsTheyAreShown) {
  // Once a larger unit appears, the smaller ones stay even when zero, so 60000 is "1m0s". Hours
  // are the largest unit: seven days are "168h0m0s". 3661001 splits into 3600000 + 60000 + 1000 +
  // 1, hence "1h1m1.001s".
  const std::pair<long long, const char*> cases[] = {
      {0, "0s"},          {1, "1ms"},         {999, "999ms"},      {1000, "1s"},
      {1500, "1.5s"},     {1250, "1.25s"},    {30000, "30s"},      {90000, "1m30s"},
      {60000, "1m0s"},    {3600000, "1h0m0s"}, {3661001, "1h1m1.001s"}, {604800000, "168h0m0s"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(formatDuration(std::chrono::milliseconds(ms)), text) << ms;
    // Zero and texts with a fraction are checked in the formatting direction only.
    if (ms == 0 || std::string_view(text).find('.') != std::string_view::npos) continue;
    EXPECT_EQ(parseDuration(text), std::chrono::milliseconds(ms)) << text;
  }
}

TEST(FlagTable, Counts) {
  // The maximum is inclusive: with 5, "5" passes and "6" does not. One past UINT64_MAX must give
  // nullopt rather than wrap to 0, and "0" must give a real zero, distinct from nullopt.
  const std::tuple<const char*, std::uint64_t, std::optional<std::uint64_t>> cases[] = {
      {"0", 5, 0},         {"5", 5, 5},    {"6", 5, std::nullopt}, {"", 5, std::nullopt},
      {"-1", 5, std::nullopt}, {"+1", 5, std::nullopt}, {"1 ", 5, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX}, {"18446744073709551616", UINT64_MAX, std::nullopt},
  };
  for (const auto& [text, max, want] : cases) EXPECT_EQ(parseCount(text, max), want) << text;
}

}  // namespace
}  // namespace verdalo::base
