/*
 * Turns raw nanosecond latencies into a microsecond summary by sorting them once and picking each
 * percentile by rank.
 */
#include "e2e/stats.h"

#include <algorithm>
#include <cmath>

namespace verdalo::bench {

double percentileOfSorted(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  // Nearest rank: the smallest value with at least q of the samples at or below it.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  // With 5 samples, q = 0.5 gives rank ceil(2.5) = 3, so index 2. Rank 0, from q = 0, maps to the
  // first value.
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

LatencySummary summarise(std::vector<std::int64_t> latenciesNs) {
  std::vector<double> us;
  us.reserve(latenciesNs.size());
  double sum = 0;
  for (auto ns : latenciesNs) {
    us.push_back(static_cast<double>(ns) / 1000.0);
    sum += us.back();
  }
  std::sort(us.begin(), us.end());
  LatencySummary s;
  s.samples = us.size();
  // back() and the mean's division below need at least one sample.
  if (us.empty()) return s;
  s.p50 = percentileOfSorted(us, 0.50);
  s.p90 = percentileOfSorted(us, 0.90);
  s.p99 = percentileOfSorted(us, 0.99);
  s.p999 = percentileOfSorted(us, 0.999);
  s.max = us.back();
  s.mean = sum / static_cast<double>(us.size());
  return s;
}

}  // namespace verdalo::bench
