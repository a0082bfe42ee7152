// The chart overlay's input on its `OverlayModel`: pointer presses, moves and releases, typed
// characters, the keys on the selection, and the hit tests that decide what lies under a point.
//
//   if (!overlay_pointer_down(model, at, shift)) overlay_press_on_chart(model, at, shift);
//   overlay_track_pointer(model, at);   // every move: hover, drag previews, a chart move
//   overlay_pointer_up(model, at);      // a click selects, a drag raises its `Action`
//
// Nothing here touches the presentation: what must happen outside the overlay is raised as an
// `OverlayEvent` through the model's sink, and every visible change ends in its `sync_ui`.
// Overlay points are overlay pixels; the model's view transform maps slide points onto them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/overlay_edit.h"

namespace chart {

// ---- pointer (overlay pixels) ----

// A left press: on a frame grip or a chart grip the overlay takes it (true); false leaves it to
// `overlay_press_on_chart`.
bool overlay_pointer_down(OverlayModel& overlay, PixelPoint at, bool extend);
// A press on the chart's body: selects the element there and arms a chart move. False when the
// press does not belong to the overlay.
bool overlay_press_on_chart(OverlayModel& overlay, PixelPoint at, bool extend);
void overlay_track_pointer(OverlayModel& overlay, PixelPoint at);
void overlay_pointer_up(OverlayModel& overlay, PixelPoint at);
// Whether a press at the point belongs to the overlay (the host's mouse hook asks before it
// routes a press to the overlay window).
bool overlay_claims_point(const OverlayModel& overlay, PixelPoint at, bool extend);
// The frame grip under the point: the edges it moves (left, top, right, bottom).
std::optional<std::array<std::uint8_t, 4>> frame_handle_at(const OverlayModel& overlay,
                                                           PixelPoint at);
// The chart grip under the point: the previewed plot grips while a plot drag is shown, else
// `hit_grip` at the point in slide points. Kind `grip::nothing` when none.
GripId handle_at_point(const OverlayModel& overlay, PixelPoint at);

// ---- typing into the open edit ----

inline constexpr char32_t key_backspace = 0x110000;
inline constexpr char32_t key_return = 0x110001;
inline constexpr char32_t key_escape = 0x110002;
// A typed character, or one of the three keys above; ignored without an open edit.
void overlay_type_char(OverlayModel& overlay, char32_t code);

// ---- selection ----

// Equal targets: same variant and payload.
bool hit_list_contains(const HitTarget& target, const std::vector<HitTarget>& list);
// Stores the list without `Chart` entries, raises `Selection` with it, and redraws when it
// differs from the list before.
void set_overlay_selection(OverlayModel& overlay, std::vector<HitTarget> targets);
// A click on an element: plain, or extending (Shift or Ctrl) the selection.
void overlay_select_element(OverlayModel& overlay, const HitTarget& target, bool extend);
// Selects the element under an overlay point, as a plain click would.
void overlay_select_at(OverlayModel& overlay, PixelPoint at);
// The chart frame the toolbar computed for the overlay; stored (and the picture redrawn) when it
// changed and nothing is being dragged.
void overlay_set_frame_rect(OverlayModel& overlay, const std::optional<TextBox>& frame);

// ---- hit testing (slide points) ----

// Whether one of the boxes contains the point, edges included.
bool point_in_rects(const std::vector<TextBox>& boxes, double x, double y);
// The chart element under a slide point; the tolerance (slide points) widens only lines and the
// break and gap areas. None outside every element.
std::optional<HitTarget> hit_test(const OverlayChart& chart, double x, double y, double tolerance);

// Every target of the template's kind on the chart, in the chart's order.
std::vector<HitTarget> targets_of_kind(const OverlayChart& chart, const HitTarget& like);
// Ctrl+A: the selection widened one step (a series' labels, all labels, everything).
std::vector<HitTarget> select_all_targets(const OverlayChart& chart,
                                          const std::vector<HitTarget>& selection);
std::vector<HitTarget> select_everything(const OverlayChart& chart);

// ---- keys ----

// The overlay's key codes, as the toolbar's key hook maps them.
namespace overlay_key {
inline constexpr std::uint32_t down = 0;
inline constexpr std::uint32_t up = 1;
inline constexpr std::uint32_t tab = 2;
inline constexpr std::uint32_t shift_tab = 3;
inline constexpr std::uint32_t select_all = 4;
inline constexpr std::uint32_t escape = 5;
inline constexpr std::uint32_t remove = 6;
}  // namespace overlay_key

// A key on the selection; false when it does not apply, so that the key goes on to the program.
bool overlay_key_command(OverlayModel& overlay, std::uint32_t code);
// Ctrl+Shift+> (grow) and Ctrl+Shift+< (shrink): the selected elements' text one size step
// along the size ladder; true when a command was raised.
bool overlay_step_text_size(OverlayModel& overlay, bool grow);
// The step of an arrow-key nudge of a value line: one unit of the last decimal the chart's
// numbers show, in the data's units.
double nudge_step(const Style& style);

// The caption of a date axis's step choice: "Each month", "Every 2 weeks", "Each quarter".
std::string date_step_caption(std::uint8_t unit, std::uint64_t count);

}  // namespace chart
