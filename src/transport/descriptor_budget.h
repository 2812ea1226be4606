// How many connections fit the process's descriptor limit: the fit itself is pure; reading (and
// raising) the limit is the one system call here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verdalo::transport {

/// Descriptors the process needs besides its connections (standard streams, listener, epoll,
/// timers, threads' wake-ups, the files it may open), a generous allowance.
inline constexpr std::uint64_t kReservedDescriptors = 64;

/// What the descriptor limit allows.
struct ConnectionFit {
  std::size_t maxConns = 0;  ///< the connections served: the asked number, or what fits
  bool fits = true;          ///< the asked number fits the limit
};

/// Fits asked connections, plus refusalSlots answered beyond them, into the descriptor limit
/// `descriptors` (RLIMIT_NOFILE's soft value; 0 for unlimited or unknown). Pure.
ConnectionFit fitConnections(std::size_t asked, std::size_t refusalSlots, std::uint64_t descriptors);

/// The soft descriptor limit in force (0 when unlimited, unknown, or on a system without one).
std::uint64_t descriptorLimit();

/// Raises the soft descriptor limit to the hard one; returns the soft limit then in force
/// (0 when unlimited, unknown, or on a system without one).
std::uint64_t raiseDescriptorLimit();

}  // namespace verdalo::transport
