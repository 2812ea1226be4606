// The trace player through ChoosePlayer: environment settings, file and stderr output, and the
// lines it writes; plus the disabled choices and why they are disabled.
// CTest labels: tsan
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/language.h"
#include "input/choose_player.h"
#include "input/input.h"
#include "input/trace_player.h"

namespace verdalo::input {
namespace {

// Newlines are dropped, so a last line without one looks the same here; tests that care about the
// terminator use ReadAll instead.
std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  // Copies the raw bytes, including the newlines that ReadLines strips.
  s << in.rdbuf();
  return s.str();
}

/// Sets the input variables for one test and puts the previous values back afterwards.
class InputEnv : public ::testing::Test {
 protected:
  // SetUp, TearDown and the table of disabled choices share this list. A variable that influences
  // ChoosePlayer has to be listed here, or the developer's own environment leaks into the tests.
  static constexpr const char* kNames[] = {"VERDALO_INPUT", "VERDALO_TRACE", "VERDALO_TRACE_SCREEN",
                                           "VERDALO_TRACE_CURSOR", "DISPLAY", "WAYLAND_DISPLAY"};
  void SetUp() override {
    for (const char* n : kNames) {
      // The value is copied into a string before unsetenv, since the pointer from getenv need not
      // stay valid after the variable is removed. Variables that were unset get no entry, which
      // TearDown relies on.
      if (const char* v = std::getenv(n)) saved_[n] = v;
      unsetenv(n);
    }
    // Process id and test name together keep parallel test processes from sharing a directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("verdalo-trace-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    for (const char* n : kNames) {
      // Unsetting first means a variable that was absent before the test ends up absent again, not
      // left at the test's value.
      unsetenv(n);
      if (auto it = saved_.find(n); it != saved_.end()) setenv(n, it->second.c_str(), 1);
    }
    std::filesystem::remove_all(dir_);
  }
  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  std::filesystem::path dir_;
  std::map<std::string, std::string> saved_;
};

TEST(TraceSettings, ParseTable) {
  struct ScreenCase {
    const char* text;
    std::optional<Rect> rect;
  };
  // Exactly four comma-separated decimal integers within 32 bits are accepted. Spaces around a
  // number and minus signs are fine, but a plus sign, a fraction, a missing or extra field, or
  // 2147483648 rejects the whole text. A negative height parses; the parser does not judge whether
  // the size is usable.
  const ScreenCase screens[] = {
      {"0,0,1920,1080", Rect{0, 0, 1920, 1080}},
      {"-1920,0,3840,1080", Rect{-1920, 0, 3840, 1080}},
      {" -5 , -6 , 0 , -1 ", Rect{-5, -6, 0, -1}},
      {"-2147483648,2147483647,0,0", Rect{INT32_MIN, INT32_MAX, 0, 0}},
      {"0,0,1920", std::nullopt},
      {"0,0,1920,1080,5", std::nullopt},
      {"0,0,1920,", std::nullopt},
      {"0,0,19x20,1080", std::nullopt},
      {"0,0,1920.5,1080", std::nullopt},
      {"+1,0,1920,1080", std::nullopt},
      {"0,0,2147483648,1080", std::nullopt},
      {"", std::nullopt},
  };
  for (const ScreenCase& c : screens) {
    const auto got = ParseTraceScreen(c.text);
    // Stops the test on a mismatch, so the field comparisons below never read an empty optional.
    ASSERT_EQ(got.has_value(), c.rect.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->left, c.rect->left) << c.text;
      EXPECT_EQ(got->top, c.rect->top) << c.text;
      EXPECT_EQ(got->width, c.rect->width) << c.text;
      EXPECT_EQ(got->height, c.rect->height) << c.text;
    }
  }
  const auto cursor = ParseTraceCursor("-100,50");
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->x, -100);
  EXPECT_EQ(cursor->y, 50);
  EXPECT_FALSE(ParseTraceCursor("1"));
  EXPECT_FALSE(ParseTraceCursor("1,2,3"));
  EXPECT_FALSE(ParseTraceCursor("a,b"));
}

