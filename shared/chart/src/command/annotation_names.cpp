// Stub bodies; the real ones follow.
#include "chart/annotation_names.h"

namespace chart {

std::string annotation_label(const Annotation&, const ChartData&) {
  return {};
}

std::string series_pair_suffix(const ChartData&, std::uint64_t, std::uint64_t) {
  return {};
}

}  // namespace chart
