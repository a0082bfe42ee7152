// The overlay's pointer input: presses on frame grips, chart grips and the chart's body, the
// moves that hover, preview a drag or move the chart, the releases that end them, and typing
// into the open edit.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "chart/overlay_input.h"
#include "chart/overlay_view.h"
#include "view_support.h"

namespace chart {
namespace {

using namespace overlay_view_detail;

// The frame grips stand this far outside the frame, and take the pointer this near them.
constexpr float frame_grip_reach = 12;
constexpr double frame_grip_zone = 8.45;

// Within the grip's square zone; pixel positions are floats, so their rounding is allowed for.
bool in_grip_zone(PixelPoint at, float x, float y) {
  constexpr double rounding = 1e-4;
  return std::abs(double(at.x) - x) <= frame_grip_zone + rounding &&
         std::abs(double(at.y) - y) <= frame_grip_zone + rounding;
}
// A pointer that moved no more than this from its press clicked; beyond, it drags.
constexpr double click_slop = 4;
// The frame cannot be dragged smaller than this, slide points.
constexpr double smallest_frame = 10;

// The callback is optional; without one the event is dropped.
void raise_input_event(const OverlayModel& overlay, OverlayEvent event) {
  if (overlay.events) overlay.events(event);
}

void redraw_overlay(const OverlayModel& overlay) {
  if (overlay.sync_ui) overlay.sync_ui();
}

// Seconds from the overlay's own clock when it has one, else from the steady clock, which changes
// of the system time do not move. Only differences between two readings mean anything.
double overlay_now(const OverlayModel& overlay) {
  if (overlay.clock) return overlay.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double pixel_distance(PixelPoint a, PixelPoint b) {
  return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
}

// Takes an overlay pixel back to slide points by removing the origin and the scale: with origin
// 100 and scale 2, pixel 140 is 20. A scale of 0 counts as 1 so that nothing divides by zero, and
// a negative scale keeps its sign.
std::pair<double, double> slide_point(const OverlayModel& overlay, PixelPoint at) {
  const double sx = overlay.view.scale_x != 0 ? overlay.view.scale_x : 1;
  const double sy = overlay.view.scale_y != 0 ? overlay.view.scale_y : 1;
  return {(at.x - overlay.view.origin_x) / sx, (at.y - overlay.view.origin_y) / sy};
}

// n overlay pixels in slide points, by the horizontal scale.
double pixels_in_points(const OverlayModel& overlay, double n, double least_scale) {
  // least_scale limits how far a tiny or zero scale can blow up the result: 4 pixels are 2 points
  // at scale 2, and at most 400 points with a least scale of 0.01.
  return n / std::max(std::abs(overlay.view.scale_x), least_scale);
}

// Left and top edges belong to a box, right and bottom do not, so two boxes that touch do not both
// hold the point on their shared edge.
bool in_pass_through(const OverlayModel& overlay, double x, double y) {
  return std::any_of(
      overlay.pass_through.begin(), overlay.pass_through.end(),
      [&](const TextBox& b) { return b.left <= x && x < b.right && b.top <= y && y < b.bottom; });
}

// The element under an overlay point as the hover and a press see it.
std::optional<HitTarget> element_under(const OverlayModel& overlay, PixelPoint at) {
  const auto [x, y] = slide_point(overlay, at);
  if (in_pass_through(overlay, x, y) || !overlay.geometry) return std::nullopt;
  // The tolerance is given in pixels and converted, so it stays the same size on screen at any
  // zoom above the least scale.
  return hit_test(*overlay.geometry, x, y, pixels_in_points(overlay, 4, 0.01));
}

// Also true while an edit is open or a preview slot is set, not just while a button is held.
// overlay_claims_point then takes the pointer wherever it is.
bool drag_in_progress(const OverlayModel& overlay) {
  return overlay.frame_drag || overlay.pressed || overlay.preview_slot || overlay.edit ||
         overlay.press != ChartPress::none;
}

// Where the held grip stands, or none when the layout has no such grip.
std::optional<std::pair<double, double>> grip_anchor(const HandleModel& layout, const GripId& id) {
  for (const Grip& g : layout.grips)
    if (grip_id_of(g) == id) return std::pair{g.x, g.y};
  return std::nullopt;
}

// The way from the pressed point to the label's centre: a label 40 wide at left 100, pressed at x
// = 110, gives 10 across. Without a matching label the offset is zero.
std::pair<double, double> label_grab_offset(const HandleModel& layout, const GripId& id, double x,
                                            double y) {
  for (const LabelHandle& l : layout.labels)
    if (l.series == id.first && l.point == id.second)
      return {l.left + l.width / 2 - x, l.top + l.height / 2 - y};
  return {0, 0};
}

// Kinds whose drags go out as Mirror events when mirrored_drags is set. The other kinds go through
// settle_release even then.
bool mirrored_kind(std::uint8_t kind) {
  return kind == grip::gap || kind == grip::scale || kind == grip::frame || kind == grip::plot_side;
}

// Kinds that have a preview from the press on, before the pointer has moved; follow_pressed must
// not clear it while the pointer is still near.
bool previewed_kind(std::uint8_t kind) {
  return kind == grip::frame || kind == grip::plot_side;
}

// The frame dragged to the pointer: each dragged edge follows its grip 12 px outside it.
TextBox dragged_frame(const OverlayModel& overlay, const FrameDrag& drag, PixelPoint at) {
  auto [x, y] = slide_point(overlay, at);
  // The grips' distance is in pixels, so it is converted for each axis by its own scale: 12 pixels
  // are 6 points at scale 2.
  const double reach_x = frame_grip_reach / std::max(std::abs(overlay.view.scale_x), 1e-6);
  const double reach_y = frame_grip_reach / std::max(std::abs(overlay.view.scale_y), 1e-6);
  // Starts from the chart's current frame, not from the last dragged box, so edges that are not
  // dragged keep their place.
  const TextBox old = overlay.chart_frame.value_or(drag.box);
  TextBox box = old;
  // The grip stands outside the edge, so the reach is added back: at scale 2 a pointer at x = 94
  // puts the left edge at 100. The edge stops 10 points short of the opposite one, so the frame
  // cannot turn inside out.
  if (drag.edges[0]) box.left = std::min(x + reach_x, old.right - smallest_frame);
  if (drag.edges[1]) box.top = std::min(y + reach_y, old.bottom - smallest_frame);
  if (drag.edges[2]) box.right = std::max(x - reach_x, box.left + smallest_frame);
  if (drag.edges[3]) box.bottom = std::max(y - reach_y, box.top + smallest_frame);
  return box;
}

// Brings the hovered grip and element up to date and redraws only when one of them changed or a
// tip went away.
void renew_hover(OverlayModel& overlay, PixelPoint at) {
  const std::optional<GripId> grip = [&]() -> std::optional<GripId> {
    const GripId g = handle_at_point(overlay, at);
    if (g.kind == grip::nothing) return std::nullopt;
    return g;
  }();
  const std::optional<HitTarget> element =
      overlay.mirrored_drags ? std::nullopt : element_under(overlay, at);
  bool tip_dropped = false;
  // Moving more than 3 pixels from where the hover began restarts its time and drops the tip.
  // Smaller jitter leaves the start alone, so the hover time keeps running.
  if (!overlay.hover_start || pixel_distance(overlay.hover_start->point, at) > 3) {
    overlay.hover_start = HoverStart{overlay_now(overlay), at};
    overlay.released = false;
    tip_dropped = overlay.tip.has_value();
    overlay.tip.reset();
  }
  if (grip == overlay.hover_handle && element == overlay.hover && !tip_dropped) return;
  overlay.hover_handle = grip;
  overlay.hover = element;
  redraw_overlay(overlay);
}

// The pressed grip's preview for the pointer at `at`.
void follow_pressed(OverlayModel& overlay, PixelPoint at) {
  // The caller must have checked that a grip is pressed.
  PressedTarget& pressed = *overlay.pressed;
  const bool near = pixel_distance(overlay.press_point, at) <= click_slop;
  if (near && overlay.layout) {
    // Back within the click distance the preview is cleared, so the drag visibly returns to a
    // click, as overlay_pointer_up will judge it at that point.
    if (!previewed_kind(pressed.grip.kind)) pressed.preview.reset();
  } else {
    const auto [x, y] = slide_point(overlay, at);
    pressed.preview = drag_preview_at(pressed, overlay, x, y);
  }
  // The false marks a drag still under way; overlay_pointer_up sends the same event with true when
  // it ends.
  if (overlay.mirrored_drags && mirrored_kind(pressed.grip.kind))
    raise_input_event(overlay, {OverlayEvent::Mirror{pressed.preview, pressed.grip, false}});
}

// What a released grip press does, when it was not mirrored.
void settle_release(OverlayModel& overlay, const GripId& grip,
                    std::optional<DragOutcome> final_preview) {
  // The command is copied out first because apply moves final_preview away and still needs the
  // command after that.
  const std::optional<ChartCommand> command =
      final_preview ? final_preview->command : std::optional<ChartCommand>{};
  const auto apply = [&] {
    // The last preview stays on show after the release, and handle_at_point finds the grips of a
    // new plot box through it. The next grip press clears it.
    overlay.drag_shown = std::move(final_preview);
    raise_input_event(overlay, {OverlayEvent::Action{MenuAction{MenuAction::Edit{*command}}}});
  };
  // With selection off, a release can still carry out an edit but selects nothing.
  if (!overlay.selection_enabled) {
    if (command) apply();
    return;
  }
  // A label released without a drag was clicked, so it is selected; a dragged one goes on to its
  // command.
  if (grip.kind == grip::label && !final_preview) {
    overlay_select_element(overlay, HitTarget{HitTarget::Label{grip.first, grip.second}},
                           overlay.extend_selection);
    return;
  }
  if (command) {
    apply();
    return;
  }
  // Relies on the order of the grip kinds: those up to annotation_line are taken as annotation
  // grips, with the annotation's index in first. A kind added below that limit would select
  // annotations too.
  if (grip.kind <= grip::annotation_line)
    overlay_select_element(overlay, HitTarget{HitTarget::Annotation{grip.first}},
                           overlay.extend_selection);
}

// The character an edit takes: numbers take digits and their signs, texts anything but the C1
// controls.
bool edit_accepts(const OverlayEdit& edit, char32_t c) {
  const bool numeric =
      c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9');
  if (numeric) return true;
  // Kinds below wording hold numbers and stop here, so the order of the edit kinds matters.
  if (edit.kind < edit_kind::wording) return false;
  // Surrogates and values past U+10FFFF are refused because append_utf8 would write them as
  // invalid UTF-8.
  return !(c >= 0x7F && c <= 0x9F) && c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes: "é" is two bytes and counts
// once.
std::size_t scalar_count(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char b) {
    return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  }));
}

// Does not check c; edit_accepts has to run first. U+20AC takes the three-byte branch and becomes
// E2 82 AC.
void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Removes bytes from the end up to and including the first that is not a continuation byte, so no
// half character is left behind. Empty text stays empty.
void drop_last_scalar(std::string& text) {
  while (!text.empty()) {
    const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
    text.pop_back();
    if (!continuation) return;
  }
}

}  // namespace

