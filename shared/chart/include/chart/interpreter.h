// The chart command interpreter: every change a user makes to one of the program's charts is
// one `ChartCommand` carried out by `apply_chart_command`. It reads the chart back, prepares kind
// and data changes, applies the command to the data and the stored style, and decides between
// changing nothing on the slide, drawing the annotation shapes again, or rebuilding the chart's
// package and pasting it in place of the old chart (a new shape with a new id).
//
// Beside it: the chart look that the multi-chart tools and the overlay read (`ChartLook`), the
// two multi-chart tools "SameSize" and "AlignPlots", and the batch runner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/command.h"
#include "chart/data.h"
#include "chart/facts.h"
#include "chart/host.h"
#include "chart/loaded_chart.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

// What a successful command gives back: the chart record after the command and the id of the
// chart's shape (a new one when the chart was rebuilt).
struct AppliedChart {
  LoadedChart chart;
  std::uint32_t shape = 0;
};

// What the interpreter did on the slide.
enum class ChartDecision : std::uint8_t { nothing, redraw, rebuild };

// How a rebuild came about: a style command, any other command, an adopted chart.
enum class RebuildMode : std::uint8_t { style = 0, other = 1, adopted = 2 };

// The refusal of a value-axis break on a chart that has no value axis (a pie, a doughnut).
inline constexpr std::string_view no_value_axis_break_text =
    "a pie or doughnut chart has no value axis: it can't take a break";

// Carries out `command` on the chart shape `shape` of the current slide. `decision`, when given,
// is told what was done.
HostResult<AppliedChart> apply_chart_command(ChartHost& host, std::uint32_t shape,
                                             ChartCommand command,
                                             ChartDecision* decision = nullptr);

// The style commands: always rebuilt (an `Each` holding one at any depth counts).
bool counts_as_style(const ChartCommand& command);
// `Annotate`, `RemoveAnnotation`, `Replace`, or an `Each` of only these (one level deep).
bool counts_as_annotation(const ChartCommand& command);

// The value range mapped through a value-axis break; unchanged without one.
NumberPair compress_break_range(const std::optional<Break>& cut, double low, double high);

// ---- kind and data commands ----

// Rearranges the data and style for `Kind`, `CategoryOrder`, `Swap`, `Order`, `Hole` and
// `MoveToOther` before the model-side half runs; every other command passes unchanged.
void prepare_command(ChartData& data, Style& style, const ChartCommand& command);

// The scatter data rebuilt for the scatter or bubble kind.
ChartData convert_scatter_data(const ChartData& data, ChartKind kind);

// For each new display position, the old display position of the category shown there.
std::vector<std::uint64_t> order_permutation(const std::vector<std::uint64_t>& old_rows,
                                             const std::vector<std::uint64_t>& new_rows,
                                             std::size_t count);

// Whether the chart menu opened on `target` offers its "category_order" entry for the chart: on
// the chart, a category or the category axis of one of the program's charts whose categories
// are no dates (never for waterfalls, scatter and bubble charts).
bool category_order_offered(const ChartTarget& target, const LoadedChart& chart);

// The category display order `order` asks for, as sheet positions.
std::vector<std::uint64_t> category_sort_order(CategorySort order, const ChartData& data);

// One value range per (minimum, maximum, length) triple, all at one common value per point.
std::vector<NumberPair> nice_axis_steps(const std::vector<std::array<double, 3>>& charts);

// The chart record of a chart on the slide, as the toolbar loads it when it selects the chart.
HostResult<LoadedChart> load_toolbar_chart(ChartHost& host, std::uint32_t shape);

// ---- the chart look ----

struct ChartLook {
  std::optional<NumberPair> second_scale;
  std::optional<std::array<double, 2>> overlay_a;  // left to the overlay
  std::optional<std::array<double, 2>> overlay_b;
  bool has_scatter = false;
  std::array<double, 2> scatter_extent{};
  std::vector<double> overlay;   // left to the overlay
  std::array<double, 4> plot{};  // left, top, width, height, points on the slide
  NumberPair value_range{0, 1};
  std::uint64_t category_count = 0;
  bool horizontal = false;
  std::uint8_t flag = 0;
};

HostResult<ChartLook> load_chart_look(ChartHost& host, std::uint32_t shape);
HostResult<ChartLook> chart_look_from_layout(const ChartPlot& plot, std::uint64_t category_count,
                                             ChartKind kind, const ShapeBox& box);

// ---- several charts ----

// A chart shape and the command meant for it.
struct ChartShapeCommand {
  std::uint32_t shape = 0;
  ChartCommand command;
};

// "SameSize" (align false) or "AlignPlots" (align true) over the selected charts; the selected
// ids with every rebuilt chart's old id replaced by its new one.
HostResult<std::vector<std::uint32_t>> align_chart_plots(ChartHost& host,
                                                         const std::vector<std::uint32_t>& selected,
                                                         bool align);

// Applies each command in order; the new shape id of each chart, or the first failure.
HostResult<std::vector<std::uint32_t>> run_chart_commands(
    ChartHost& host, const std::vector<ChartShapeCommand>& commands);

}  // namespace chart
