// Names of the model's enumerations and the options of its readers.
#include "chart/model.h"
#include "chart/model_json.h"
#include "names.h"

namespace chart {

namespace {

template <class E>
std::optional<E> match(std::string_view name) {
  const auto& list = detail::Names<E>::list;
  for (std::size_t i = 0; i < std::size(list); ++i) {
    if (list[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view json_name(ChartKind kind) {
  return detail::name_of(kind);
}
std::string_view json_name(Magnitude magnitude) {
  return detail::name_of(magnitude);
}
std::string_view json_name(LegendPlace place) {
  return detail::name_of(place);
}

std::optional<ChartKind> match_chart_kind(std::string_view name) {
  return match<ChartKind>(name);
}
std::optional<Magnitude> match_magnitude(std::string_view name) {
  return match<Magnitude>(name);
}
std::optional<LegendPlace> match_legend_place(std::string_view name) {
  return match<LegendPlace>(name);
}

json::ReadOptions model_read_options() {
  // Record readers find repeated keys themselves; what the reader's own duplicate check would
  // add is a refusal of repeated keys inside skipped values, which the stored forms accept.
  return json::ReadOptions{json::Duplicates::keep_last, 128};
}

}  // namespace chart
