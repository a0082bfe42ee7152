// The label the chart overlay shows when the pointer rests over a chart: the part under the
// pointer and, for data, its value ("C2", "S1", "17"; "Value axis"; "Break", "10–40").
//
//   note_pointer_move(hover, at, now);              // on every pointer move over the overlay
//   HoverFrame f = chart_hover_label(hover, overlay, now);   // once a frame per chart window
//   if (f.rested) ...send the pointer-rested notice...;  if (f.label_changed) ...redraw...
//
// The label is made once the pointer has rested 350 ms and only while none is shown, so a frame
// without a new rest costs nothing here. Plain values: no toolkit, no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chart/overlay_edit.h"

namespace pane_ui {

struct HoverLabel {
  std::string context;  // the category, or the part of the text after its first " · "
  std::string name;
  std::string value;
  double x = 0;  // where it points, slide points
  double y = 0;
  corvella::core::Rgb swatch{15, 107, 102};
  bool operator==(const HoverLabel&) const = default;
};

// What the label reads of one chart window beside its overlay model.
struct ChartHoverState {
  bool shown = false;                // the window is shown
  bool busy = false;                 // the overlay is busy (not idle)
  bool notices_on = true;            // the overlay asks for the pointer-rested notice
  std::optional<double> rest_since;  // seconds of the pointer's last move; none: no rest timed
  chart::PixelPoint rest_point;      // overlay pixels
  bool rest_notified = false;        // the notice was sent for this rest
  std::optional<HoverLabel> hover_label;
};

struct HoverFrame {
  bool rested = false;         // send the pointer-rested notice now
  bool label_changed = false;  // a label was stored: redraw the overlay
};

// A pointer move: the rest starts again there and the label shown is dropped.
void note_pointer_move(ChartHoverState& hover, chart::PixelPoint at, double now);

// One frame of one chart window's hover label (seconds on the overlay's clock).
HoverFrame chart_hover_label(ChartHoverState& hover, const chart::OverlayModel& overlay,
                             double now);

// The overlay's tip for a stored label (the context as its title, the name beside the swatch,
// then the value), for the host to set on the overlay model before it redraws.
chart::HoverTip hover_tip_of(const HoverLabel& label);

// A point's value as its label shows it in a hover: the number in the chart's magnitude and
// decimals, with its share ("{} · {}%") in the 100% kinds. The series' name is the first.
std::pair<std::string, std::string> point_value_text(const chart::HandleModel& layout,
                                                     std::uint64_t series, std::uint64_t point,
                                                     double share);

// The bar under a slide point: its series and category, none when no bar holds it.
std::optional<chart::HitTarget> bar_under_point(const chart::HandleModel& layout, double x,
                                                double y);

// The categories an annotation spans, for its label: " (C2)" or " (C2–C5)"; empty for charts of
// one category and for waterfalls.
std::string category_range_suffix(const chart::ChartData& data, std::uint64_t first,
                                  std::uint64_t last);

}  // namespace pane_ui
