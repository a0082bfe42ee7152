#include "program_charts.h"

#include "bridge/shapes.h"

namespace corvella::windows::detail {

std::optional<std::int32_t> program_chart_id(IDispatch* application, IDispatch* shape) {
  std::optional<std::int32_t> chart_id = chart_group_id(shape);
  if (!chart_id) return std::nullopt;
  auto tag = read_chart_tag(application, nullptr, *chart_id);
  if (!tag || !tag->has_value()) return std::nullopt;
  return chart_id;
}

}  // namespace corvella::windows::detail
