// The second half of the overlay's picture: the grips and the chart's eight frame handles, the
// preview of a handle drag, the plot outline, the hovered text box, the markers on typed-over
// texts, the caption, the dragged axis end's value and the in-place editor.
#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "chart/overlay_view.h"
#include "view_support.h"

namespace chart {
namespace {

using namespace overlay_view_detail;

using HandleEdges = std::array<std::uint8_t, 4>;  // left, top, right, bottom

// The class number decides more than the look: grip_turned reads it, so renumbering here changes
// which grips turn. Both value-axis grips share class 3, and a kind without a case, such as a
// label's, gets 0.
std::int32_t grip_shape_class(std::uint8_t kind) {
  switch (kind) {
    case grip::annotation_line:
      return 1;
    case grip::gap:
      return 2;
    case grip::scale:
    case grip::second_scale:
      return 3;
    case grip::frame:
      return 4;
    case grip::plot_side:
      return 5;
    default:
      return 0;
  }
}

bool grip_turned(std::int32_t shape_class, const Grip& grip, bool horizontal) {
  // Classes 0 to 3 turn with the chart's direction. Class 5 turns by its own side instead, for the
  // left (0) and right (2) sides, and class 4 stays unturned.
  if (shape_class <= 3) return horizontal;
  if (shape_class == 5) return grip.end[0] == 0 || grip.end[0] == 2;
  return false;
}

// The place on a box that a frame grip's edge flags name: an edge, or the middle between two.
std::pair<double, double> frame_grip_place(const TextBox& box,
                                           const std::array<std::uint8_t, 4>& e) {
  // Left wins over right and top over bottom if both flags are set, and an axis with neither flag
  // gets the middle. The flags {0, 1, 1, 0} give the top right corner, and {0, 1, 0, 0} the middle
  // of the top edge.
  const double x = e[0] ? box.left : e[2] ? box.right : (box.left + box.right) / 2;
  const double y = e[1] ? box.top : e[3] ? box.bottom : (box.top + box.bottom) / 2;
  return {x, y};
}

// The middle of one side of a box: 0 left, 1 top, 2 right, 3 bottom.
std::pair<double, double> plot_side_middle(const TextBox& box, std::uint8_t side) {
  const double mx = (box.left + box.right) / 2;
  const double my = (box.top + box.bottom) / 2;
  switch (side) {
    case 0:
      return {box.left, my};
    case 1:
      return {mx, box.top};
    case 2:
      return {box.right, my};
    default:
      return {mx, box.bottom};
  }
}

// Where the grips of a plot-area drag kept after its release stand: on the previewed plot box.
std::optional<TextBox> previewed_plot_handles(const OverlayModel& overlay) {
  // A new press ends this state, so a grip being dragged is placed by pressed_place and not from
  // the kept drag.
  if (!overlay.drag_shown || !overlay.drag_shown->new_plot_box || overlay.pressed) return {};
  const std::optional<TextBox> automatic = automatic_plot_box(overlay);
  if (!automatic) return {};
  // The drag was worked out on the automatic box, but the chart may show another one, so only the
  // change of each edge is carried over. With an automatic left of 10, a previewed left of 25 and
  // a shown left of 40, the result is 40 + 25 - 10 = 55.
  return previewed_plot_box(shown_plot_box(overlay, *automatic), *automatic,
                            *overlay.drag_shown->new_plot_box);
}

// The pressed grip's place, following the pointer as its kind allows.
PixelPoint pressed_place(const OverlayModel& overlay, const Grip& grip, PixelPoint anchor) {
  // Until a pointer position is known the grip stays at its anchor. The function reads
  // overlay.pressed without a check in the frame case, so it may be called only during a press.
  const PixelPoint pointer = overlay.last_point.value_or(anchor);
  const bool horizontal = overlay.layout->frame.horizontal;
  switch (grip.kind) {
    case grip::frame: {
      // A frame grip follows the previewed box and not the pointer, so it stays on the box's edge
      // even where the preview differs from the pointer's position. Before there is a preview it
      // rests at the anchor.
      const auto& preview = overlay.pressed->preview;
      if (!preview || !preview->new_plot_box) return anchor;
      const auto [x, y] = frame_grip_place(*preview->new_plot_box, grip.end);
      return overlay.view.map(x, y);
    }
    case grip::plot_side:
      // A side moves only across itself: left and right follow the pointer's x, top and bottom its
      // y.
      return grip.end[0] == 0 || grip.end[0] == 2 ? PixelPoint{pointer.x, anchor.y}
                                                  : PixelPoint{anchor.x, pointer.y};
    // The axis grips stay put while pressed; what the drag does shows in the preview parts
    // instead.
    case grip::scale:
    case grip::second_scale:
      return anchor;
    case grip::annotation_line:
      // An annotation line's grip moves along the value direction, which is x in a horizontal
      // chart and y otherwise. The gap grip below takes the other direction.
      return horizontal ? PixelPoint{pointer.x, anchor.y} : PixelPoint{anchor.x, pointer.y};
    case grip::gap:
      return horizontal ? PixelPoint{anchor.x, pointer.y} : PixelPoint{pointer.x, anchor.y};
    default:
      return pointer;
  }
}

// Builds one row per grip in layout order. Three places compete: the layout's own, the previewed
// plot box of a kept drag, and the pressed grip's place, which is applied last. It dereferences
// overlay.layout, so a layout must be set.
std::vector<HandleRow> overlay_grip_rows(const OverlayModel& overlay) {
  const HandleModel& layout = *overlay.layout;
  const std::optional<TextBox> previewed = previewed_plot_handles(overlay);
  std::vector<HandleRow> rows;
  for (const Grip& grip : layout.grips) {
    const GripId id = grip_id_of(grip);
    PixelPoint at = overlay.view.map(grip.x, grip.y);
    if (previewed) {
      if (grip.kind == grip::frame) {
        const auto [x, y] = frame_grip_place(*previewed, grip.end);
        at = overlay.view.map(x, y);
      } else if (grip.kind == grip::plot_side) {
        const auto [x, y] = plot_side_middle(*previewed, grip.end[0]);
        at = overlay.view.map(x, y);
      } else {
        // While a kept plot-area drag is previewed, the layout's places for the other grips belong
        // to the plot box before the drag, so these grips get no row.
        continue;
      }
    }
    const bool pressed = overlay.pressed && overlay.pressed->grip == id;
    // The place passed as the anchor is still the layout's one, since previewed is empty during a
    // press.
    if (pressed) at = pressed_place(overlay, grip, at);
    // During a press only the pressed grip can be hot, even when the pointer passes over another.
    // Without a press the hovered grip is hot.
    const bool hot = overlay.pressed ? pressed : overlay.hover_handle == id;
    const std::int32_t shape = grip_shape_class(grip.kind);
    rows.push_back({hot, grip_turned(shape, grip, layout.frame.horizontal), shape, at.x, at.y});
  }
  return rows;
}

// The box the chart's frame handles stand around, slide points: the frame being dragged, else
// the chart's frame (moved with the chart while it is dragged).
std::optional<TextBox> frame_handle_box(const OverlayModel& overlay) {
  if (overlay.frame_drag) return overlay.frame_drag->box;
  if (!overlay.chart_frame) return {};
  // Without a last point there is no distance to move by, so the frame is returned where it
  // stands.
  if (overlay.press != ChartPress::dragging || !overlay.last_point) return overlay.chart_frame;
  // The pointer's way is in overlay pixels and the frame in slide points, hence the division. At a
  // scale of 2, a move of 30 pixels shifts the frame by 15 points. A scale of zero counts as 1 to
  // avoid dividing by zero.
  const double dx = (overlay.last_point->x - overlay.press_point.x) /
                    (overlay.view.scale_x != 0 ? overlay.view.scale_x : 1);
  const double dy = (overlay.last_point->y - overlay.press_point.y) /
                    (overlay.view.scale_y != 0 ? overlay.view.scale_y : 1);
  return moved_box(*overlay.chart_frame, dx, dy);
}

// Appends eight rows to view.handle_rows without clearing it, so the grip rows must already have
// been assigned. Without a box it adds no rows and hides the resize box.
void sync_frame_handles(const OverlayModel& overlay, OverlayView& view) {
  const std::optional<TextBox> box = frame_handle_box(overlay);
  if (!box) {
    view.resize_box = {};
    view.resize_visible = false;
    return;
  }
  const OverlayRect r = pixel_rect(overlay.view, *box);
  // The handles stand 12 pixels outside the frame at every zoom, because the margin is added after
  // the mapping. A frame from x 100 with width 200 gets handles at 88, 200 and 312.
  const float x0 = r.x - 12;
  const float y0 = r.y - 12;
  const float x1 = r.x + r.width + 12;
  const float y1 = r.y + r.height + 12;
  const float mx = (x0 + x1) / 2;
  const float my = (y0 + y1) / 2;
  struct Place {
    float x;
    float y;
    HandleEdges edges;
  };
  // The four corners come first, then the middles of the sides. The flags are in HandleEdges
  // order, so {0, 1, 1, 0} is the top right corner, and they must match the flags kept in
  // frame_drag and hover_frame_edges for the hot handle to be found.
  const std::array<Place, 8> places{{{x0, y0, {1, 1, 0, 0}},
                                     {x1, y0, {0, 1, 1, 0}},
                                     {x1, y1, {0, 0, 1, 1}},
                                     {x0, y1, {1, 0, 0, 1}},
                                     {mx, y0, {0, 1, 0, 0}},
                                     {x1, my, {0, 0, 1, 0}},
                                     {mx, y1, {0, 0, 0, 1}},
                                     {x0, my, {1, 0, 0, 0}}}};
  // A running drag decides the hot handle whatever the pointer is over. An empty value equals none
  // of the eight places, so then no frame handle is hot.
  const std::optional<HandleEdges> hot_edges =
      overlay.frame_drag ? std::optional<HandleEdges>(overlay.frame_drag->edges)
                         : overlay.hover_frame_edges;
  // Shape class 4 is the one grip_shape_class gives to plot frame grips, so both kinds of frame
  // handle share a shape.
  for (const Place& p : places)
    view.handle_rows.push_back({hot_edges == p.edges, false, 4, p.x, p.y});
  view.resize_box = {x0, y0, x1 - x0, y1 - y0};
  view.resize_visible = true;
}

// The order is the precedence: the preview slot, then the pressed grip's preview, then a drag kept
// after its release. The pointer leads into the model, so it holds only while those optionals are
// left unchanged.
const DragOutcome* overlay_shown_preview(const OverlayModel& overlay) {
  if (overlay.preview_slot) return &*overlay.preview_slot;
  if (overlay.pressed && overlay.pressed->preview) return &*overlay.pressed->preview;
  if (overlay.drag_shown) return &*overlay.drag_shown;
  return nullptr;
}

std::string plot_outline_path(const OverlayModel& overlay) {
  const bool previewing = overlay.preview_slot || (overlay.pressed && overlay.pressed->preview);
  // The outline belongs to the resting state with selection on. A press, a preview, a kept drag or
  // a move of the whole chart leaves the path empty.
  if (previewing || overlay.drag_shown || !overlay.selection_enabled || overlay.pressed ||
      overlay.press == ChartPress::dragging)
    return {};
  const std::optional<TextBox> automatic = automatic_plot_box(overlay);
  if (!automatic) return {};
  TextBox box = *automatic;
  const ChartKind kind = overlay.layout->chart.kind;
  // A round chart fills only a centred square of its plot area, so the outline shrinks to it. A
  // box 300 wide and 200 high, starting at 0, becomes a square from x 50 to x 250.
  if (kind == ChartKind::pie || kind == ChartKind::doughnut) {
    const double side = std::min(box.right - box.left, box.bottom - box.top);
    const double cx = (box.left + box.right) / 2;
    const double cy = (box.top + box.bottom) / 2;
    box = {cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
  }
  return dashed_frame_path(pixel_rect(overlay.view, box));
}

std::string overlay_joined_paths(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    // Empty parts are skipped before the separator is added, so the result has no leading,
    // trailing or doubled spaces.
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// The order and number of the boxes are kept, so an index into the boxes also fits the returned
// rectangles.
std::vector<OverlayRect> overlay_pixel_rects(const OverlayMapping& view,
                                             const std::vector<TextBox>& boxes) {
  std::vector<OverlayRect> rects;
  rects.reserve(boxes.size());
  for (const TextBox& box : boxes)
    rects.push_back(pixel_rect(view, box));
  return rects;
}

// Every path and row list here is written on each call, with or without a preview, so nothing of
// an earlier drag stays behind. Only feedback_box keeps its old value, and feedback_visible hides
// it.
void sync_preview_parts(const OverlayModel& overlay, const DragOutcome* preview,
                        OverlayView& view) {
  // The dashed target frame is considered only together with a new plot box. A preview that has
  // new_frame alone draws neither.
  if (preview && preview->new_plot_box) {
    view.feedback_visible = true;
    view.feedback_box = pixel_rect(overlay.view, *preview->new_plot_box);
    view.target_path = preview->new_frame
                           ? dashed_frame_path(pixel_rect(overlay.view, *preview->new_frame))
                           : std::string();
  } else {
    view.feedback_visible = false;
    view.target_path.clear();
  }
  std::vector<std::string> guides;
  std::vector<PixelPoint> line;
  if (preview) {
    // Each snap line becomes a path of its own and the paths are joined afterwards, so separate
    // guides are not connected to each other.
    for (const DragOutcome::Line& s : preview->snap_lines)
      guides.push_back(
          line_path_commands({overlay.view.map(s[0], s[1]), overlay.view.map(s[2], s[3])}, false,
                             false, false)
              .line);
    for (const auto& [x, y] : preview->guide)
      line.push_back(overlay.view.map(x, y));
  }
  view.guide_path = overlay_joined_paths(guides);
  view.highlight_rows = preview ? overlay_pixel_rects(overlay.view, preview->highlight_boxes)
                                : std::vector<OverlayRect>{};
  view.slot_rows = preview ? overlay_pixel_rects(overlay.view, preview->position_boxes)
                           : std::vector<OverlayRect>{};
  // The flags are passed out of order: flags[2] goes first, in the argument that dashed_frame_path
  // sets for its dashes, followed by flags[0] and flags[1].
  const LinePathText text = preview
                                ? line_path_commands(line, preview->flags[2] != 0,
                                                     preview->flags[0] != 0, preview->flags[1] != 0)
                                : LinePathText{};
  view.annotation_path = text.line;
  view.annotation_heads_path = text.arrows;
  // The engine's previews draw no lines beyond their preview line.
  view.annotation_guide_path.clear();
}

void sync_hovered_text(const OverlayModel& overlay, OverlayView& view) {
  // Hidden first, so that each early return and a search without a match leave the box hidden.
  view.annotation_box_visible = false;
  if (!overlay.hover_handle || overlay.hover_handle->kind != grip::label || overlay.pressed) return;
  // The hovered handle names a label by series and point. The label stores a corner and a size, so
  // the right and bottom edges are added up before the box is mapped.
  for (const LabelHandle& label : overlay.layout->labels)
    if (label.series == overlay.hover_handle->first &&
        label.point == overlay.hover_handle->second) {
      view.annotation_box =
          pixel_rect(overlay.view,
                     {label.left, label.top, label.left + label.width, label.top + label.height});
      view.annotation_box_visible = true;
      return;
    }
}

// Finds the top right corner of the text's box in the chart's geometry, in slide points. The
// result is empty when the text has no box there, and the caller then draws no marker for it.
std::optional<std::pair<double, double>> typed_text_corner(const OverlayChart& chart,
                                                           const TextAt& at) {
  if (const auto* a = std::get_if<TextAt::Annotation>(&at.kind)) {
    for (const AnnotationTextBox& box : chart.annotation_boxes)
      if (box.annotation == a->index) return std::make_pair(box.box.right, box.box.top);
    return {};
  }
  // Any kind other than Annotation has to be a Label, because std::get throws on a mismatch. A
  // further kind of text needs its own branch above.
  const auto& l = std::get<TextAt::Label>(at.kind);
  for (const OverlayLabelBox& box : chart.labels)
    if (box.series == l.series && box.point == l.category)
      return std::make_pair(box.x + box.width, box.y);
  return {};
}

std::vector<OverlayRect> typed_text_markers(const OverlayModel& overlay) {
  std::vector<OverlayRect> markers;
  // The corners come from the drawn geometry and not from the handle layout, so without geometry
  // there are no markers.
  if (!overlay.selection_enabled || !overlay.geometry) return markers;
  for (const TypedText& typed : overlay.layout->chart.style.typed)
    if (auto corner = typed_text_corner(*overlay.geometry, typed.at)) {
      const PixelPoint p = overlay.view.map(corner->first, corner->second);
      // The marker is a point, so width and height are zero and only the position counts.
      markers.push_back({p.x, p.y, 0, 0});
    }
  return markers;
}

// The end of a value axis (0 the primary, 1 the second): the plot area's top corner on the
// axis's side for columns, its right corner on the axis's end for horizontal bars.
std::pair<double, double> overlay_value_axis_end(const OverlayModel& overlay, std::uint8_t axis) {
  const PlotFrame& f = overlay.layout->frame;
  // The near axis stands at the left, or at the bottom in a horizontal chart. With a left of 50
  // and a width of 400, a column chart has its near axis end at x 50 and the other at x 450, both
  // at the plot's top.
  const bool near = axis == overlay.near_axis;
  if (f.horizontal) return {f.left + f.width, near ? f.top + f.height : f.top};
  return {near ? f.left : f.left + f.width, f.top};
}

bool overlay_has_scale_handle(const HandleModel& layout, std::uint8_t axis) {
  // Any axis number but 0 means the second axis.
  return axis == 0 ? layout.primary.present : layout.second.present;
}

std::int32_t overlay_caption_anchor(std::uint8_t anchor, bool horizontal) {
  // The anchor numbers depend on the direction: 0 gives 0 or 2 when horizontal, 1 gives 1 in both,
  // 2 gives 2 or 4, and any other value gives 3 or 0.
  const std::int32_t h = horizontal ? 1 : 0;
  switch (anchor) {
    case 0:
      return 2 * h;
    case 1:
      return 1;
    case 2:
      return 2 * h + 2;
    default:
      return horizontal ? 0 : 3;
  }
}

void sync_caption(const OverlayModel& overlay, const DragOutcome* preview, OverlayView& view) {
  // Clearing the text is enough to drop the caption. Its position, anchor and font size keep their
  // last values.
  if (!preview || preview->caption.empty()) {
    view.caption_text.clear();
    return;
  }
  const PixelPoint at = overlay.view.map(preview->anchor.first, preview->anchor.second);
  view.caption_text = preview->caption;
  view.caption_x = at.x;
  view.caption_y = at.y;
  view.caption_anchor = overlay_caption_anchor(preview->flags[3], overlay.layout->frame.horizontal);
  // The size is in points and is scaled by the horizontal scale alone. sync_editor writes the same
  // field with the same formula, so a change here has to be made there too.
  view.label_font_size =
      static_cast<float>(overlay.layout->chart.label_font_size * overlay.view.scale_x);
}

void sync_value_marker(const OverlayModel& overlay, OverlayView& view) {
  // Without a press the kind is nothing, which leads to the pointer's position below.
  const std::uint8_t kind = overlay.pressed ? overlay.pressed->grip.kind : grip::nothing;
  const std::uint8_t axis = kind == grip::second_scale ? 1 : 0;
  if ((kind == grip::scale || kind == grip::second_scale) &&
      overlay_has_scale_handle(*overlay.layout, axis)) {
    const auto [x, y] = overlay_value_axis_end(overlay, axis);
    const PixelPoint p = overlay.view.map(x, y);
    // For a pressed axis grip the badge is tied to the axis end, shifted 6 pixels left and up, and
    // does not follow the pointer.
    view.badge_x = p.x - 6;
    view.badge_y = p.y - 6;
    return;
  }
  const PixelPoint p = overlay.last_point.value_or(PixelPoint{});
  view.badge_x = p.x;
  view.badge_y = p.y;
}

// The overlay pixel position for the editor. A width of zero means that there is no text box to
// take a width from.
struct OverlayEditorPlace {
  PixelPoint at;
  float width = 0;
};

std::optional<OverlayEditorPlace> overlay_editor_place(const OverlayModel& overlay,
                                                       const OverlayEdit& edit) {
  const HandleModel& layout = *overlay.layout;
  // The comparison relies on the order of the edit kinds: wording and every kind numbered after it
  // edit a text that has a box. A new kind must be numbered on the right side of it.
  if (edit.kind >= edit_kind::wording) {
    // The shown texts are searched before the layout's labels, so a text found in both is placed
    // by its shown box. In both cases the place is the middle of the box.
    for (const ShownText& item : overlay.shown)
      if (item.key == edit.key) {
        const PixelPoint at = overlay.view.map((item.box.left + item.box.right) / 2,
                                               (item.box.top + item.box.bottom) / 2);
        const double width = (item.box.right - item.box.left) * overlay.view.scale_x;
        return OverlayEditorPlace{at, static_cast<float>(width)};
      }
    // A label the chart's layout placed: the editor stands over its box.
    for (const LabelHandle& label : layout.labels)
      if (label.series == edit.key[0] && label.point == edit.key[1]) {
        const PixelPoint at =
            overlay.view.map(label.left + label.width / 2, label.top + label.height / 2);
        return OverlayEditorPlace{at, static_cast<float>(label.width * overlay.view.scale_x)};
      }
    return {};
  }
  if (edit.kind == edit_kind::line_value) {
    // The editor goes to the first point of the first segment that belongs to the annotation. An
    // annotation without a segment gets no editor.
    for (const AnnotationSegment& s : layout.segments)
      if (s.annotation == edit.key[0]) return OverlayEditorPlace{overlay.view.map(s.x1, s.y1), 0};
    return {};
  }
  // The remaining kinds edit an axis end, and the editor stands 14 pixels to the right of it. An
  // axis that is not present gives no place.
  const std::uint8_t axis = edit.axis == 0 ? 0 : 1;
  if (!overlay_has_scale_handle(layout, axis)) return {};
  const auto [x, y] = overlay_value_axis_end(overlay, axis);
  PixelPoint at = overlay.view.map(x, y);
  at.x += 14;
  return OverlayEditorPlace{at, 0};
}

void sync_editor(const OverlayModel& overlay, OverlayView& view) {
  const std::optional<OverlayEditorPlace> place =
      overlay.edit ? overlay_editor_place(overlay, *overlay.edit) : std::nullopt;
  // An edit whose text, line or axis is no longer found hides the editor, though overlay.edit
  // itself stays set. Past this check overlay.edit surely has a value, because a place comes only
  // from one.
  if (!place) {
    view.editor_visible = false;
    return;
  }
  view.editor_visible = true;
  view.editor_x = place->at.x;
  view.editor_y = place->at.y;
  view.editor_width = place->width;
  view.editor_text = overlay.edit->text;
  view.editor_all_selected = overlay.edit->all_selected;
  view.editor_invalid = overlay.edit->invalid;
  view.label_font_size =
      static_cast<float>(overlay.layout->chart.label_font_size * overlay.view.scale_x);
}

}  // namespace

namespace overlay_view_detail {

// Places the plot grips by the same rule as overlay_grip_rows. The two must change together, or
// these places will differ from the drawn ones.
std::vector<std::pair<GripId, PixelPoint>> previewed_grip_places(const OverlayModel& overlay) {
  std::vector<std::pair<GripId, PixelPoint>> places;
  if (!overlay.layout) return places;
  const std::optional<TextBox> previewed = previewed_plot_handles(overlay);
  if (!previewed) return places;
  for (const Grip& grip : overlay.layout->grips) {
    std::pair<double, double> at;
    if (grip.kind == grip::frame)
      at = frame_grip_place(*previewed, grip.end);
    else if (grip.kind == grip::plot_side)
      at = plot_side_middle(*previewed, grip.end[0]);
    else
      continue;
    places.emplace_back(grip_id_of(grip), overlay.view.map(at.first, at.second));
  }
  return places;
}

// Needs overlay.layout to be set, as the helpers dereference it unchecked. The grip rows are
// assigned first because sync_frame_handles appends to them. The preview is chosen once and handed
// on, so the parts drawn from it agree on one drag.
void sync_overlay_handles(const OverlayModel& overlay, OverlayView& view) {
  view.handle_rows = overlay_grip_rows(overlay);
  sync_frame_handles(overlay, view);
  view.nothing_selected = !overlay.pressed;
  const DragOutcome* preview = overlay_shown_preview(overlay);
  view.plot_frame_path = plot_outline_path(overlay);
  sync_preview_parts(overlay, preview, view);
  sync_hovered_text(overlay, view);
  view.warning_rows = typed_text_markers(overlay);
  view.guide_rows.clear();  // the engine's previews carry no third box list
  // An index the window's slots cannot hold marks no slot.
  view.active_slot_index =
      preview && preview->chosen_position && *preview->chosen_position <= std::uint64_t{INT32_MAX}
          ? static_cast<std::int32_t>(*preview->chosen_position)
          : -1;
  // moved_box is read only after this test has found it, and target_box keeps its old value while
  // hidden.
  view.target_visible = preview && preview->moved_box;
  if (view.target_visible) view.target_box = pixel_rect(overlay.view, *preview->moved_box);
  sync_caption(overlay, preview, view);
  // The badge text comes from the pressed grip's own preview and not from the chosen one, so it is
  // empty once the press ends, even while the kept drag is still drawn.
  view.badge_text = overlay.pressed && overlay.pressed->preview
                        ? overlay.pressed->preview->ghost_text
                        : std::string();
  sync_value_marker(overlay, view);
  sync_editor(overlay, view);
}

}  // namespace overlay_view_detail

std::optional<DragOutcome> drag_preview_at(const PressedTarget& pressed,
                                           const OverlayModel& overlay, double x, double y) {
  if (!overlay.layout) return std::nullopt;
  // A label is grabbed somewhere inside its box, so the offset is added back to keep it from
  // jumping to the pointer. With an offset of (4, -2) the point (100, 50) counts as (104, 48).
  // Other grips use the point as it is.
  if (pressed.grip.kind == grip::label) {
    x += pressed.grab_offset.first;
    y += pressed.grab_offset.second;
  }
  return grip_drag_outcome(*overlay.layout, pressed.grip, x, y);
}

}  // namespace chart
