// The chart command interpreter: frame check, scale dispatch, the annotation trial, the
// annotation path and the full path.
#include "chart/interpreter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "chart/annotation_layout.h"
#include "chart/apply.h"
#include "chart/build.h"
#include "chart/command_text.h"
#include "chart/equality.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/scale_tools.h"
#include "chart/values.h"

namespace chart {
namespace {

// The shape's stored model; none when the tag can't be read, is absent or doesn't parse.
std::optional<Tag> stored_model(ChartHost& host, std::uint32_t shape) {
  HostResult<std::optional<std::string>> text = host.read_chart_tag(static_cast<ChartId>(shape));
  if (!text || !*text) return std::nullopt;
  json::Result<Tag> tag = parse_tag(**text);
  if (!tag) return std::nullopt;
  return std::move(*tag);
}

template <class T>
const T* command_as(const ChartCommand& command) {
  return std::get_if<T>(&command.command);
}

bool is_annotation_command(const ChartCommand& command) {
  return command_as<ChartCommand::Annotate>(command) != nullptr ||
         command_as<ChartCommand::RemoveAnnotation>(command) != nullptr ||
         command_as<ChartCommand::Replace>(command) != nullptr;
}

// Two laid-out plots with nothing a reader of the plot could tell apart; the defaulted
// comparisons make a NaN equal to nothing.
bool same_plot(const ChartPlot& a, const ChartPlot& b) {
  return a == b;
}

// The scale-group path: `Scale` on a chart whose value axis has no break rebuilds every chart
// that shares the chart's scale with new bounds.
HostResult<AppliedChart> apply_group_scale(ChartHost& host, std::uint32_t shape,
                                           const std::optional<NumberPair>& bounds) {
  HostResult<std::vector<HandlesChart>> charts =
      charts_sharing_scale(host, shape, UnlistedSlide::error);
  if (!charts) return std::unexpected(std::move(charts.error()));
  if (charts->empty())
    return std::unexpected(std::string("only Corvella's charts (not 100% ones) take a scale"));
  const std::vector<HandlesChart>& group = *charts;

  std::vector<std::optional<NumberPair>> wanted(group.size());
  if (bounds) {
    const auto [low, high] = *bounds;
    if (!std::isfinite(low) || !std::isfinite(high) || !(low < high))
      return std::unexpected(std::string("a scale needs a minimum below its maximum"));
    const double first_length = std::max<double>(group.front().axis_length, 1);
    wanted[0] = NumberPair{low, high};
    for (std::size_t i = 1; i < group.size(); ++i) {
      // The span scaled by the ratio of the axes' lengths: an axis as long as the first gets
      // the very span asked for, not one a rounding away from it.
      const double from = group[i].style.axis ? (*group[i].style.axis)[0] : 0.0;
      const double ratio = std::max<double>(group[i].axis_length, 1) / first_length;
      wanted[i] = NumberPair{from, from + (high - low) * ratio};
    }
  } else if (group.size() > 1) {
    std::vector<std::array<double, 3>> extents;
    for (const HandlesChart& chart : group) {
      const auto [lo, hi] = value_extent(data_without_series(chart.data, chart.style.axes.second));
      extents.push_back({lo, hi, static_cast<double>(chart.axis_length)});
    }
    const std::vector<NumberPair> steps = nice_axis_steps(extents);
    for (std::size_t i = 0; i < group.size(); ++i)
      wanted[i] = steps[i];
  }

  std::optional<ChartId> given;
  for (std::size_t i = 0; i < group.size(); ++i) {
    HostResult<ChartId> rebuilt = rebuild_chart_package(host, group[i], wanted[i]);
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    if (i == 0) given = *rebuilt;
  }
  const std::uint32_t new_shape = static_cast<std::uint32_t>(*given);
  HostResult<LoadedChart> chart = load_toolbar_chart(host, new_shape);
  if (!chart) return std::unexpected(std::move(chart.error()));
  return AppliedChart{std::move(*chart), new_shape};
}

// Step 12: the chart record after the command.
HostResult<LoadedChart> chart_record(ChartHost& host, const ChartData& data, const Style& style) {
  Tag tag = chart_facts(data, copy_style(style));
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  HostResult<std::vector<float>> sizes = host.master_text_styles();
  const float font_size = sizes ? base_font_size(*sizes) : 14.0f;
  return build_loaded_chart(data, tag, *theme, font_size, host.theme_fonts());
}

// Step 5: only the annotation and label shapes are drawn again.
HostResult<AppliedChart> annotation_path(ChartHost& host, std::uint32_t shape,
                                         ChartCommand command) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return std::unexpected(std::move(data.error()));
  std::optional<Tag> model = stored_model(host, shape);
  if (!model) return std::unexpected(std::string("the chart isn't ours"));
  Style style = std::move(model->style);
  sync_style_with_slide(host, id, *data, style);
  apply_command_to_model(*data, style, std::move(command));
  Tag tag = chart_facts(*data, std::move(style));
  if (!host.group_item_texts(id)) {
    if (auto written = host.write_chart_tag(id, write_tag(tag)); !written)
      return std::unexpected(std::move(written.error()));
  }
  if (auto drawn = build_annotation_parts(host, id, *data, tag.style); !drawn)
    return std::unexpected(std::move(drawn.error()));
  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!box) return std::unexpected(std::move(box.error()));
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  const ChartMetrics sizes = chart_metrics(host, box->width, box->height);
  LoadedChart chart = build_loaded_chart(*data, tag, *theme, sizes.font_size, host.theme_fonts());
  return AppliedChart{std::move(chart), shape};
}

