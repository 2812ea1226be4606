// The secure random source on Windows, with the system call replaceable for tests.
#pragma once

#ifdef _WIN32
#include <cstdint>
#include <span>

namespace verdalo::pairing {

/// Fills `size` bytes at `out` as BCryptGenRandom does: 0 on success, an NTSTATUS otherwise.
using SystemRandomFill = long (*)(std::uint8_t* out, unsigned long size);

/// The system's preferred RNG through BCryptGenRandom.
long systemSystemRandomFill(std::uint8_t* out, unsigned long size);

/// Fills out from the source; a failure writes a fatal log line and ends the process (status 1).
void fillRandomOrExit(std::span<std::uint8_t> out, SystemRandomFill source);

}  // namespace verdalo::pairing
#endif
