// Committing a text typed on the chart overlay: a line annotation's value, a value axis's
// maximum or a chart text's wording becomes one `ChartCommand`, no change, or an edit kept open
// and marked invalid.
//
// `OverlayModel` holds the overlay's interaction state: the open edit, the handle layout of the
// loaded chart, the stored and shown wordings, the event sink and the refresh of the overlay's
// picture, and what the picture reads besides (chart/overlay_state.h): the view transform, the
// chart's frame and geometry, hover, selection, presses and drags.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chart/handles.h"
#include "chart/menu.h"
#include "chart/overlay_state.h"

namespace chart {

// What the open edit is for.
namespace edit_kind {
inline constexpr std::uint8_t line_value = 0;    // a level, value or average line's value
inline constexpr std::uint8_t axis_maximum = 1;  // a value axis's maximum
inline constexpr std::uint8_t wording = 2;       // 2 and above: a chart text's wording
}  // namespace edit_kind

struct OverlayEdit {
  std::string text;  // as typed
  std::uint8_t kind = edit_kind::line_value;
  std::uint8_t axis = 0;               // maximum: 0 the primary axis, 1 the second
  std::array<std::uint64_t, 2> key{};  // line value: the annotation's position; wording: the text
  bool all_selected = false;
  bool invalid = false;
  bool operator==(const OverlayEdit&) const = default;
};

// What the overlay tells its host.
struct OverlayEvent {
  struct Focus {
    bool focused = false;
    bool operator==(const Focus&) const = default;
  };
  struct Action {
    MenuAction action;
    bool operator==(const Action&) const = default;
  };
  std::variant<Focus, Action> event;
  bool operator==(const OverlayEvent&) const = default;
};

// A chart text's stored wording, by where it stands.
struct StoredWording {
  TextAt target;
  std::string text;
};

// A chart text the overlay shows, keyed as its edit is.
struct ShownText {
  std::string text;
  std::array<std::uint64_t, 2> key{};
  TextBox box;
};

struct OverlayModel {
  std::optional<OverlayEdit> edit;
  std::optional<HandleModel> layout;  // none when no chart is loaded
  std::vector<StoredWording> wordings;
  std::vector<ShownText> shown;
  std::function<void(const OverlayEvent&)> events;  // the overlay's event sink
  std::function<void()> sync_ui;                    // refreshes the overlay's picture

  // What the picture reads. Slide points map to overlay pixels through `view`.
  OverlayMapping view;
  std::optional<TextBox> chart_frame;    // the chart's resizable outline, slide points
  std::optional<OverlayChart> geometry;  // none before the chart is drawn
  std::uint8_t near_axis = 0;            // the value axis on the near side (left, or bottom)
  std::optional<HitTarget> hover;
  std::optional<GripId> hover_handle;
  std::optional<std::array<std::uint8_t, 4>> hover_frame_edges;  // left, top, right, bottom
  std::vector<HitTarget> selection;
  ChartPress press = ChartPress::none;
  PixelPoint press_point;  // overlay pixels
  std::optional<PixelPoint> last_point;
  std::optional<FrameDrag> frame_drag;
  std::optional<PressedTarget> pressed;
  std::optional<DragOutcome> preview_slot;  // set by the host's other input paths
  std::optional<DragOutcome> drag_shown;    // kept after an applied drag
  std::optional<HoverTip> tip;
  bool selection_enabled = true;
};

// Closes the open edit with its command (raised after `Focus` false and a refresh), closes it
// without one when nothing changes or nothing was typed, or keeps it open marked invalid.
void commit_overlay_edit(OverlayModel& overlay);

}  // namespace chart
