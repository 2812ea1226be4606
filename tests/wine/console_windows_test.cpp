// Console output on Windows: UTF-16 to a console, bytes elsewhere, and a console that refuses.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/console_windows.h"
#include "base/language.h"

using verdalo::base::ConsoleApi;
using verdalo::base::ConsoleWriter;
using verdalo::base::Stream;

namespace {

/// A scripted console: which streams are consoles, whether WriteConsoleW works, what was written.
struct FakeConsole {
  bool consoles[2] = {true, true};
  unsigned long refuseWith = 0;
  int wideCalls = 0;
  std::wstring wide[2];
  std::string bytes[2];

  ConsoleApi api() {
    ConsoleApi a;
    a.isConsole = [this](Stream s) { return consoles[static_cast<int>(s)]; };
    a.writeWide = [this](Stream s, std::wstring_view t) -> unsigned long {
      ++wideCalls;
      if (refuseWith != 0) return refuseWith;
      wide[static_cast<int>(s)] += t;
      return 0;
    };
    a.writeBytes = [this](Stream s, std::string_view b) { bytes[static_cast<int>(s)] += b; };
    return a;
  }
};

const char kBannerLine[] = "  电脑控制页: http://127.0.0.1:1/host 😀\n";
const wchar_t kBannerLineWide[] = L"  电脑控制页: http://127.0.0.1:1/host \U0001F600\n";

TEST(ConsoleWriter, ConsoleGetsUtf16) {
  FakeConsole c;
  ConsoleWriter w(c.api());
  w.write(Stream::kOut, kBannerLine);
  EXPECT_EQ(c.wide[0], kBannerLineWide);
  EXPECT_EQ(c.bytes[0], "");
  EXPECT_EQ(c.bytes[1], "");
}

TEST(ConsoleWriter, PipeGetsUtf8Bytes) {
  FakeConsole c;
  c.consoles[0] = c.consoles[1] = false;
  ConsoleWriter w(c.api());
  w.write(Stream::kOut, kBannerLine);
  w.write(Stream::kErr, "已退出。\n");
  EXPECT_EQ(c.wideCalls, 0);
  EXPECT_EQ(c.bytes[0], kBannerLine);
  EXPECT_EQ(c.bytes[1], "已退出。\n");
}

TEST(ConsoleWriter, RefusingConsoleIsNamedOnceAndGetsBytes) {
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  FakeConsole c;
  c.refuseWith = ERROR_INVALID_HANDLE;
  ConsoleWriter w(c.api());
  w.write(Stream::kOut, kBannerLine);
  w.write(Stream::kOut, "已退出。\n");
  w.write(Stream::kErr, "2024/01/01 00:00:00 http server: x\n");
  // Each stream tries the console once; after a refusal it goes straight to bytes.
  EXPECT_EQ(c.wideCalls, 2);
  EXPECT_EQ(c.bytes[0], std::string(kBannerLine) + "已退出。\n");
  const std::string notice = "控制台拒绝了 Unicode 输出 (WriteConsoleW 错误 6)，改为输出 UTF-8 文本\n";
  EXPECT_EQ(c.bytes[1], notice + "2024/01/01 00:00:00 http server: x\n");
}

TEST(ConsoleWriter, SystemApiSeesNoConsoleOnAPipe) {
  // CTest reads the program's output through pipes, which are no console.
  auto api = verdalo::base::systemConsoleApi();
  EXPECT_FALSE(api.isConsole(Stream::kOut));
  EXPECT_FALSE(api.isConsole(Stream::kErr));
}

}  // namespace

// [standard input is a console, processes attached to the console, the console closes with us]
TEST(ConsoleEndsWithProcess, OnlyAConsoleOfItsOwn) {
  const struct {
    bool stdinIsConsole;
    unsigned long processes;
    bool want;
  } kCases[] = {
      {true, 1, true},    // double click: the console was made for this process
      {true, 2, false},   // a command prompt (or another program) shares the console
      {true, 0, false},   // the list could not be read
      {false, 1, false},  // input from a pipe or a file: someone else is reading
      {false, 0, false},  // no console at all
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(verdalo::base::consoleEndsWithProcess(c.stdinIsConsole, c.processes), c.want)
        << c.stdinIsConsole << " " << c.processes;
  }
}
