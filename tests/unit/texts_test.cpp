// The language choice and the two tables of the program's texts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/banner.h"
#include "base/language.h"
#include "base/texts.h"
#include "base/utf8.h"

namespace verdalo::base {
namespace {

// Pins the language decision and the wording that follows from it. Environment and Windows inputs
// go through chooseLanguage as a table of known answers, the Chinese and English text tables are
// indexed by key and compared with each other, and say, bannerText and farewellText are matched
// against exact strings. The helpers between the tests turn a table or a text into something
// comparable. No state is shared, so the tests can run in any order.
struct LanguageCase {
  const char* what;
  LanguageSources sources;
  Language want;
};

// Together the rows fix a precedence: "zh" or "en" in verdaloLang beats both the Windows language
// and LANG, windowsUi beats LANG, and lcAll beats lcMessages and lang. A source that is set
// decides even when it means English: lcAll "C" gives kEn although the other two say zh_CN.
TEST(Language, ChoiceTable) {
  // A Windows language id keeps the primary language in its low ten bits: 0x0804 and 0x0404 both
  // leave 0x04, so the two Chinese ids must give the same answer.
  constexpr std::uint16_t kZhCN = 0x0804, kZhTW = 0x0404, kEnUS = 0x0409, kJaJP = 0x0411;
  const LanguageCase cases[] = {
      {"nothing set", {}, Language::kEn},
      {"LANG zh_CN", {.lang = "zh_CN.UTF-8"}, Language::kZh},
      {"LANG zh_TW", {.lang = "zh_TW.UTF-8"}, Language::kZh},
      {"LANG en_US", {.lang = "en_US.UTF-8"}, Language::kEn},
      {"LANG C", {.lang = "C"}, Language::kEn},
      {"LANG POSIX", {.lang = "POSIX"}, Language::kEn},
      {"LANG fr", {.lang = "fr_FR.UTF-8"}, Language::kEn},
      {"LC_ALL wins", {.lcAll = "C", .lcMessages = "zh_CN.UTF-8", .lang = "zh_CN.UTF-8"}, Language::kEn},
      {"LC_ALL zh", {.lcAll = "zh_CN.UTF-8", .lang = "en_US.UTF-8"}, Language::kZh},
      {"LC_MESSAGES before LANG", {.lcMessages = "zh_SG.UTF-8", .lang = "C"}, Language::kZh},
      {"empty LC_ALL is not set", {.lcAll = "", .lang = "zh_CN.UTF-8"}, Language::kZh},
      {"VERDALO_LANG zh over LANG", {.verdaloLang = "zh", .lang = "C"}, Language::kZh},
      {"VERDALO_LANG en over LANG", {.verdaloLang = "en", .lang = "zh_CN.UTF-8"}, Language::kEn},
      {"VERDALO_LANG other ignored", {.verdaloLang = "fr", .lang = "zh_CN.UTF-8"}, Language::kZh},
      {"Windows zh-CN", {.windowsUi = kZhCN, .lang = "C"}, Language::kZh},
      {"Windows zh-TW", {.windowsUi = kZhTW}, Language::kZh},
      {"Windows en-US over LANG", {.windowsUi = kEnUS, .lang = "zh_CN.UTF-8"}, Language::kEn},
      {"Windows ja-JP", {.windowsUi = kJaJP}, Language::kEn},
      {"VERDALO_LANG over Windows", {.verdaloLang = "en", .windowsUi = kZhCN}, Language::kEn},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseLanguage(c.sources), c.want) << c.what;
}

/// The values a text names: "{1}", "{2}", ...
std::multiset<std::string> valuesOf(std::string_view text) {
  // A multiset, so a value named twice in one language has to be named twice in the other.
  std::multiset<std::string> out;
  // The bound is written as a sum because size() - 2 would wrap around for texts shorter than two
  // bytes. "{1}{2}" has six bytes, so i runs from 0 to 3 and matches at 0 and 3.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '{' && text[i + 2] == '}' && text[i + 1] >= '1' && text[i + 1] <= '9') {
      out.insert(std::string(text.substr(i, 3)));
    }
  }
  return out;
}

/// The rows of a table by key; a key written twice fails the test.
std::map<Text, std::string_view> rowsByKey(Language lang, const char* name) {
  std::map<Text, std::string_view> rows;
  for (const TextRow& row : textTable(lang)) {
    // emplace keeps the first row of a repeated key and reports false. EXPECT lets the loop go on,
    // so one run names all repeated keys.
    EXPECT_TRUE(rows.emplace(row.key, row.text).second)
        << name << " has key " << static_cast<int>(row.key) << " twice";
  }
  return rows;
}

