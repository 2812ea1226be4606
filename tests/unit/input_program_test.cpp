// The real verdalo program and its input choice: the one start-up line when input is disabled,
// and the trace file made at start when the trace player is chosen.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kAfterBanner = std::chrono::milliseconds(1000);

/// The program's output up to the moment its banner named the host page (or it ended).
struct StartOutput {
  std::string out;
  std::string err;
  bool started = false;
};

// Starts verdalo with extra environment entries, reads until a second after the banner showed the
// loopback host page address, then stops it.
StartOutput RunUntilBanner(const std::vector<std::string>& extraEnv) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    setenv("OVELIN_NO_OPEN", "1", 1);
    setenv("VERDALO_LANG", "zh", 1);  // the texts below are the Chinese ones
    unsetenv("VERDALO_INPUT");
    unsetenv("VERDALO_TRACE");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const std::string& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
    execl(VERDALO_BINARY, VERDALO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  StartOutput r;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool outOpen = true;
  bool errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    if (poll(fds, 2, 100) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    }
    if (!r.started && r.out.find("http://127.0.0.1:") != std::string::npos) {
      // Lines written right after the banner still belong to the start.
      r.started = true;
      deadline = std::chrono::steady_clock::now() + kAfterBanner;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(outPipe[0]);
  close(errPipe[0]);
  return r;
}

TEST(InputProgram, DisabledInputIsOneLineAtStart) {
  const StartOutput r = RunUntilBanner({"VERDALO_INPUT=joystick"});
  ASSERT_TRUE(r.started) << "stdout: " << r.out << "\nstderr: " << r.err;
  const std::string want = "输入已停用：VERDALO_INPUT 的值 \"joystick\" 无效（可用 auto、win32、x11、trace、wlroots、gnome、kde）\n";
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
}

TEST(InputProgram, DisabledInputInEnglish) {
  const StartOutput r = RunUntilBanner({"VERDALO_INPUT=joystick", "VERDALO_LANG=en"});
  ASSERT_TRUE(r.started) << "stdout: " << r.out << "\nstderr: " << r.err;
  const std::string want =
      "Input is off: VERDALO_INPUT has the invalid value \"joystick\" (use auto, win32, x11, trace, wlroots, gnome or kde)\n";
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
}

TEST(InputProgram, NoDisplayDisablesInputWithTheReason) {
  const StartOutput r = RunUntilBanner({});
  ASSERT_TRUE(r.started) << "stdout: " << r.out << "\nstderr: " << r.err;
  EXPECT_NE(r.err.find("输入已停用：没有 Wayland 显示（WAYLAND_DISPLAY 未设置），也没有 X 显示（DISPLAY 未设置）\n"), std::string::npos) << r.err;
}

TEST(InputProgram, TraceStartsWithAnEmptyFileAndNoWarning) {
  const auto path = std::filesystem::temp_directory_path() / ("verdalo-program-trace-" + std::to_string(getpid()));
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("stale\n", f);
    std::fclose(f);
  }
  const StartOutput r = RunUntilBanner({"VERDALO_INPUT=trace", "VERDALO_TRACE=" + path.string()});
  ASSERT_TRUE(r.started) << "stdout: " << r.out << "\nstderr: " << r.err;
  EXPECT_EQ(r.err.find("输入已停用"), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
}

}  // namespace
