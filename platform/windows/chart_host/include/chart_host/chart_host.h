// The bridge's `ChartHost`: the chart engine's operations carried out on the open presentation
// through the late-bound call layer, plus the native chart readings and the chart-data window
// they are built on.
//
// A chart on a slide is a group: the shape holding the native chart (its `Id` is the chart's id),
// an invisible frame rectangle named "Corvella frame" whose `CORVELLA.PART` tag is
// `{"p":"frame"}`, and the annotation and label shapes drawn for it. Everything here runs on the
// presentation program's UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <chart/host.h>

#include "bridge/dispatch.h"
#include "bridge/object_model.h"

namespace corvella::windows {

inline constexpr std::string_view frame_name = "Corvella frame";
inline constexpr std::string_view frame_marker = R"({"p":"frame"})";
// The answer of the operations whose work belongs to later parts of the add-in.
inline constexpr std::string_view not_available_text = "not available yet: {}";

class BridgeChartHost final : public chart::ChartHost {
 public:
  // `slide` null: operations on the chart's slide use the slide shown in the active window.
  explicit BridgeChartHost(ComPtr<IDispatch> application, ComPtr<IDispatch> slide = {});

  chart::HostResult<chart::SlideSetup> slide_setup() override;
  chart::HostResult<chart::ShapeBox> host_shape_by_id(chart::ChartId id) override;
  chart::HostResult<core::ThemePalette> host_theme_colors() override;
  chart::HostResult<chart::PastedChart> paste_chart(const chart::Bytes& package,
                                                    const chart::ShapeBox& box,
                                                    std::optional<chart::ChartId> replaces,
                                                    std::string_view tag_json) override;
  chart::HostResult<chart::Bytes> host_copied_chart(chart::ChartId id) override;
  void host_log(std::string_view text) override;
  chart::HostResult<chart::ChartData> read_chart_data(chart::ChartId id) override;
  chart::HostResult<std::optional<std::string>> read_chart_tag(chart::ChartId id) override;
  chart::HostResult<void> write_chart_tag(chart::ChartId id, std::string_view json) override;
  chart::HostResult<chart::NativeAxisSettings> native_label_positions(
      chart::ChartId id, chart::ChartKind kind) override;
  chart::HostResult<std::vector<float>> master_text_styles() override;
  std::shared_ptr<const chart::ThemeFonts> theme_fonts() override;
  chart::HostResult<chart::PlotGeometry> native_plot_area(chart::ChartId id) override;
  chart::HostResult<chart::NativeLabels> native_point_positions(chart::ChartId id) override;
  chart::HostResult<std::vector<std::uint8_t>> native_chart_value(
      chart::ChartId id, const std::vector<chart::SeriesPoint>& points) override;
  chart::HostResult<std::vector<chart::ChartId>> slide_shape_list() override;
  chart::HostResult<std::vector<chart::ShapeFrame>> slide_shape_frames() override;
  bool chart_locked(chart::ChartId id) override;
  chart::HostResult<std::vector<chart::GroupItem>> group_item_texts(chart::ChartId id) override;
  chart::HostResult<void> update_part_shapes(chart::ChartId id,
                                             const std::vector<chart::PartEdit>& edits) override;
  chart::HostResult<bool> ensure_chart_frame(chart::ChartId id) override;
  chart::HostResult<std::vector<chart::ChartId>> edit_chart_group(
      const std::vector<chart::ChartId>& ids, const chart::ShapeCommand& command) override;
  chart::HostResult<void> group_item_frames(chart::ChartId id, const chart::ShapeBox& box) override;
  chart::HostResult<chart::ShapeBox> group_items_of(chart::ChartId id) override;
  chart::HostResult<std::vector<chart::SlideGuide>> theme_of_slide() override;
  chart::HostResult<chart::NativeChart> native_chart_object(chart::ChartId id) override;

 private:
  // The context's slide, else the one shown in the active window.
  std::expected<ComPtr<IDispatch>, std::string> slide();

  ComPtr<IDispatch> application_;
  ComPtr<IDispatch> slide_;
};

// ---- native chart readings ----

// 1 when the point (0-based series and point numbers) has a data label the user dragged
// (`Position` 7), else 0.
DispatchResult<std::uint8_t> read_point_labels(IDispatch* chart, std::uint64_t series,
                                               std::uint64_t point);

using NodePoint = std::pair<double, double>;

// The node points of a freeform shape, slide points.
DispatchResult<std::vector<NodePoint>> freeform_nodes(IDispatch* shape);

// What a drawn part shape should show: a freeform's node points, or a text placed at its anchor.
struct DrawnPart {
  std::optional<std::vector<NodePoint>> nodes;  // set: a freeform part
  std::string text;
  LabelAnchor anchor;
};

// Moves the nodes (or rewrites the text and places the box) that differ by more than 0.01 from
// the wanted ones; nothing else is written.
DispatchResult<void> set_freeform_nodes(IDispatch* shape, const DrawnPart& part);

// The native chart of a chart shape read whole (`chart` is the shape's `Chart`).
DispatchResult<chart::NativeChart> read_native_chart(IDispatch* shape, std::int32_t shape_id,
                                                     IDispatch* chart);

// ---- the chart-data window ----

// How `open_chart_data` waits between two looks for the workbook: the milliseconds now, and a
// pause of about the given milliseconds that keeps the thread's messages and timers flowing.
struct WorkbookWait {
  std::function<std::uint64_t()> now;
  std::function<void(std::uint32_t)> pause;
};
// The thread's own wait: the desktop's clock, and pauses that dispatch posted messages and timers.
WorkbookWait message_loop_wait();
// Dispatches every message waiting in the calling thread's queue (timers due included); answers
// how many.
int dispatch_waiting_messages();

inline constexpr std::string_view workbook_timeout_text = "Excel didn't open the chart's data: ";

// Opens the chart's data in its workbook window and brings that window forward; waits up to 10 s
// for the workbook, keeping the thread's messages flowing meanwhile.
std::expected<void, std::string> open_chart_data(IDispatch* application, IDispatch* slide,
                                                 std::int32_t chart_id,
                                                 const WorkbookWait& wait = message_loop_wait());

}  // namespace corvella::windows
