// The language a person reads the program's console in.
#include "base/language.h"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace verdalo::base {

namespace {

/// LANG_CHINESE, the primary language of every Chinese LANGID (zh-CN, zh-TW, zh-HK, ...).
constexpr std::uint16_t kPrimaryChinese = 0x04;

/// The environment variable's value, or an empty view.
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

/// -1 while no language is chosen, else the Language's value.
std::atomic<int> chosen{-1};

}  // namespace

Language chooseLanguage(const LanguageSources& s) {
  if (s.verdaloLang == "zh") return Language::kZh;
  if (s.verdaloLang == "en") return Language::kEn;
  if (s.windowsUi) {
    return (*s.windowsUi & 0x3ff) == kPrimaryChinese ? Language::kZh : Language::kEn;
  }
  for (std::string_view v : {s.lcAll, s.lcMessages, s.lang}) {
    if (!v.empty()) return v.starts_with("zh") ? Language::kZh : Language::kEn;
  }
  return Language::kEn;
}

LanguageSources processLanguageSources() {
  LanguageSources s;
  s.verdaloLang = env("VERDALO_LANG");
#ifdef _WIN32
  s.windowsUi = static_cast<std::uint16_t>(GetUserDefaultUILanguage());
#else
  s.lcAll = env("LC_ALL");
  s.lcMessages = env("LC_MESSAGES");
  s.lang = env("LANG");
#endif
  return s;
}

Language language() {
  int v = chosen.load();
  if (v < 0) {
    v = static_cast<int>(chooseLanguage(processLanguageSources()));
    int expected = -1;
    if (!chosen.compare_exchange_strong(expected, v)) v = expected;
  }
  return static_cast<Language>(v);
}

void setLanguage(Language lang) { chosen.store(static_cast<int>(lang)); }

}  // namespace verdalo::base
