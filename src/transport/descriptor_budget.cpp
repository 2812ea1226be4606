// Connections within the descriptor limit.
#include "transport/descriptor_budget.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace verdalo::transport {

ConnectionFit fitConnections(std::size_t asked, std::size_t refusalSlots, std::uint64_t descriptors) {
  const std::uint64_t needed = static_cast<std::uint64_t>(asked) + refusalSlots + kReservedDescriptors;
  if (descriptors == 0 || needed <= descriptors) return {asked, true};
  const std::uint64_t room = descriptors > refusalSlots + kReservedDescriptors
                                 ? descriptors - refusalSlots - kReservedDescriptors
                                 : 1;
  return {static_cast<std::size_t>(room), false};
}

std::uint64_t descriptorLimit() {
#ifdef _WIN32
  return 0;  // sockets are handles, without a per-process limit of this kind
#else
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(r.rlim_cur);
#endif
}

std::uint64_t raiseDescriptorLimit() {
#ifdef _WIN32
  return 0;  // sockets are handles, without a per-process limit of this kind
#else
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return r.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(r.rlim_cur);
#endif
}

}  // namespace verdalo::transport