// An unset choice and the word auto mean the same. Names must match in full and in lower case; a
// trailing space is enough to reject one.
TEST(ChoosePlayerKind, ParseTable) {
  EXPECT_EQ(ParseInputKind(""), InputKind::kAuto);
  EXPECT_EQ(ParseInputKind("auto"), InputKind::kAuto);
  EXPECT_EQ(ParseInputKind("win32"), InputKind::kWin32);
  EXPECT_EQ(ParseInputKind("x11"), InputKind::kX11);
  EXPECT_EQ(ParseInputKind("trace"), InputKind::kTrace);
  EXPECT_FALSE(ParseInputKind("Trace"));
  EXPECT_FALSE(ParseInputKind("trace "));
  EXPECT_FALSE(ParseInputKind("windows"));
}

TEST_F(InputEnv, TraceWritesEachRecordAsOneHexLineToTheFile) {
  const auto path = dir_ / "trace.txt";
  {
    // Seeds the file with old content, so the exact comparison below also proves that opening the
    // trace empties it.
    std::ofstream old(path);
    old << "left over from an earlier run\n";
  }
  Set("VERDALO_INPUT", "trace");
  Set("VERDALO_TRACE", path.string());
  Set("VERDALO_TRACE_SCREEN", "-1920,0,3840,1080");
  Set("VERDALO_TRACE_CURSOR", "-100,50");
  // The settings are read from the environment during this call, so they have to be in place
  // beforehand.
  PlayerChoice choice = ChoosePlayer();
  ASSERT_EQ(choice.disabledReason, "");
  // The device submits through this player by reference, so choice has to outlive dev.
  auto dev = MakeRecordDevice(*choice.player);

  const Rect r = dev->VirtualScreen();
  EXPECT_EQ(r.left, -1920);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.width, 3840);
  EXPECT_EQ(r.height, 1080);
  const Point c = dev->CursorPos();
  EXPECT_EQ(c.x, -100);
  EXPECT_EQ(c.y, 50);

  dev->MoveAbs(1919, 1079);
  // Each line is on disk as soon as its record is submitted.
  EXPECT_EQ(ReadAll(path), "0000000000000000edff0000c2ff000000000000" "01c00000000000000000000000000000" "00000000\n");
  dev->Wheel(-60);
  // One character adds a press and a release, flags 4 and 6, so with the move and the wheel the
  // file holds four lines.
  dev->TypeText("a");
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{
                                 "0000000000000000edff0000c2ff00000000000001c0000000000000000000000000000000000000",
                                 "00000000000000000000000000000000c4ffffff0008000000000000000000000000000000000000",
                                 "01000000000000000000610004000000000000000000000000000000000000000000000000000000",
                                 "01000000000000000000610006000000000000000000000000000000000000000000000000000000",
                             }));
}

TEST_F(InputEnv, TracePointerFollowsTheMovesFromTheConfiguredStart) {
  Set("VERDALO_INPUT", "trace");
  Set("VERDALO_TRACE", (dir_ / "t").string());
  Set("VERDALO_TRACE_SCREEN", "-1920,0,3840,1080");
  Set("VERDALO_TRACE_CURSOR", "-100,50");
  PlayerChoice choice = ChoosePlayer();
  ASSERT_EQ(choice.disabledReason, "");
  auto dev = MakeRecordDevice(*choice.player);
  struct Step {
    const char* what;
    std::int64_t x, y;        // MoveAbs
    std::int64_t wantX, wantY;
  };
  // The pointer has to be worked back from the scaled record. For x = 7 the offset 1927 becomes
  // 1927 * 65535 / 3840 = 32886 after rounding down, and scaling that back gives about 1926.94.
  // Truncating would report 6, so the way back must round up to recover 7. The out-of-range row
  // lands on 1919 and 0, the clamped pixel.
  const Step steps[] = {
      {"a pixel left of the primary monitor", -1500, 700, -1500, 700},
      {"the last pixel", 1919, 1079, 1919, 1079},
      {"beyond the edges: clamped like the record", 99999, -99999, 1919, 0},
      {"the first pixel", -1920, 0, -1920, 0},
      {"a pixel whose normalised x rounds down", 7, 3, 7, 3},
  };
  // Before the first move the pointer is the configured start, not the origin.
  EXPECT_EQ(dev->CursorPos().x, -100);
  EXPECT_EQ(dev->CursorPos().y, 50);
  for (const Step& st : steps) {
    dev->MoveAbs(st.x, st.y);
    EXPECT_EQ(dev->CursorPos().x, st.wantX) << st.what;
    EXPECT_EQ(dev->CursorPos().y, st.wantY) << st.what;
  }
  // Other records leave the pointer where it is.
  dev->Wheel(120);
  dev->ClickLeft();
  // The wheel and click records have zero dx and dy but no move flag; reading those zeros as a
  // position would send the pointer to the top left corner.
  EXPECT_EQ(dev->CursorPos().x, 7);
  EXPECT_EQ(dev->CursorPos().y, 3);
}