// Both tables hold every key once, each text is non-empty and names the same values.
TEST(Texts, BothTablesHaveTheSameKeys) {
  const auto zh = rowsByKey(Language::kZh, "zh");
  const auto en = rowsByKey(Language::kEn, "en");
  // Counting up to kCount relies on the keys being numbered from 0 without gaps, with kCount after
  // the last.
  for (int k = 0; k < static_cast<int>(Text::kCount); ++k) {
    const auto key = static_cast<Text>(k);
    // ASSERT, because at() below throws for a key that is not there.
    ASSERT_TRUE(zh.contains(key)) << "zh lacks key " << k;
    ASSERT_TRUE(en.contains(key)) << "en lacks key " << k;
    EXPECT_FALSE(zh.at(key).empty()) << k;
    EXPECT_FALSE(en.at(key).empty()) << k;
    // Compares which values are named, not where: the two languages may place them in a different
    // order.
    EXPECT_EQ(valuesOf(zh.at(key)), valuesOf(en.at(key))) << "key " << k << ": " << en.at(key);
  }
  // With every key found above, an equal size rules out rows whose key lies outside 0..kCount-1,
  // which the loop never looks up.
  EXPECT_EQ(zh.size(), static_cast<std::size_t>(Text::kCount));
  EXPECT_EQ(en.size(), static_cast<std::size_t>(Text::kCount));
}

/// True when the text holds a CJK ideograph or CJK/full-width punctuation.
bool hasCjk(std::string_view utf8) {
  while (!utf8.empty()) {
    const Utf8Char ch = readUtf8(utf8);
    const char32_t c = ch.codePoint;
    // The first range takes in CJK punctuation as well as ideographs such as U+4E2D; the last
    // takes in full-width forms such as U+FF08.
    if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
      return true;
    }
    utf8.remove_prefix(ch.length);
  }
  return false;
}

TEST(Texts, EnglishTableHasNoChinese) {
  for (const TextRow& row : textTable(Language::kEn)) {
    EXPECT_FALSE(hasCjk(row.text)) << static_cast<int>(row.key) << ": " << row.text;
  }
}

TEST(Texts, ValuesAreFilledInTheirOwnOrder) {
  // The argument list is the same for both languages, value first and flag second, while the
  // Chinese sentence puts the flag first.
  EXPECT_EQ(say(Language::kZh, Text::kFlagBadBool, {"\"x\"", "remote"}), "参数 -remote 的布尔值 \"x\" 无效");
  EXPECT_EQ(say(Language::kEn, Text::kFlagBadBool, {"\"x\"", "remote"}),
            "invalid boolean value \"x\" for -remote: parse error");
  // A value that itself looks like a placeholder is taken as it is.
  EXPECT_EQ(say(Language::kEn, Text::kFatalStart, {"{1}{2}"}), "cannot start: {1}{2}");
}

// With the second argument false the banner shows the pairing address and the hint about remote
// access; with true, as in the tests below, the remote address stands in their place.
TEST(Banner, ChineseIsTheProductTextByteForByte) {
  EXPECT_EQ(app::bannerText("http://127.0.0.1:5000/host", false, "", "http://192.168.1.5:5000/?k=0123456789abcdef", "",
                            Language::kZh),
            std::string(47, '=') + "\n"
            "  Verdalo 已启动\n"
            "  电脑控制页: http://127.0.0.1:5000/host\n"
            "  局域网配对: http://192.168.1.5:5000/?k=0123456789abcdef\n"
            "  需要跨网络？打开电脑控制页点「开启公网远程」\n"
            "  提示：保持本窗口开启，关闭窗口即退出\n" +
                std::string(47, '=') + "\n");
  EXPECT_EQ(app::farewellText(Language::kZh), "已退出。\n");
}

TEST(Banner, EnglishRemote) {
  EXPECT_EQ(app::bannerText("http://127.0.0.1:5000/host", true, "https://relay.example/phone/?k=ABCDEFGHJK", "", "",
                            Language::kEn),
            std::string(47, '=') + "\n"
            "  Verdalo is running\n"
            "  Control page on this PC: http://127.0.0.1:5000/host\n"
            "  Remote (any network): https://relay.example/phone/?k=ABCDEFGHJK\n"
            "  Tip: keep this window open; closing it quits Verdalo\n" +
                std::string(47, '=') + "\n");
}

// The fifth argument is quoted in the warning as given, and the query of the control page address
// is printed unchanged.
TEST(Banner, PlainRelayIsNamedBeforeTheLastTip) {
  EXPECT_EQ(app::bannerText("http://127.0.0.1:5000/host?s=S", true, "http://198.51.100.7/phone/?k=ABCDEFGHJK", "",
                            "ws://198.51.100.7", Language::kZh),
            std::string(47, '=') + "\n"
            "  Verdalo 已启动\n"
            "  电脑控制页: http://127.0.0.1:5000/host?s=S\n"
            "  公网远程（跨网络）: http://198.51.100.7/phone/?k=ABCDEFGHJK\n"
            "  注意：中继 ws://198.51.100.7 未加密（ws://），手机输入的内容将以明文经过网络；请改用 wss:// 地址\n"
            "  提示：保持本窗口开启，关闭窗口即退出\n" +
                std::string(47, '=') + "\n");
}

}  // namespace
}  // namespace verdalo::base