// Gives the edges that the grip at this point drags, in the order left, top, right, bottom, with 1
// for a dragged edge. dragged_frame reads them in the same order. Without a frame there is no
// grip.
std::optional<std::array<std::uint8_t, 4>> frame_handle_at(const OverlayModel& overlay,
                                                           PixelPoint at) {
  if (!overlay.chart_frame) return std::nullopt;
  const TextBox& f = *overlay.chart_frame;
  const PixelPoint a = overlay.view.map(f.left, f.top);
  const PixelPoint b = overlay.view.map(f.right, f.bottom);
  // The smaller and larger coordinates are picked after mapping, so the grips stay outside the
  // frame even when the view flips an axis.
  const float left = std::min(a.x, b.x) - frame_grip_reach;
  const float right = std::max(a.x, b.x) + frame_grip_reach;
  const float top = std::min(a.y, b.y) - frame_grip_reach;
  const float bottom = std::max(a.y, b.y) + frame_grip_reach;
  const float middle_x = (left + right) / 2;
  const float middle_y = (top + bottom) / 2;
  struct Place {
    float x;
    float y;
    std::array<std::uint8_t, 4> edges;
  };
  // Corners come first, so they win where zones overlap: on a frame 4 pixels wide the corner and
  // middle grips stand 14 pixels apart, less than two zones of 8.45.
  const Place places[] = {
      {left, top, {1, 1, 0, 0}},        {right, top, {0, 1, 1, 0}},
      {right, bottom, {0, 0, 1, 1}},    {left, bottom, {1, 0, 0, 1}},
      {middle_x, top, {0, 1, 0, 0}},    {right, middle_y, {0, 0, 1, 0}},
      {middle_x, bottom, {0, 0, 0, 1}}, {left, middle_y, {1, 0, 0, 0}},
  };
  for (const Place& p : places)
    if (in_grip_zone(at, p.x, p.y)) return p.edges;
  return std::nullopt;
}

