// The thread's caches of chart reads: the last package known for one chart shape (pasted or
// copied, as the presentation's bytes) and the last data read for one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <chart/data.h>

namespace corvella::windows::detail {

struct CachedChartPackage {
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
  std::vector<std::uint8_t> bytes;
};

struct CachedChartData {
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
  chart::ChartData data;
};

std::optional<CachedChartPackage>& cached_chart_package();
std::optional<CachedChartData>& cached_chart_data();

}  // namespace corvella::windows::detail
