// Command-line flags and the usage listing.
#include <gtest/gtest.h>

#include "app/flags.h"
#include "base/language.h"

using verdalo::app::FlagResult;
using verdalo::app::parseFlags;
using verdalo::base::Language;

namespace {

// Which fields count depends on kind: remote and relay for Ok, error for Error, and none of them
// for Help.
struct FlagCase {
  std::vector<std::string> args;
  FlagResult::Kind kind;
  bool remote;
  std::string relay;
  std::string error;
};

TEST(Flags, Table) {
  using K = FlagResult::Kind;
  const FlagCase cases[] = {
      {{}, K::Ok, false, "", ""},
      {{"-remote"}, K::Ok, true, "", ""},
      {{"--remote"}, K::Ok, true, "", ""},
      {{"-remote=false"}, K::Ok, false, "", ""},
      {{"-remote=T"}, K::Ok, true, "", ""},
      {{"-remote=0"}, K::Ok, false, "", ""},
      {{"-remote", "false"}, K::Ok, true, "", ""},  // "false" is the first non-flag
      {{"-relay", "ws://1.2.3.4:8080"}, K::Ok, false, "ws://1.2.3.4:8080", ""},
      {{"--relay=wss://h/"}, K::Ok, false, "wss://h/", ""},
      {{"-relay", "-remote"}, K::Error, false, "",
       "invalid value -remote for flag -relay: a relay address is ws:// or wss:// followed by a host"},
      {{"-relay="}, K::Ok, false, "", ""},
      {{"-relay", " x "}, K::Error, false, "",
       "invalid value  x  for flag -relay: a relay address is ws:// or wss:// followed by a host"},
      {{"-relay", "https://localhost:8443"}, K::Error, false, "",
       "invalid value https://localhost:8443 for flag -relay: a relay address is ws:// or wss:// followed by a host"},
      {{"-relay=ws://a", "-relay=WSS://b"}, K::Ok, false, "WSS://b", ""},
      {{"foo", "-x"}, K::Ok, false, "", ""},
      {{"--", "-x"}, K::Ok, false, "", ""},
      {{"-", "-x"}, K::Ok, false, "", ""},
      {{"-remote", "--", "-relay"}, K::Ok, true, "", ""},
      {{"-h"}, K::Help, false, "", ""},
      {{"-help"}, K::Help, false, "", ""},
      {{"--help"}, K::Help, false, "", ""},
      {{"-help=1"}, K::Help, false, "", ""},
      {{"-x"}, K::Error, false, "", "flag provided but not defined: -x"},
      {{"--nope=1"}, K::Error, false, "", "flag provided but not defined: -nope"},
      {{"-relay"}, K::Error, false, "", "flag needs an argument: -relay"},
      {{"-remote=maybe"}, K::Error, false, "", "invalid boolean value \"maybe\" for -remote: parse error"},
      {{"---x"}, K::Error, false, "", "bad flag syntax: ---x"},
      {{"-=x"}, K::Error, false, "", "bad flag syntax: -=x"},
      {{"-Remote"}, K::Error, false, "", "flag provided but not defined: -Remote"},
      {{"/?"}, K::Help, false, "", ""},
      {{"/?", "-x"}, K::Help, false, "", ""},
      {{"-remote", "/?"}, K::Ok, true, "", ""},  // "/?" only asks for help in the first place
  };
  for (const auto& c : cases) {
    // The language is fixed because the expected errors in the table are the English texts.
    auto r = parseFlags(c.args, Language::kEn);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.kind, c.kind) << label;
    // The flags are compared only after a successful parse; the false and "" in the other rows are
    // fillers.
    if (c.kind == K::Ok) {
      EXPECT_EQ(r.flags.remote, c.remote) << label;
      EXPECT_EQ(r.flags.relay, c.relay) << label;
    }
    // The colon in the search text below matters. "invalid value x for flag -relay: ..." contains
    // "flag -relay:", so no usage is expected, but "flag needs an argument: -relay" does not, so a
    // missing value still expects the listing.
    if (c.kind == K::Error) {
      EXPECT_EQ(r.error, c.error) << label;
      // Only a relay address that is not one leaves out the usage listing.
      EXPECT_EQ(r.withUsage, c.error.find("flag -relay:") == std::string::npos) << label;
    }
  }
}

// One command line with its expected error in both languages. The flags themselves are the same
// words in either language; only the message changes.
struct ErrorWording {
  std::vector<std::string> args;
  const char* zh;
  const char* en;
};

// The same complaint in each language, the values in the order that language puts them.
TEST(Flags, ErrorsInBothLanguages) {
  // The -remote=maybe row is the one with two values to place: Chinese names the flag first and
  // then "maybe", English the reverse. Filling both texts in one fixed order would swap them in
  // one language.
  const ErrorWording cases[] = {
      {{"-x"}, "未定义的参数: -x", "flag provided but not defined: -x"},
      {{"-relay"}, "参数 -relay 需要一个值", "flag needs an argument: -relay"},
      {{"-remote=maybe"}, "参数 -remote 的布尔值 \"maybe\" 无效",
       "invalid boolean value \"maybe\" for -remote: parse error"},
      {{"---x"}, "参数格式错误: ---x", "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    // The message is worded during the parse, in the language passed in, so the same words are
    // parsed once per language.
    EXPECT_EQ(parseFlags(c.args, Language::kZh).error, c.zh) << c.args[0];
    EXPECT_EQ(parseFlags(c.args, Language::kEn).error, c.en) << c.args[0];
  }
}

// Neither flag shows a default, as remote starts false and relay empty. The relay description is
// split across two literals here but is a single line of output.
TEST(Flags, UsageListingInEnglish) {
  EXPECT_EQ(verdalo::app::usageText("verdalo.exe", Language::kEn),
            "Usage of verdalo.exe:\n"
            "  -relay string\n"
            "    \taddress of your own relay server, e.g. ws://server-IP:port (that server must also "
            "host the phone page)\n"
            "  -remote\n"
            "    \tturn remote mode on at start (control across networks)\n");
}

// Only the descriptions are translated: the "Usage of" heading and the type word "string" stay
// English. The program name is printed as given, including its "./".
TEST(Flags, UsageListingIsExact) {
  EXPECT_EQ(verdalo::app::usageText("./verdalo", Language::kZh),
            "Usage of ./verdalo:\n"
            "  -relay string\n"
            "    \t自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）\n"
            "  -remote\n"
            "    \t启动即开启公网远程模式（跨网络控制）\n");
}

}  // namespace
