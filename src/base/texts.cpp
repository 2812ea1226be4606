// Looking up a text by key and filling in its values.
#include "base/texts.h"

#include <array>

namespace verdalo::base {

std::span<const TextRow> textTableZh();
std::span<const TextRow> textTableEn();

namespace {

constexpr auto kKeys = static_cast<std::size_t>(Text::kCount);

/// The texts of one language indexed by key; a key missing from the table reads as empty.
struct Index {
  std::array<std::string_view, kKeys> byKey{};
  explicit Index(std::span<const TextRow> table) {
    for (const TextRow& row : table) byKey[static_cast<std::size_t>(row.key)] = row.text;
  }
};

}  // namespace

std::span<const TextRow> textTable(Language lang) {
  return lang == Language::kZh ? textTableZh() : textTableEn();
}

std::string say(Language lang, Text key, std::initializer_list<std::string_view> args) {
  static const Index zh(textTableZh());
  static const Index en(textTableEn());
  const std::string_view text = (lang == Language::kZh ? zh : en).byKey[static_cast<std::size_t>(key)];
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "{n}" with one digit n from 1 to the number of values.
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '1' &&
        text[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string say(Text key, std::initializer_list<std::string_view> args) {
  return say(language(), key, args);
}

}  // namespace verdalo::base
