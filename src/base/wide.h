// Conversions between UTF-8 and the UTF-16 text of Windows APIs.
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace verdalo::base {

/// A NUL-terminated UTF-16 string as UTF-8; empty for null.
std::string utf8OfWide(const wchar_t* wide);
/// UTF-8 text as UTF-16.
std::wstring wideOfUtf8(std::string_view utf8);

}  // namespace verdalo::base
#endif
