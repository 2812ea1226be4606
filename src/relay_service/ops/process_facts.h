// What the running process reports about itself for the standard process_* metrics (Linux).
#pragma once

#include "relay_service/ops/metrics.h"

namespace verdalo::relay_service {

/// Reads CPU time, descriptors and memory of this process from /proc/self (all a sandbox with
/// ProcSubset=pid leaves); a fact that cannot be read stays 0. The start time is the caller's.
ProcessFacts readProcessFacts();

}  // namespace verdalo::relay_service