TEST_F(InputEnv, TraceDefaultsToAFullHdDesktopAndThePointerAtTheOrigin) {
  Set("VERDALO_INPUT", "trace");
  Set("VERDALO_TRACE", (dir_ / "t").string());
  PlayerChoice choice = ChoosePlayer();
  ASSERT_EQ(choice.disabledReason, "");
  auto dev = MakeRecordDevice(*choice.player);
  const Rect r = dev->VirtualScreen();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 1080);
  EXPECT_EQ(dev->CursorPos().x, 0);
  EXPECT_EQ(dev->CursorPos().y, 0);
  // Without a configured screen the centre scales to 32767 (0x7fff) on both axes, which ties the
  // record to the 1920 by 1080 default.
  dev->MoveAbs(960, 540);
  EXPECT_EQ(ReadLines(dir_ / "t"),
            std::vector<std::string>{"0000000000000000ff7f0000ff7f00000000000001c0000000000000000000000000000000000000"});
}

TEST_F(InputEnv, TraceGoesToStandardErrorWhenNoFileIsNamed) {
  Set("VERDALO_INPUT", "trace");
  const auto path = dir_ / "stderr.txt";
  // Flushing first keeps earlier buffered output from landing in the captured file.
  std::fflush(stderr);
  // This duplicate is the way back to the real standard error once descriptor 2 points at the
  // file.
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  // Descriptor 2 now refers to the file on its own, so the extra descriptor can go.
  close(fd);
  {
    PlayerChoice choice = ChoosePlayer();
    // The temporary device is destroyed at the end of this statement, before the player it uses is
    // reset.
    MakeRecordDevice(*choice.player)->ClickLeft();
    choice.player.reset();  // must not close standard error
  }
  // This line reaches the file only if descriptor 2 and the stderr stream both survived the
  // player's destruction.
  std::fputs("still open\n", stderr);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{
                                 "00000000000000000000000000000000000000000200000000000000000000000000000000000000",
                                 "00000000000000000000000000000000000000000400000000000000000000000000000000000000",
                                 "still open",
                             }));
}

TEST_F(InputEnv, ConcurrentCallersNeverSplitALine) {
  Set("VERDALO_INPUT", "trace");
  Set("VERDALO_TRACE", (dir_ / "t").string());
  PlayerChoice choice = ChoosePlayer();
  auto dev = MakeRecordDevice(*choice.player);
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop changes it while threads are running; the
    // device is shared by reference so that the callers really compete for one player.
    threads.emplace_back([&dev, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2) dev->TypeText("\xF0\x9F\x98\x80");
        else dev->MoveAbs(i, i);
      }
    });
  }
  // Reading the file before the threads have finished would give a partial count.
  for (auto& th : threads) th.join();
  const auto lines = ReadLines(dir_ / "t");
  // Two mover threads give one record per round, two typing threads four.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kRounds * 1 + 2 * kRounds * 4));
  // The total is 2 * 300 + 2 * 300 * 4 = 3000 lines. Interleaved writes could still keep that
  // count, so each line must also be exactly 80 lower-case hex digits. The order of lines between
  // threads is left open.
  for (const std::string& l : lines) {
    ASSERT_EQ(l.size(), 80u) << l;
    ASSERT_EQ(l.find_first_not_of("0123456789abcdef"), std::string::npos) << l;
  }
}

