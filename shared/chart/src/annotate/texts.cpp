// The texts labels and annotations compute for themselves.
#include <variant>

#include "chart/annotate.h"
#include "chart/family.h"
#include "chart/label_layout.h"
#include "chart/values.h"

namespace chart {

// Folds only stacked or percent columns and bars, and only when the setting is above zero and
// below the series count: with 5 series, 3 folds and 5 does not. Otherwise the result is a plain
// copy.
ChartData data_as_shown(const ChartData& data, const Style& style) {
  const ValueLayout layout = value_layout(data.kind);
  const bool stacks = family_of(data.kind).family() == FamilyKind::column_bar &&
                      (layout == ValueLayout::stacked || layout == ValueLayout::percent);
  if (stacks && style.other && *style.other > 0 && *style.other < data.series.size())
    return data_with_other(data, static_cast<std::size_t>(*style.other));
  return clone_chart_data(data);
}

// Series and category indices are checked against the data as shown, so after folding they refer
// to the folded series list.
std::optional<std::string> target_text(const Tag& tag, const ChartData& input, const TextAt& at) {
  const ChartData data = data_as_shown(input, tag.style);
  if (const auto* annotation = std::get_if<TextAt::Annotation>(&at.kind)) {
    const auto& list = tag.style.annotations;
    if (annotation->index >= list.size()) return std::nullopt;
    const Annotation& wanted = list[static_cast<std::size_t>(annotation->index)];
    // The computed items are searched by equality, not by index, and items without text are passed
    // over, so the first equal item with text answers.
    for (const AnnotationItem& item : chart_annotations(data, tag.style)) {
      if (!item.text.empty() && annotation_eq(item.annotation, wanted)) return item.text;
    }
    return std::nullopt;
  }
  const auto& label = std::get<TextAt::Label>(at.kind);
  if (label.series >= data.series.size()) return std::nullopt;
  const auto s = static_cast<std::size_t>(label.series);
  if (label.category >= data.series[s].values.size()) return std::nullopt;
  const auto p = static_cast<std::size_t>(label.category);
  // A blank value has no computed label, unlike a value of zero.
  if (!data.series[s].values[p]) return std::nullopt;
  return computed_label_text(tag.style, data, s, p);
}

}  // namespace chart
