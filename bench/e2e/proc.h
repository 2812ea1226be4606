// Child processes of the harness and what /proc tells about them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace verdalo::bench {

/// Nanoseconds of CLOCK_MONOTONIC, the clock every timestamp of the harness is taken on.
std::int64_t nowNs();

/// One spawned program whose standard output the harness reads line by line.
class Child {
 public:
  /// Starts argv[0] with argv, the current environment plus `env` ("NAME=value"); stdin is
  /// /dev/null unless keepStdin, stdout a pipe, stderr inherited unless quiet (then /dev/null).
  /// Throws on failure.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool keepStdin = false,
        bool quiet = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// The next line of standard output without its newline; nothing at end of output or when
  /// timeoutMs passes first.
  std::optional<std::string> readLine(int timeoutMs);
  /// Reads lines until one contains `needle`; returns it, or nothing on end or time-out.
  std::optional<std::string> waitForLine(const std::string& needle, int timeoutMs);
  /// Writes text to the child's standard input (only with keepStdin).
  void writeStdin(const std::string& text);
  /// Ends the child (SIGTERM, then SIGKILL after a second) and reaps it; safe to call twice.
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string pending_;
};

/// What /proc reports for a process, summed over its threads.
struct ProcStats {
  std::int64_t rssKiB = 0;           ///< VmRSS
  std::int64_t cpuNs = 0;            ///< time on a CPU, from each thread's schedstat
  std::int64_t cpuTicks = 0;         ///< utime + stime of the process, clock ticks
  std::int64_t wakeups = 0;          ///< voluntary context switches: times a thread slept and woke
  std::int64_t preemptions = 0;      ///< involuntary context switches
  int threads = 0;
};

/// Reads the statistics of a live process; zeros where a file cannot be read.
ProcStats readProcStats(pid_t pid);

/// Puts every thread of a process under SCHED_FIFO (on) or back under SCHED_OTHER (off); false
/// when the system does not allow it.
bool setRealtime(pid_t pid, bool on);

/// Raises the soft limit of open files to the hard limit; returns the new limit.
long raiseFileLimit();

/// A free TCP port on 127.0.0.1 at the time of asking.
int freeLoopbackPort();

/// Whether a TCP connection to 127.0.0.1:port succeeds now.
bool canConnect(int port);

}  // namespace verdalo::bench