TEST_F(InputEnv, AWriteToAClosedPipeStopsTheTraceWithOneLineAndNothingElse) {
  // The process ignores SIGPIPE, as the program does; the failed write must then only stop the trace.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no read end left, writing to the pipe fails with EPIPE, and since SIGPIPE is ignored the
  // process sees an error instead of being killed.
  close(fds[0]);  // the reader has gone
  std::FILE* out = fdopen(fds[1], "wb");
  ASSERT_NE(out, nullptr);
  auto player = MakeTracePlayer(out, true, kDefaultTraceScreen, Point{});
  auto dev = MakeRecordDevice(*player);
  const auto path = dir_ / "stderr.txt";
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  // The three calls would submit 2 + 1 + 4 = 7 records. Only the first failure may be reported;
  // afterwards the player has to stay quiet.
  dev->ClickLeft();
  dev->MoveAbs(1, 1);
  dev->TypeText("ab");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Restored only after the writes are done, because the default action for SIGPIPE would end the
  // test process.
  std::signal(SIGPIPE, previous);
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 is a prefix test. DisabledLine with an empty reason gives
  // just the fixed opening, so the check does not depend on the language in use.
  EXPECT_EQ(lines[0].rfind(DisabledLine(""), 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Broken pipe"), std::string::npos) << lines[0];
  player.reset();  // closing the broken stream must not fail either
}

struct DisabledCase {
  const char* name;
  std::map<std::string, std::string> env;
  // A fragment that has to appear in the reason, usually the setting or value at fault, so a row
  // also fails when input is disabled for a different cause.
  const char* mentions;
};

TEST_F(InputEnv, UnusableChoicesDisableInputAndSayWhy) {
  verdalo::base::setLanguage(verdalo::base::Language::kZh);  // the reasons below are the Chinese ones
  const std::vector<DisabledCase> cases = {
      {"unknown player", {{"VERDALO_INPUT", "mouse"}}, "VERDALO_INPUT 的值 \"mouse\" 无效"},
      {"bad trace screen", {{"VERDALO_INPUT", "trace"}, {"VERDALO_TRACE_SCREEN", "1920x1080"}}, "VERDALO_TRACE_SCREEN"},
      {"bad trace cursor", {{"VERDALO_INPUT", "trace"}, {"VERDALO_TRACE_CURSOR", "5"}}, "VERDALO_TRACE_CURSOR"},
      {"trace file cannot be opened", {{"VERDALO_INPUT", "trace"}, {"VERDALO_TRACE", "/nonexistent-dir/x/trace"}},
       "/nonexistent-dir/x/trace"},
      {"win32 on Linux", {{"VERDALO_INPUT", "win32"}}, "win32"},
      {"x11 without a display", {{"VERDALO_INPUT", "x11"}}, "DISPLAY"},
      {"auto without a display", {}, "DISPLAY"},
      {"x11 on a display nobody serves", {{"VERDALO_INPUT", "x11"}, {"DISPLAY", ":4711"}}, ":4711"},
  };
  for (const DisabledCase& c : cases) {
    // Clears what the previous row set; otherwise its leftover VERDALO_INPUT would decide the row
    // that relies on an empty environment.
    for (const char* n : kNames) unsetenv(n);
    for (const auto& [k, v] : c.env) Set(k.c_str(), v);
    PlayerChoice choice = ChoosePlayer();
    // A disabled choice still carries a player, so callers can build a device without checking for
    // null.
    ASSERT_TRUE(choice.player) << c.name;
    EXPECT_EQ(choice.disabledReason.rfind(DisabledLine(""), 0), 0u) << c.name << ": " << choice.disabledReason;
    EXPECT_NE(choice.disabledReason.find(c.mentions), std::string::npos) << c.name << ": " << choice.disabledReason;
    // The reason must fit on one line and carries no newline of its own, which leaves the line
    // ending to whoever prints it.
    EXPECT_EQ(choice.disabledReason.find('\n'), std::string::npos) << c.name;
    // The stand-in does nothing: no desktop, pointer at the origin, so MoveAbs submits nothing.
    auto dev = MakeRecordDevice(*choice.player);
    // A width of zero is the empty-desktop case in which MoveAbs has nothing to scale by.
    EXPECT_EQ(dev->VirtualScreen().width, 0) << c.name;
    EXPECT_EQ(dev->CursorPos().x, 0) << c.name;
    dev->ClickLeft();
  }
}

}  // namespace
}  // namespace verdalo::input
