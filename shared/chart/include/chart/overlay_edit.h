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

#include "chart/copied_cells.h"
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
  // A number edit's format (the user's): its text is written in it and read back as the data
  // sheet reads a value (parse_typed_number).
  NumberSeparators separators;
  bool operator==(const OverlayEdit&) const = default;
};

// What the overlay tells its host, in the host's kind order. The host queues them and carries
// them out after the input that raised them, outside the overlay's own state.
struct OverlayEvent {
  struct Action {  // a drag's or an edit's outcome
    MenuAction action;
    bool operator==(const Action&) const = default;
  };
  struct Focus {  // take (true) or give back the keyboard focus
    bool focused = false;
    bool operator==(const Focus&) const = default;
  };
  struct Move {  // the chart was dragged by its body this far, slide points
    double dx = 0;
    double dy = 0;
    bool operator==(const Move&) const = default;
  };
  struct Reposition {  // a drag started: re-read the overlay window's rectangle
    bool operator==(const Reposition&) const = default;
  };
  struct Selection {
    std::vector<HitTarget> targets;
    bool operator==(const Selection&) const = default;
  };
  struct ModelAction {  // a key's command, handled like `Action`
    MenuAction action;
    bool operator==(const ModelAction&) const = default;
  };
  struct FlaggedAction {  // a nudge: `flag` continues the previous undo entry
    MenuAction action;
    bool flag = false;
    bool operator==(const FlaggedAction&) const = default;
  };
  struct ReadBack {
    bool operator==(const ReadBack&) const = default;
  };
  struct SnapLines {  // a grip with a preview was pressed: rebuild the snap lines
    bool operator==(const SnapLines&) const = default;
  };
  struct Mirror {  // a drag to repeat on the charts shown together with this one
    std::optional<DragOutcome> preview;
    GripId grip;
    bool final = false;
  };
  struct Resize {  // the chart frame was dragged to a new box
    TextBox old_box;
    TextBox new_box;
    bool operator==(const Resize&) const = default;
  };
  std::variant<Action, Focus, Move, Reposition, Selection, ModelAction, FlaggedAction, ReadBack,
               SnapLines, Mirror, Resize>
      event;
};

// Where the pointer came to rest: the hover tip is timed from here.
struct HoverStart {
  double time = 0;  // seconds on the overlay's clock
  PixelPoint point;
};

// The last nudge of a line annotation by the arrow keys, so that quick repeats continue from
// the value asked for (the chart may not show it yet) and in one undo entry.
struct NudgeState {
  std::uint64_t annotation = 0;
  double value = 0;
  double time = 0;                  // seconds on the overlay's clock
  std::uint64_t chart_version = 0;  // the overlay's chart version then
  bool scale_check = false;
  std::array<double, 4> scale{};  // the value axes' ranges then
  bool waiting = true;            // the chart does not show the value yet
  bool operator==(const NudgeState&) const = default;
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

  // What the pointer and key input keep besides (chart/overlay_input.h).
  bool extend_selection = false;  // Shift or Ctrl was held at the press
  bool mirrored_drags = false;    // drags are repeated on the charts shown with this one
  std::optional<HoverStart> hover_start;
  bool released = false;              // set by a release, cleared by a new hover start
  std::vector<TextBox> pass_through;  // shapes in front of the chart: presses go to them
  std::optional<NudgeState> nudge;
  std::uint64_t chart_version = 0;  // the host changes it whenever the chart is rebuilt
  bool scale_check = false;         // the value axis's scale is checked against the nudge's
  bool targets_on = true;           // the chart's elements can be targeted
  bool slot_mode = false;           // shown as a slot of several charts: no element picking
  std::function<double()> clock;    // seconds; none: the steady clock
};

// Closes the open edit with its command (raised after `Focus` false and a refresh), closes it
// without one when nothing changes or nothing was typed, or keeps it open marked invalid.
void commit_overlay_edit(OverlayModel& overlay);

}  // namespace chart