// Step 4: whether the annotation command leaves the plot as it is. A failed read skips the
// comparison: the annotation path reads everything again and reports it.
bool annotation_keeps_plot(ChartHost& host, std::uint32_t shape, const Tag& model,
                           const ChartCommand& command) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  HostResult<ThemePalette> theme = host.host_theme_colors();
  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!data || !theme || !box) return true;
  Style before = copy_style(model.style);
  sync_style_with_slide(host, id, *data, before);
  const ChartMetrics sizes = chart_metrics(host, box->width, box->height);
  Style after = copy_style(before);
  apply_command_to_model(*data, after, command);
  return same_plot(layout_with_other(*data, *theme, before, sizes),
                   layout_with_other(*data, *theme, after, sizes));
}

// Step 6: the full path.
HostResult<AppliedChart> full_path(ChartHost& host, std::uint32_t shape, ChartCommand command,
                                   ChartDecision& decision) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<ChartData> read = read_chart_from_shape(host, id);
  if (!read) return std::unexpected(std::move(read.error()));
  ChartData data = std::move(*read);
  // A command the chart's kind cannot take is refused with its reason (the toolbar and the menus
  // never offer it; an agent's call may ask for it).
  if (const auto* broken = command_as<ChartCommand::Break>(command);
      broken != nullptr && broken->cut &&
      (data.kind == ChartKind::pie || data.kind == ChartKind::doughnut))
    return std::unexpected(std::string(no_value_axis_break_text));
  if (command_as<ChartCommand::Swap>(command) != nullptr) {
    if (data.kind == ChartKind::pie || data.kind == ChartKind::doughnut)
      return std::unexpected(std::string(
          "a pie or doughnut chart draws one series: its rows and columns can't be swapped"));
    if (data.kind == ChartKind::waterfall)
      return std::unexpected(
          std::string("a waterfall chart's steps can't be swapped with its series"));
  }
  std::optional<Tag> model = stored_model(host, shape);
  const bool adopted = !model;
  Style style = adopted ? Style{} : std::move(model->style);
  sync_style_with_slide(host, id, data, style);

  const ChartData data_before = clone_chart_data(data);
  const Style style_before = copy_style(style);
  const bool style_command = counts_as_style(command);
  const RebuildMode mode =
      adopted ? RebuildMode::adopted : (style_command ? RebuildMode::style : RebuildMode::other);

  prepare_command(data, style, command);
  std::optional<ShapeBox> frame;
  if (const auto* resize = command_as<ChartCommand::Resize>(command))
    frame = ShapeBox{resize->frame[0], resize->frame[1], resize->frame[2], resize->frame[3]};
  const bool resize = frame.has_value();
  apply_command_to_model(data, style, std::move(command));

  const bool rebuild = adopted || style_command || resize || !data_eq(data, data_before) ||
                       !style_eq(style, style_before);
  std::uint32_t result_shape = shape;
  if (rebuild) {
    // The package builder is told where the change came from, never the rebuild mode: every
    // command lets the program's side win the merge, and an adopted chart has no old chart to
    // merge with (its part is written anew; its workbook is edited in place all the same).
    const Tag tag = chart_facts(data, copy_style(style));
    const PreviousChart previous{clone_chart_data(data_before),
                                 chart_facts(data_before, copy_style(style_before)),
                                 ChangeOrigin::command, mode == RebuildMode::adopted};
    HostResult<ChartId> built = build_chart_package(host, id, data, tag, frame, &previous);
    if (!built) return std::unexpected(std::move(built.error()));
    result_shape = static_cast<std::uint32_t>(*built);
    decision = ChartDecision::rebuild;
  }
  HostResult<LoadedChart> chart = chart_record(host, data, style);
  if (!chart) return std::unexpected(std::move(chart.error()));
  return AppliedChart{std::move(*chart), result_shape};
}

}  // namespace

