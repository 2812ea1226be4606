// System error texts are UTF-8 whatever the PC's ANSI code page: Boost reads FormatMessage's
// UTF-16 text and converts it, so "启动失败: …" never shows mojibake.
#include <gtest/gtest.h>

#include <windows.h>

#include <boost/system/error_code.hpp>
#include <cstdlib>
#include <string>

namespace {

std::wstring wideOf(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                              nullptr, 0);
  if (n <= 0) return L"<not UTF-8>";
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::wstring systemText(DWORD code) {
  wchar_t buf[1024];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, 1024, nullptr);
  return std::wstring(buf, n);
}

TEST(SystemErrorText, MessagesAreUtf8OfTheSystemText) {
  const DWORD codes[] = {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, WSAEADDRINUSE, WSAECONNREFUSED,
                         ERROR_NOT_SUPPORTED};
  for (DWORD code : codes) {
    const std::string message =
        boost::system::error_code(static_cast<int>(code), boost::system::system_category()).message();
    const std::wstring system = systemText(code);
    const std::wstring got = wideOf(message);
    if (system.empty()) {  // the system has no text for this code (Wine lacks some)
      EXPECT_EQ(message, "Unknown error (" + std::to_string(code) + ")");
      continue;
    }
    // Boost drops the trailing line break and full stop; the rest is the system's text.
    EXPECT_FALSE(got.empty()) << code;
    EXPECT_EQ(system.compare(0, got.size(), got), 0)
        << code << ": " << message << " (ANSI code page " << GetACP() << ")";
  }
}

TEST(SystemErrorText, ChineseSystemTextStaysReadable) {
  // Under a Chinese user locale (LANG=zh_CN.UTF-8 for Wine) the system's texts are Chinese and
  // the ANSI code page is 936, whose bytes are not UTF-8. The message must still be UTF-8.
  if (GetACP() != 936) {
    // The run that sets a Chinese locale must get one; other runs have nothing to check here.
    ASSERT_EQ(std::getenv("VERDALO_EXPECT_CP936"), nullptr) << "ANSI code page " << GetACP();
    GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 936";
  }
  const std::string message = boost::system::error_code(ERROR_ACCESS_DENIED,
                                                        boost::system::system_category()).message();
  const std::wstring got = wideOf(message);
  ASSERT_NE(got, L"<not UTF-8>");
  bool chinese = false;
  for (wchar_t c : got) chinese = chinese || (c >= 0x4E00 && c <= 0x9FFF);
  EXPECT_TRUE(chinese) << message;
}

}  // namespace
