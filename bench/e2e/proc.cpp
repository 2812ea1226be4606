/*
 * Spawns programs with piped standard streams, samples their cost from /proc and handles
 * scheduling, file limits and loopback ports. Child's constructor leaves the parent with one pipe
 * end in out_ and, if asked for, one in in_. readLine moves bytes from out_ into pending_ and cuts
 * lines from it, and waitForLine is a loop over readLine. A value of -1 marks a descriptor that is
 * absent or closed, or a child already reaped, which is what lets stop() run again from the
 * destructor.
 */
#include "e2e/proc.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace verdalo::bench {

std::int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool keepStdin, bool quiet) {
  int outPipe[2];
  int inPipe[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of other spawned programs, where a stray write end would
  // hold back end of file. The dup2 copies at 0 and 1 don't carry the flag, so the child keeps
  // those.
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (keepStdin && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (keepStdin) {
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const auto& e : env) envStrings.push_back(e);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings is complete, since growing it could move the strings
  // they point into.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // No PATH search is made, so argv[0] must be a path. The error comes back as the return value,
  // not in errno.
  const int rc = posix_spawn(&pid_, argp[0], &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held this write end, reading out_ would never report end of file.
  close(outPipe[1]);
  if (keepStdin) close(inPipe[0]);
  if (rc != 0) {
    close(outPipe[0]);
    if (keepStdin) close(inPipe[1]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  out_ = outPipe[0];
  in_ = inPipe[1];
}

Child::~Child() { stop(); }

std::optional<std::string> Child::readLine(int timeoutMs) {
  const std::int64_t end = nowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
  for (;;) {
    // Buffered lines are served before the descriptor and the deadline are looked at. A chunk
    // "a\nb\nc" yields "a", then "b" without another read, and leaves "c" waiting for its newline.
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    const std::int64_t left = (end - nowNs()) / 1000000;
    if (left <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A time-out or an interrupting signal goes round again, and the deadline check above decides
    // whether to give up.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      return std::nullopt;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Child::waitForLine(const std::string& needle, int timeoutMs) {
  // One deadline covers all the lines, so a chatty child can't stretch the wait: with 500 ms, a
  // non-matching line after 200 ms leaves about 300 ms. Lines that don't match are dropped.
  const std::int64_t end = nowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
  for (;;) {
    const std::int64_t left = (end - nowNs()) / 1000000;
    if (left <= 0) return std::nullopt;
    auto line = readLine(static_cast<int>(left));
    if (!line) return std::nullopt;
    if (line->find(needle) != std::string::npos) return line;
  }
}

void Child::writeStdin(const std::string& text) {
  if (in_ < 0) return;
  const ssize_t n = write(in_, text.data(), text.size());
  (void)n;
}

void Child::stop() {
  // Closing the pipe first lets a child that reads its input see end of file before the signal.
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // 100 polls 10 ms apart make up the second of grace; WNOHANG returns 0 while the child still
    // runs.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the pid may be reused by the system, so it must not be signalled again.
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
}

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses the number after the first occurrence of name: "VmRSS:   5120 kB" gives 5120, as strtoll
// skips leading blanks and stops at the unit. A missing field gives 0.
std::int64_t statusField(const std::string& status, const char* name) {
  const auto at = status.find(name);
  if (at == std::string::npos) return 0;
  return std::strtoll(status.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace

ProcStats readProcStats(pid_t pid) {
  ProcStats s;
  const std::string base = "/proc/" + std::to_string(pid);
  s.rssKiB = statusField(slurp(base + "/status"), "VmRSS:");
  // utime and stime are fields 14 and 15; the command name in brackets may hold spaces.
  const std::string stat = slurp(base + "/stat");
  // The last bracket is the one that counts, as the name may contain ")" too. Skipping two
  // characters makes the state letter the first token, hence i starts at 3.
  if (const auto close = stat.rfind(')'); close != std::string::npos) {
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    std::int64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::strtoll(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoll(field.c_str(), nullptr, 10);
    }
    s.cpuTicks = utime + stime;
  }
  if (DIR* d = opendir((base + "/task").c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string task = base + "/task/" + e->d_name;
      s.cpuNs += std::strtoll(slurp(task + "/schedstat").c_str(), nullptr, 10);
      const std::string st = slurp(task + "/status");
      // The leading newline matters: without it the name would also match inside
      // "nonvoluntary_ctxt_switches:".
      s.wakeups += statusField(st, "\nvoluntary_ctxt_switches:");
      s.preemptions += statusField(st, "nonvoluntary_ctxt_switches:");
      ++s.threads;
    }
    closedir(d);
  }
  return s;
}

// Works through the task directory because Linux applies the policy to a single thread id. One
// refusal makes the result false, but the remaining threads are still tried.
bool setRealtime(pid_t pid, bool on) {
  bool ok = true;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      sched_param p{};
      // SCHED_OTHER accepts only priority 0.
      p.sched_priority = on ? 10 : 0;
      if (sched_setscheduler(static_cast<pid_t>(std::atoi(e->d_name)), on ? SCHED_FIFO : SCHED_OTHER, &p) != 0)
        ok = false;
    }
    closedir(d);
  }
  return ok;
}

long raiseFileLimit() {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  // Read back so that the result is the limit in force even if the change was refused.
  getrlimit(RLIMIT_NOFILE, &r);
  return static_cast<long>(r.rlim_cur);
}

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(a.sin_port);
}

// The kernel completes the handshake for a listening socket, so true doesn't mean the server has
// accepted yet.
bool canConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace verdalo::bench
