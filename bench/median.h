// The medians the benchmarks report beside Google Benchmark's mean, of the values as given (a copy
// is sorted), 0 for none: `median` takes the upper one of an even count, `middle_mean` the mean of
// the two in the middle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench_support {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double middle_mean(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace bench_support
