// The process_* facts from /proc/self/stat, /proc/self/fd and the descriptor limit.
#include "relay_service/ops/process_facts.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace verdalo::relay_service {

// Gathers CPU time, memory and descriptor figures from three independent sources, so one that
// cannot be read leaves the others' results intact.
ProcessFacts readProcessFacts() {
  ProcessFacts f;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // The command name in parentheses may hold spaces; the fields after it are numbered from 3.
    const auto close = line.rfind(')');
    if (close != std::string::npos) {
      std::istringstream rest(line.substr(close + 2));
      // The empty entries stand for index 0 and the two fields already passed, so an index equals
      // the field's number in the stat line.
      std::vector<std::string> fields{"", "", ""};
      for (std::string v; rest >> v;) fields.push_back(v);
      auto num = [&](std::size_t i) { return i < fields.size() ? std::stod(fields[i]) : 0.0; };
      if (fields.size() > 24 && ticks > 0) {
        f.cpuSeconds = (num(14) + num(15)) / ticks;
        f.virtualBytes = static_cast<std::int64_t>(num(23));
        // Resident memory comes in pages, virtual size in bytes: 500 pages of 4096 bytes make
        // 2048000.
        f.residentBytes = static_cast<std::int64_t>(num(24) * page);
      }
    }
  }
  std::error_code ec;
  // The error_code overloads end the loop on failure instead of throwing.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++f.openFds;
  }
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) f.maxFds = static_cast<std::int64_t>(lim.rlim_cur);
  return f;
}

}  // namespace verdalo::relay_service
