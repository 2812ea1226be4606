// Percentiles of a set of latency samples.
#pragma once

#include <cstdint>
#include <vector>

namespace verdalo::bench {

/// Summary of one set of one-way latencies, in microseconds.
struct LatencySummary {
  std::size_t samples = 0;
  double p50 = 0;
  double p90 = 0;
  double p99 = 0;
  double p999 = 0;
  double max = 0;
  double mean = 0;
};

/// The nearest-rank percentile q (0..1) of sorted values; 0 for none.
double percentileOfSorted(const std::vector<double>& sorted, double q);

/// Summarises latencies given in nanoseconds.
LatencySummary summarise(std::vector<std::int64_t> latenciesNs);

}  // namespace verdalo::bench