std::vector<NumberPair> nice_axis_steps(const std::vector<std::array<double, 3>>& charts) {
  std::vector<NumberPair> own;
  double per_point = 0;
  std::size_t widest = 0;
  for (const auto& [minimum, maximum, length] : charts) {
    const double d = std::max(maximum, 0.0);
    const double e = std::min(minimum, 0.0);
    const double span = d - e;
    double low = 0;
    double high = 1;
    if (std::isfinite(span) && span > 0) {
      const double rough = span / 5;
      const double power = std::pow(10.0, std::floor(std::log10(rough)));
      double step = 10 * power;
      for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough) {
          step = m * power;
          break;
        }
      low = e < 0 ? -step * std::ceil((span * 0.05 - e) / step) : 0;
      high = d > 0 ? step * std::ceil((d + span * 0.05) / step) : 0;
    }
    own.push_back({low, high});
    const double here = (high - low) / std::max(length, 1.0);
    if (here > per_point) {
      per_point = here;
      widest = own.size() - 1;
    }
  }
  // Each span is the widest one scaled by the ratio of the axes' lengths, so an axis as long as
  // the widest one's gets its very span.
  std::vector<NumberPair> out;
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const double span = own[widest][1] - own[widest][0];
    const double ratio = std::max(charts[i][2], 1.0) / std::max(charts[widest][2], 1.0);
    out.push_back({own[i][0], own[i][0] + span * ratio});
  }
  return out;
}

HostResult<LoadedChart> load_toolbar_chart(ChartHost& host, std::uint32_t shape) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return std::unexpected(std::move(data.error()));
  std::optional<Tag> model = stored_model(host, shape);
  if (model) sync_style_with_slide(host, id, *data, model->style);
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  HostResult<std::vector<float>> sizes = host.master_text_styles();
  const float font_size = sizes ? base_font_size(*sizes) : 14.0f;
  return build_loaded_chart(*data, model, *theme, font_size, host.theme_fonts());
}

bool counts_as_style(const ChartCommand& command) {
  return std::visit(
      [](const auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ChartCommand::Each>) {
          return std::any_of(c.commands.begin(), c.commands.end(),
                             [](const ChartCommand& inner) { return counts_as_style(inner); });
        } else {
          return std::is_same_v<C, ChartCommand::Color> || std::is_same_v<C, ChartCommand::Gap> ||
                 std::is_same_v<C, ChartCommand::Scale> ||
                 std::is_same_v<C, ChartCommand::MoveLabel> ||
                 std::is_same_v<C, ChartCommand::SecondScale> ||
                 std::is_same_v<C, ChartCommand::Break> ||
                 std::is_same_v<C, ChartCommand::TickSpacing> ||
                 std::is_same_v<C, ChartCommand::Format> ||
                 std::is_same_v<C, ChartCommand::ClearFormat> ||
                 std::is_same_v<C, ChartCommand::Unset> ||
                 std::is_same_v<C, ChartCommand::Colors> ||
                 std::is_same_v<C, ChartCommand::Layout> || std::is_same_v<C, ChartCommand::Pie> ||
                 std::is_same_v<C, ChartCommand::Hole>;
        }
      },
      command.command);
}

bool counts_as_annotation(const ChartCommand& command) {
  if (const auto* each = command_as<ChartCommand::Each>(command))
    return std::all_of(each->commands.begin(), each->commands.end(), is_annotation_command);
  return is_annotation_command(command);
}

NumberPair compress_break_range(const std::optional<Break>& cut, double low, double high) {
  if (!cut) return {low, high};
  const double c = cut->from;
  const double d = cut->to;
  const double s = cut->share;
  const double span = d - c;
  const double rest = (high - low) - span;
  if (!(span > 0) || !(rest > 0) || !(s >= 0 && s < 1)) return {low, high};
  const double kept = rest * s / (1 - s);
  if (!(span > kept)) return {low, high};
  auto map = [&](double x) {
    if (x <= c) return x;
    if (x >= d) return x - span + kept;
    return (x - c) * kept / span + c;
  };
  return {map(low), map(high)};
}

HostResult<AppliedChart> apply_chart_command(ChartHost& host, std::uint32_t shape,
                                             ChartCommand command, ChartDecision* decision) {
  ChartDecision done = ChartDecision::nothing;
  auto finish = [&](HostResult<AppliedChart> result) {
    if (decision) *decision = done;
    return result;
  };
  const auto id = static_cast<ChartId>(shape);
  log_chart_command(host, id, command);

  // 1. The chart group keeps its invisible frame part.
  if (stored_model(host, shape)) {
    if (auto framed = host.ensure_chart_frame(id); !framed)
      return finish(std::unexpected(std::move(framed.error())));
  }

  // 2. A scale on a chart without a value-axis break goes to the chart's scale group.
  if (const auto* scale = command_as<ChartCommand::Scale>(command)) {
    std::optional<Tag> model = stored_model(host, shape);
    if (!model || !model->style.axes.cut) {
      HostResult<AppliedChart> grouped = apply_group_scale(host, shape, scale->range);
      if (grouped) done = ChartDecision::rebuild;
      return finish(std::move(grouped));
    }
  }

  // 3. and 4. An annotation command that leaves the plot as it is only redraws the parts.
  if (std::optional<Tag> model = stored_model(host, shape);
      model && counts_as_annotation(command) &&
      annotation_keeps_plot(host, shape, *model, command)) {
    HostResult<AppliedChart> redrawn = annotation_path(host, shape, std::move(command));
    if (redrawn) done = ChartDecision::redraw;
    return finish(std::move(redrawn));
  }
  return finish(full_path(host, shape, std::move(command), done));
}

}  // namespace chart
