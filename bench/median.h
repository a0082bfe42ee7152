// The median the benchmarks report beside Google Benchmark's mean: of the values as given (a copy
// is sorted), the upper one of an even count, 0 for none.
#pragma once

#include <algorithm>
#include <vector>

namespace bench_support {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench_support
