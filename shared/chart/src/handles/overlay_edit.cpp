// Committing an edited overlay text into a chart command.
#include <cmath>

#include "chart/axis_preview.h"
#include "chart/copied_cells.h"
#include "chart/overlay_edit.h"
#include "chart/sheet.h"
#include "chart/waterfall.h"

namespace chart {
namespace {

double magnitude_factor(Magnitude magnitude) {
  switch (magnitude) {
    case Magnitude::percent:
      return 0.01;
    case Magnitude::thousands:
      return 1000;
    case Magnitude::millions:
      return 1000000;
    case Magnitude::billions:
      return 1000000000;
    case Magnitude::one:
    default:
      return 1;
  }
}

// The series of a level, value or average line; none for the other kinds.
std::optional<std::uint64_t> line_series(const Annotation& annotation) {
  if (const auto* a = std::get_if<Annotation::Level>(&annotation.kind)) return a->series;
  if (const auto* a = std::get_if<Annotation::Value>(&annotation.kind)) return a->series;
  if (const auto* a = std::get_if<Annotation::Average>(&annotation.kind)) return a->series;
  return std::nullopt;
}

// The outcome of a valid edit: a command or none. Empty when the text cannot be used.
using EditResult = std::optional<std::optional<ChartCommand>>;

EditResult line_value_command(const HandleModel& layout, const OverlayEdit& edit,
                              std::string_view t) {
  const std::vector<Annotation>& list = layout.chart.style.annotations;
  const std::uint64_t index = edit.key[0];
  if (index >= list.size()) return std::nullopt;
  const std::optional<std::uint64_t> series = line_series(list[index]);
  const std::optional<double> number = parse_typed_number(t, edit.separators);
  if (!series || !number) return std::nullopt;
  const double value = *number * magnitude_factor(layout.chart.style.magnitude);
  return std::optional<ChartCommand>(
      ChartCommand{ChartCommand::Replace{Annotation{Annotation::Value{value, *series}}, index}});
}

EditResult axis_maximum_command(const HandleModel& layout, const OverlayEdit& edit,
                                std::string_view t) {
  const std::uint8_t axis = edit.axis == 0 ? 0 : 1;
  const AxisScaleFacts& handle = axis == 0 ? layout.primary : layout.second;
  if (!handle.present) return std::nullopt;
  const Style& style = layout.chart.style;
  if (t.empty()) {
    const bool fixed = axis == 0 ? style.axis.has_value() : style.axes.second_scale.has_value();
    if (!fixed) return std::optional<ChartCommand>();
    return std::optional<ChartCommand>(axis == 0
                                           ? ChartCommand{ChartCommand::Scale{std::nullopt}}
                                           : ChartCommand{ChartCommand::SecondScale{std::nullopt}});
  }
  const std::optional<double> number = parse_typed_number(t, edit.separators);
  if (!number) return std::nullopt;
  double value = *number * magnitude_factor(style.magnitude);
  if (!std::isnan(handle.lowest_max) && handle.lowest_max > value) value = handle.lowest_max;
  // A maximum at or below the axis's minimum leaves no plot: the text is refused.
  const double minimum = axis == 0 ? layout.frame.value_min : layout.frame.second_range[0];
  if (!std::isfinite(value) || !(value > minimum)) return std::nullopt;
  return axis_handle_labels(layout, axis, value, false).command;
}

// The series a label's text is typed for: a waterfall's labels stand on its plotted series, and
// the text is kept for the step series that segment draws.
std::uint64_t typed_label_series(const OverlayModel& overlay, std::uint64_t row) {
  if (!overlay.layout || overlay.layout->chart.kind != ChartKind::waterfall) return row;
  const std::size_t n = overlay.layout->chart.data.series.size();
  if (row < 2 || row >= waterfall_stack_count(n) || n == 0) return row;
  return n < 2 ? 0 : (row - 2) / 2;
}

std::optional<ChartCommand> wording_command(const OverlayModel& overlay, const OverlayEdit& edit,
                                            std::string_view t) {
  const TextAt target{TextAt::Label{typed_label_series(overlay, edit.key[0]), edit.key[1]}};
  bool stored = false;
  for (const StoredWording& w : overlay.wordings)
    if (w.target == target) {
      if (w.text == edit.text) return std::nullopt;
      stored = true;
      break;
    }
  if (!stored)
    for (const ShownText& shown : overlay.shown)
      if (shown.key == edit.key && shown.text == edit.text) return std::nullopt;
  return ChartCommand{ChartCommand::TypeText{target, std::string(t), std::string()}};
}

void raise(const OverlayModel& overlay, OverlayEvent event) {
  if (overlay.events) overlay.events(event);
}

void refresh(const OverlayModel& overlay) {
  if (overlay.sync_ui) overlay.sync_ui();
}

}  // namespace

void commit_overlay_edit(OverlayModel& overlay) {
  if (!overlay.edit) return;
  const OverlayEdit edit = *overlay.edit;
  const std::string_view t = trimmed_cell(edit.text);

  EditResult result;
  if (overlay.layout) {
    if (edit.kind == edit_kind::line_value)
      result = line_value_command(*overlay.layout, edit, t);
    else if (edit.kind == edit_kind::axis_maximum)
      result = axis_maximum_command(*overlay.layout, edit, t);
    else
      result = wording_command(overlay, edit, t);
  }

  if (result) {
    overlay.edit.reset();
    raise(overlay, {OverlayEvent::Focus{false}});
    refresh(overlay);
    if (*result) raise(overlay, {OverlayEvent::Action{MenuAction{MenuAction::Edit{**result}}}});
    return;
  }
  // Text that cannot be used: an empty edit is abandoned, any other kept open and marked.
  if (t.empty()) {
    overlay.edit.reset();
    raise(overlay, {OverlayEvent::Focus{false}});
    refresh(overlay);
    return;
  }
  overlay.edit->invalid = true;
  refresh(overlay);
}

}  // namespace chart
