#pragma once

// Order statistics of the benchmarks' samples.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace corvane::bench {

// Nearest-rank percentile of sorted samples.
inline double Percentile(const std::vector<double>& sorted, double p)
{
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

inline double Median(const std::vector<double>& sorted)
{
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

} // namespace corvane::bench