// After a drag that left a new plot box on show, the grips are sought where that preview draws
// them, in pixels. Otherwise the layout is asked in slide points. Callers test the result's kind
// against grip::nothing.
GripId handle_at_point(const OverlayModel& overlay, PixelPoint at) {
  if (overlay.drag_shown && overlay.drag_shown->new_plot_box && !overlay.pressed) {
    for (const auto& [id, place] : previewed_grip_places(overlay))
      if (in_grip_zone(at, place.x, place.y)) return id;
    return {};
  }
  if (!overlay.layout) return {};
  const auto [x, y] = slide_point(overlay, at);
  return hit_grip(*overlay.layout, x, y);
}

// Tells whether a press here belongs to the overlay. The order decides who wins: a drag under way,
// frame grips and previewed grips come before the pass-through boxes, which come before the rest
// of the chart.
bool overlay_claims_point(const OverlayModel& overlay, PixelPoint at, bool extend) {
  if (drag_in_progress(overlay) || frame_handle_at(overlay, at)) return true;
  const std::vector<std::pair<GripId, PixelPoint>> previewed = previewed_grip_places(overlay);
  if (!previewed.empty() && handle_at_point(overlay, at).kind != grip::nothing) return true;
  const auto [x, y] = slide_point(overlay, at);
  // An extending press with nothing selected has nothing to extend, so it is left to others.
  if (in_pass_through(overlay, x, y) || (extend && overlay.selection.empty())) return false;
  if (overlay.layout && hit_grip(*overlay.layout, x, y).kind != grip::nothing) return true;
  if (!overlay.geometry || !overlay.selection_enabled) return false;
  const OverlayChart& chart = *overlay.geometry;
  // Annotation boxes are tested on their own because they may lie outside the chart's box.
  for (const AnnotationTextBox& a : chart.annotation_boxes)
    if (a.box.left <= x && x <= a.box.right && a.box.top <= y && y <= a.box.bottom) return true;
  TextBox box = chart.box;
  if (overlay.layout) {
    if (const std::optional<TextBox> automatic = automatic_plot_box(overlay)) {
      const TextBox plot = shown_plot_box(overlay, *automatic);
      // The claimed area covers both the chart's box and the plot as shown, and then grows by 7
      // pixels on each side.
      box = {std::min(box.left, plot.left), std::min(box.top, plot.top),
             std::max(box.right, plot.right), std::max(box.bottom, plot.bottom)};
      const double grow = pixels_in_points(overlay, 7, 0.000001);
      box = {box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
    }
  }
  const OverlayRect r = pixel_rect(overlay.view, box);
  return r.x <= at.x && at.x <= r.x + r.width && r.y <= at.y && at.y <= r.y + r.height;
}

// Handles presses on grips and returns false for any other point; overlay_press_on_chart takes
// presses on the chart's body.
bool overlay_pointer_down(OverlayModel& overlay, PixelPoint at, bool extend) {
  overlay_track_pointer(overlay, at);
  overlay.extend_selection = extend;
  // A press ends an open edit by committing it, even when it then hits no grip and the function
  // returns false.
  if (overlay.edit) commit_overlay_edit(overlay);
  if (overlay.chart_frame) {
    // Frame grips are tried before the layout's grips, so they win where both would match.
    if (const auto edges = frame_handle_at(overlay, at)) {
      overlay.frame_drag = FrameDrag{*edges, *overlay.chart_frame};
      overlay.press_point = at;
      raise_input_event(overlay, {OverlayEvent::Reposition{}});
      redraw_overlay(overlay);
      return true;
    }
  }
  if (!overlay.layout) return false;
  const auto [x, y] = slide_point(overlay, at);
  const GripId grip = hit_grip(*overlay.layout, x, y);
  if (grip.kind == grip::nothing) return false;
  PressedTarget pressed{grip, std::nullopt, {0, 0}};
  if (grip.kind == grip::label)
    pressed.grab_offset = label_grab_offset(*overlay.layout, grip, x, y);
  overlay.tip.reset();
  overlay.hover_start.reset();
  overlay.drag_shown.reset();
  if (previewed_kind(grip.kind)) {
    // The first preview is computed from the grip's own place, not the pointer's, so pressing a
    // grip off its centre does not shift anything before the pointer moves.
    const auto origin = grip_anchor(*overlay.layout, grip).value_or(std::pair{x, y});
    pressed.preview = grip_drag_outcome(*overlay.layout, grip, origin.first, origin.second);
  }
  overlay.pressed = std::move(pressed);
  overlay.press_point = at;
  // Raised after the pressed grip is stored, so a listener that looks at the overlay already finds
  // it.
  if (previewed_kind(grip.kind)) raise_input_event(overlay, {OverlayEvent::SnapLines{}});
  redraw_overlay(overlay);
  return true;
}

bool overlay_press_on_chart(OverlayModel& overlay, PixelPoint at, bool extend) {
  if (!overlay.selection_enabled || !overlay_claims_point(overlay, at, extend)) return false;
  // A press on no element still selects, with an empty target. With mirrored drags the selection
  // is left alone.
  if (!overlay.mirrored_drags)
    overlay_select_element(overlay, element_under(overlay, at).value_or(HitTarget{}), extend);
  overlay.tip.reset();
  overlay.hover_start.reset();
  // It begins as a mere press; overlay_track_pointer turns it into a drag once the pointer leaves
  // the click distance.
  overlay.press = ChartPress::pressed;
  overlay.press_point = at;
  return true;
}

// Sends one pointer move to whatever is under way: a frame drag first, then hovering when nothing
// is pressed, else the pressed grip or chart. The same point twice does nothing.
void overlay_track_pointer(OverlayModel& overlay, PixelPoint at) {
  if (overlay.last_point == at) return;
  overlay.last_point = at;
  if (overlay.frame_drag) {
    overlay.frame_drag->box = dragged_frame(overlay, *overlay.frame_drag, at);
    redraw_overlay(overlay);
    return;
  }
  const auto hovered_edges = frame_handle_at(overlay, at);
  if (hovered_edges != overlay.hover_frame_edges) {
    overlay.hover_frame_edges = hovered_edges;
    redraw_overlay(overlay);
  }
  if (overlay.press == ChartPress::none && !overlay.pressed) {
    renew_hover(overlay, at);
    return;
  }
  if (overlay.pressed) follow_pressed(overlay, at);
  // Happens once for each press: after the change to dragging the test fails, so Reposition is not
  // raised again, and coming back near the press does not undo the drag.
  if (overlay.press == ChartPress::pressed &&
      pixel_distance(overlay.press_point, at) > click_slop) {
    overlay.press = ChartPress::dragging;
    raise_input_event(overlay, {OverlayEvent::Reposition{}});
  }
  redraw_overlay(overlay);
}

// Ends one kind of press, tried in the order frame, chart body, grip, and clears its state.
void overlay_pointer_up(OverlayModel& overlay, PixelPoint at) {
  overlay.released = true;
  if (overlay.frame_drag) {
    const FrameDrag drag = *overlay.frame_drag;
    overlay.frame_drag.reset();
    // A release within the click distance leaves the frame as it was. Beyond it the new box is
    // taken over at once, and the event carries both the old and the new one.
    if (pixel_distance(overlay.press_point, at) > click_slop && overlay.chart_frame) {
      const TextBox old = *overlay.chart_frame;
      overlay.chart_frame = drag.box;
      raise_input_event(overlay, {OverlayEvent::Resize{old, drag.box}});
    }
    redraw_overlay(overlay);
    return;
  }
  if (overlay.press != ChartPress::none) {
    if (overlay.press == ChartPress::dragging) {
      // The whole way from press to release, in slide points: 40 pixels to the right at scale 2 is
      // a move of 20.
      const auto [x0, y0] = slide_point(overlay, overlay.press_point);
      const auto [x1, y1] = slide_point(overlay, at);
      raise_input_event(overlay, {OverlayEvent::Move{x1 - x0, y1 - y0}});
    }
    overlay.press = ChartPress::none;
    redraw_overlay(overlay);
    return;
  }
  if (!overlay.pressed) return;
  // The pressed grip is taken out and cleared before any event is raised, so handlers do not find
  // a grip still held.
  const PressedTarget pressed = std::move(*overlay.pressed);
  overlay.pressed.reset();
  const bool dragged = pixel_distance(overlay.press_point, at) > click_slop && overlay.layout;
  // Worked out anew at the release point; it stays empty for a click, which settle_release may
  // turn into a selection.
  std::optional<DragOutcome> final_preview;
  if (dragged) {
    const auto [x, y] = slide_point(overlay, at);
    final_preview = drag_preview_at(pressed, overlay, x, y);
  }
  if (overlay.mirrored_drags && mirrored_kind(pressed.grip.kind)) {
    raise_input_event(overlay, {OverlayEvent::Mirror{final_preview, pressed.grip, true}});
  } else {
    settle_release(overlay, pressed.grip, std::move(final_preview));
  }
  // Hovering is not followed while a grip is held, so it is brought up to date for the release
  // point.
  const GripId hovered = handle_at_point(overlay, at);
  overlay.hover_handle =
      hovered.kind == grip::nothing ? std::nullopt : std::optional<GripId>{hovered};
  redraw_overlay(overlay);
}

// Handles one key for the open edit and ignores it when none is open. Return commits, Escape
// discards the text and raises Focus with false.
void overlay_type_char(OverlayModel& overlay, char32_t code) {
  if (!overlay.edit) return;
  OverlayEdit& edit = *overlay.edit;
  if (code == key_return) {
    commit_overlay_edit(overlay);
    return;
  }
  if (code == key_escape) {
    overlay.edit.reset();
    raise_input_event(overlay, {OverlayEvent::Focus{false}});
    redraw_overlay(overlay);
    return;
  }
  if (code == key_backspace) {
    // While the whole text counts as selected, Backspace empties it, and an accepted character
    // replaces it.
    if (edit.all_selected) {
      edit.text.clear();
      edit.all_selected = false;
    } else {
      drop_last_scalar(edit.text);
    }
  } else {
    // A refused character returns before the selected text is cleared, so a wrong key loses
    // nothing.
    if (!edit_accepts(edit, code)) return;
    if (edit.all_selected) {
      edit.text.clear();
      edit.all_selected = false;
    }
    // The limit is in characters, 18 for number kinds and 80 for the others. Typing past it adds
    // nothing.
    const std::size_t longest = edit.kind < edit_kind::wording ? 18 : 80;
    if (scalar_count(edit.text) < longest) append_utf8(edit.text, code);
  }
  edit.invalid = false;
  redraw_overlay(overlay);
}

}  // namespace chart
