// The language a person reads the program's console in: Chinese or English.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace verdalo::base {

/// The two languages the program speaks.
enum class Language { kZh, kEn };

/// What decides the language; an absent or empty value counts as not set.
struct LanguageSources {
  std::string_view verdaloLang;          ///< VERDALO_LANG: "zh" or "en" decides when set
  std::optional<std::uint16_t> windowsUi;  ///< the user's Windows UI language (a LANGID), on Windows
  std::string_view lcAll;                ///< LC_ALL
  std::string_view lcMessages;           ///< LC_MESSAGES
  std::string_view lang;                 ///< LANG
};

/// VERDALO_LANG when it is "zh" or "en"; else the Windows UI language (Chinese → zh); else the
/// first set of LC_ALL, LC_MESSAGES, LANG (a value starting with "zh" → zh); else English.
Language chooseLanguage(const LanguageSources& sources);

/// The sources of this process: its environment and, on Windows, GetUserDefaultUILanguage.
LanguageSources processLanguageSources();

/// The process's language, chosen from processLanguageSources() on first use unless set before.
Language language();

/// Sets the process's language (tests pin it; the program lets the first use choose).
void setLanguage(Language lang);

}  // namespace verdalo::base
