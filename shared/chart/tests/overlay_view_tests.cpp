// The overlay's picture of a chart's editing state: outlines of hovered and selected elements,
// the chart frame and its handles, a drag in progress, the hover tip and the in-place editor,
// over column, line, pie and scatter charts laid out in a plot 400 by 200 points at (100, 50).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chart/facts.h"
#include "chart/overlay_input.h"
#include "chart/overlay_view.h"

namespace chart {
namespace {

// The value of series s in category k is 10 + 7 * s + 3 * k, so no two series share a value in a
// category. Two series over four categories reach at most 26, within the frame's maximum of 50.
ChartData view_data(ChartKind kind, std::size_t series, std::size_t categories) {
  ChartData data;
  data.kind = kind;
  for (std::size_t k = 0; k < categories; ++k)
    data.categories.push_back("C" + std::to_string(k));
  for (std::size_t s = 0; s < series; ++s) {
    ChartSeries row{"S" + std::to_string(s), {}};
    for (std::size_t k = 0; k < categories; ++k)
      row.values.push_back(10.0 + static_cast<double>(s * 7 + k * 3));
    data.series.push_back(row);
  }
  return data;
}

// The plot's right edge is at 500 points and its bottom at 250. The category count must match the
// data handed to the same model.
PlotFrame view_frame(std::uint64_t categories) {
  PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_max = 50;
  frame.category_count = categories;
  return frame;
}

// The overlay of a laid-out chart at 1.5 pixels per point, its origin 10 px left and above
// the slide's.
OverlayModel overlay_of(ChartKind kind, std::size_t series = 2, std::size_t categories = 4,
                        Style style = {}) {
  // The pixel numbers in the tests come from this setup: a point p maps to 1.5 * p - 10, so the
  // plot's corner (100, 50) lands on (140, 65).
  const ChartData data = view_data(kind, series, categories);
  Tag tag = chart_facts(data, std::move(style));
  // The last argument is the size of one pixel in points, the inverse of the 1.5 scale set in the
  // view below. The two must change together.
  std::optional<HandleModel> model = build_handle_model(
      build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), view_frame(categories), 1 / 1.5);
  EXPECT_TRUE(model.has_value());
  model->shape_box = TextBox{60, 20, 540, 290};
  collect_grips(*model);
  OverlayModel overlay;
  overlay.view = {-10, -10, 1.5, 1.5};
  // The geometry has to be taken from the model before the model is moved into the overlay at the
  // end.
  overlay.geometry = overlay_chart_of(*model, TextBox{50, 10, 550, 300});
  overlay.chart_frame = TextBox{50, 10, 550, 300};
  overlay.layout = std::move(model);
  return overlay;
}

OverlayView synced(const OverlayModel& overlay) {
  // Starts from a fresh view. Tests about what a view keeps from an earlier state call
  // sync_overlay_ui on the same view again instead of using this helper.
  OverlayView view;
  sync_overlay_ui(overlay, view);
  return view;
}

HitTarget series(std::uint64_t s) {
  return {HitTarget::Series{s}};
}

std::size_t moves_in(const std::string& path) {
  // A solid outline opens every segment with its own move, so the number of moves is the number of
  // segments drawn.
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), 'M'));
}

// The pointer leads into the model's own grip list, so it is valid only while that list is
// unchanged. It is null when no grip has the kind, which is why callers that must have one pick a
// kind the chart surely offers.
const Grip* first_grip(const HandleModel& model, std::uint8_t kind) {
  for (const Grip& g : model.grips)
    if (g.kind == kind) return &g;
  return nullptr;
}

TEST(OverlayView, outlines_of_the_hovered_and_the_selected_elements) {
  struct Case {
    const char* name;
    ChartKind kind;
    std::optional<HitTarget> hover;
    std::vector<HitTarget> selection;
    // All outline rows, for hovered and selected elements together. Hovering series 0 while series
    // 1 is selected gives 4 + 4 = 8 rows, of which 4 count as selected.
    std::size_t rows;
    std::size_t paths;  // rows drawn as paths
    std::size_t selected;
  };
  const Case cases[] = {
      // One box per column of the series, drawn as selected.
      {"column series", ChartKind::clustered, {}, {series(1)}, 4, 0, 4},
      // Hovering the selected series draws it once.
      {"hovered selected series", ChartKind::clustered, series(1), {series(1)}, 4, 0, 4},
      {"hovered other series", ChartKind::clustered, series(0), {series(1)}, 8, 0, 4},
      {"column point", ChartKind::clustered, {}, {HitTarget{HitTarget::Point{0, 2}}}, 1, 0, 1},
      {"category band", ChartKind::clustered, {}, {HitTarget{HitTarget::Category{9}}}, 1, 0, 1},
      // A line series is one closed path along its stretch; its point one piece of it.
      {"line series", ChartKind::line, {}, {series(0)}, 1, 1, 1},
      {"line point", ChartKind::line, HitTarget{HitTarget::Point{1, 1}}, {}, 1, 1, 0},
      {"value axis",
       ChartKind::clustered,
       {},
       {HitTarget{HitTarget::Axis{AxisKind::value}}},
       1,
       1,
       1},
      {"category axis",
       ChartKind::clustered,
       HitTarget{HitTarget::Axis{AxisKind::category}},
       {},
       1,
       1,
       0},
      // The whole circle of the pie, and one slice.
      {"pie series", ChartKind::pie, {}, {series(0)}, 1, 1, 1},
      {"pie point", ChartKind::pie, {}, {HitTarget{HitTarget::Point{0, 1}}}, 1, 1, 1},
      // Hovering the chart or the plot outlines nothing: the chart frame shows them.
      {"hovered chart", ChartKind::clustered, HitTarget{HitTarget::Chart{}}, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pie cases are built with one series, the others with two.
    OverlayModel overlay = overlay_of(c.kind, c.kind == ChartKind::pie ? 1 : 2);
    overlay.hover = c.hover;
    overlay.selection = c.selection;
    const OverlayView view = synced(overlay);
    EXPECT_EQ(view.outline_rows.size(), c.rows);
    EXPECT_EQ(std::count_if(view.outline_rows.begin(), view.outline_rows.end(),
                            [](const OverlayPathItem& r) { return r.is_path; }),
              static_cast<long>(c.paths));
    EXPECT_EQ(std::count_if(view.outline_rows.begin(), view.outline_rows.end(),
                            [](const OverlayPathItem& r) { return r.selected; }),
              static_cast<long>(c.selected));
  }
}

TEST(OverlayView, a_hovered_grip_other_than_a_label_hides_the_hover_outline) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  overlay.hover = series(0);
  // The pointer is over both a column and a grip. The gap grip takes precedence, so the outline of
  // series 0 is left out.
  overlay.hover_handle = grip_id_of(*first_grip(*overlay.layout, grip::gap));
  EXPECT_TRUE(synced(overlay).outline_rows.empty());
  // Changing nothing but the grip's kind brings the four column outlines back, so the kind alone
  // decides.
  overlay.hover_handle->kind = grip::label;
  EXPECT_EQ(synced(overlay).outline_rows.size(), 4u);
}

TEST(OverlayView, label_outlines_are_boxed_and_grown_by_three_pixels) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  // The numbers are series, point, left, top, width and height in points. The left edge maps to
  // 440 px and grows to 437, and the width becomes 30 + 6 = 36 px. The margin is added after
  // scaling, so it stays 3 px at any zoom.
  overlay.geometry->labels = {{1, 2, 300, 100, 20, 10}};
  overlay.selection = {HitTarget{HitTarget::Label{1, 2}}};
  const OverlayView view = synced(overlay);
  ASSERT_EQ(view.outline_rows.size(), 1u);
  const OverlayPathItem& row = view.outline_rows[0];
  EXPECT_TRUE(row.boxed);
  EXPECT_FLOAT_EQ(row.x, -10 + 1.5f * 300 - 3);
  EXPECT_FLOAT_EQ(row.width, 1.5f * 20 + 6);
}

TEST(OverlayView, slices_of_a_pie_and_a_doughnut) {
  OverlayModel overlay = overlay_of(ChartKind::pie, 1);
  // The slices are start and end angles in degrees. They are set by hand to get a very thin slice
  // and a full turn, the two extremes for the number of arc points.
  overlay.geometry->pie.slices = {{0, 1}, {1, 361}};
  overlay.selection = {HitTarget{HitTarget::Point{0, 0}}};
  // A 1-degree slice: two arc points, the centre and the first again, three segments.
  ASSERT_EQ(synced(overlay).outline_rows.size(), 1u);
  EXPECT_EQ(moves_in(synced(overlay).outline_rows[0].path), 3u);
  overlay.selection = {HitTarget{HitTarget::Point{0, 1}}};
  // With the centre and the repeated first point the outline has 63 points, joined by 62 segments.
  EXPECT_EQ(moves_in(synced(overlay).outline_rows[0].path), 62u);  // 61 arc points + centre
  // Pulled out: the slice moves 12 % of the radius (100 points) along its middle, straight up.
  overlay.selection = {HitTarget{HitTarget::Point{0, 0}}};
  const std::string in_place = synced(overlay).outline_rows[0].path;
  overlay.geometry->pie.pulled = {0};
  EXPECT_NE(synced(overlay).outline_rows[0].path, in_place);
  // The list holds the indices of the pulled slices. Naming the other slice must leave the outline
  // of slice 0 as it was.
  overlay.geometry->pie.pulled = {1};
  EXPECT_EQ(synced(overlay).outline_rows[0].path, in_place);

  // Doughnut holes: 0 is 55 %, 5 and 95 are clamped; the inner arc closes the ring.
  overlay.geometry->kind = ChartKind::doughnut;
  // Nothing may be pulled here, so that the hole's size is the only thing that differs between the
  // paths below.
  overlay.geometry->pie.pulled.clear();
  for (const double hole : {0.0, 5.0, 95.0}) {
    overlay.geometry->pie.hole = hole;
    const std::string path = synced(overlay).outline_rows[0].path;
    // The five points of the ring piece are joined by four segments. The count stays the same for
    // every hole size because the size moves the inner points without adding any.
    EXPECT_EQ(moves_in(path), 4u) << hole;  // 2 outer, 2 inner, the first again
  }
  overlay.geometry->pie.hole = 0;
  const std::string default_hole = synced(overlay).outline_rows[0].path;
  overlay.geometry->pie.hole = 55;
  EXPECT_EQ(synced(overlay).outline_rows[0].path, default_hole);
}

TEST(OverlayView, scatter_points_are_outlined_by_their_marks) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  // Only the geometry's kind is changed; the layout still belongs to a column chart. The outlines
  // below therefore come from the geometry's markers.
  overlay.geometry->kind = ChartKind::scatter;
  // A mark holds its centre, its radius, its series and its point. Series 0 owns the first two, so
  // selecting it gives two outlines and leaves out the third.
  overlay.geometry->markers = {{200, 100, 4, 0, 0}, {300, 150, 4, 0, 1}, {250, 90, 4, 1, 0}};
  overlay.selection = {series(0)};
  EXPECT_EQ(synced(overlay).outline_rows.size(), 2u);
  overlay.selection = {HitTarget{HitTarget::Point{0, 1}}};
  const OverlayView view = synced(overlay);
  ASSERT_EQ(view.outline_rows.size(), 1u);
  // The mark at x = 300 with radius 4 starts at 296 points. Its width is twice the radius, 8
  // points or 12 px, with no margin added as there is for labels.
  EXPECT_FLOAT_EQ(view.outline_rows[0].x, -10 + 1.5f * 296);
  EXPECT_FLOAT_EQ(view.outline_rows[0].width, 12);
}

TEST(OverlayView, a_second_value_axis_is_outlined_on_both_sides) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  overlay.selection = {HitTarget{HitTarget::Axis{AxisKind::value}}};
  overlay.geometry->outline.frame.second_axis = true;
  EXPECT_EQ(synced(overlay).outline_rows.size(), 2u);
  overlay.geometry->outline.frame.second_axis = false;
  // Side 1 moves a chart's single value axis to the right. This counts only while there is no
  // second axis, hence the flag cleared just before.
  overlay.geometry->single_axis_side = 1;
  const OverlayView right = synced(overlay);
  ASSERT_EQ(right.outline_rows.size(), 1u);
  // On the plot's right edge, x 500 points: 740 px.
  EXPECT_FLOAT_EQ(right.outline_rows[0].x, 740);
  // The line is as tall as the plot, 200 points or 300 px, and starts after the path's 4 px
  // margin.
  EXPECT_EQ(right.outline_rows[0].path, "M 4 4 L 4 304");
}

TEST(OverlayView, the_frame_handles_stand_12_px_outside_the_chart_frame) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  // With one pixel per point and no offset, the expected positions are the frame's edges moved out
  // by 12: 100 - 12 = 88 and 300 + 12 = 312.
  overlay.view = {0, 0, 1, 1};
  overlay.chart_frame = TextBox{100, 50, 300, 150};
  // The flags stand for left, top, right and bottom. The right one alone selects the handle in the
  // middle of the right side; a corner would need two.
  overlay.hover_frame_edges = std::array<std::uint8_t, 4>{0, 0, 1, 0};
  const OverlayView view = synced(overlay);
  ASSERT_GE(view.handle_rows.size(), 8u);
  // The frame's handles are the last eight rows, after those of the chart's grips. Their order is
  // fixed: corners clockwise from the top left, then the middles of the top, right, bottom and
  // left sides.
  const std::vector<HandleRow> frame(view.handle_rows.end() - 8, view.handle_rows.end());
  const std::vector<std::pair<float, float>> expected{{88, 38},  {312, 38},  {312, 162}, {88, 162},
                                                      {200, 38}, {312, 100}, {200, 162}, {88, 100}};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(std::make_pair(frame[i].x, frame[i].y), expected[i]) << i;
    EXPECT_EQ(frame[i].kind, 4);
    EXPECT_EQ(frame[i].active, i == 5) << i;  // the right middle is hovered
  }
  EXPECT_TRUE(view.resize_visible);
  // The resize box joins the outer handles, so its size is 312 - 88 = 224 by 162 - 38 = 124.
  EXPECT_EQ(view.resize_box, (OverlayRect{88, 38, 224, 124}));
}

TEST(OverlayView, moving_the_chart_shifts_its_frames_and_hides_the_outlines) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  overlay.selection = {series(0)};
  overlay.selection_enabled = false;
  overlay.hover = HitTarget{HitTarget::Chart{}};
  // This picture is taken before the press, with the same selection and hover, so the differences
  // checked below come from the drag alone.
  const OverlayView still = synced(overlay);
  overlay.press = ChartPress::dragging;
  overlay.press_point = {200, 200};
  // The pointer has moved 30 px to the right of the press point. Positions in pixels shift by 30,
  // and boxes in points by 30 / 1.5 = 20.
  overlay.last_point = PixelPoint{230, 200};
  const OverlayView moved = synced(overlay);
  EXPECT_TRUE(moved.outline_rows.empty());
  EXPECT_FALSE(still.outline_rows.empty());
  EXPECT_FLOAT_EQ(moved.selection_box.x, still.selection_box.x + 30);
  EXPECT_FLOAT_EQ(moved.selection_ghost_box.x, still.selection_ghost_box.x + 30);
  EXPECT_FLOAT_EQ(moved.handle_rows.back().x, still.handle_rows.back().x + 30);
  EXPECT_TRUE(still.element_outline_path.empty());
  EXPECT_FALSE(moved.element_outline_path.empty());
  // The dashed frame begins at the moved box's bottom-right corner: (550 + 20) * 1.5 - 10.
  EXPECT_EQ(moved.element_outline_path.rfind("M 845 440", 0), 0u) << moved.element_outline_path;
}

TEST(OverlayView, the_chart_frame_shows_the_plot_box_or_the_hovered_chart) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  OverlayView view = synced(overlay);
  EXPECT_TRUE(view.selection_visible);
  EXPECT_TRUE(view.selection_accent);
  // With the selection enabled and nothing hovered, the frame stands on the plot box: 400 by 200
  // points is 600 by 300 px.
  EXPECT_EQ(view.selection_box, (OverlayRect{140, 65, 600, 300}));
  EXPECT_EQ(view.selection_ghost_box, OverlayRect{});
  EXPECT_FALSE(view.plot_frame_path.empty());
  overlay.selection_enabled = false;
  overlay.hover = HitTarget{HitTarget::Plot{}};
  view = synced(overlay);
  EXPECT_FALSE(view.selection_accent);
  EXPECT_EQ(view.selection_box, (OverlayRect{140, 65, 600, 300}));
  // Without an enabled selection, hovering the plot adds a second frame around the whole chart,
  // from (50, 10) to (550, 300) in points.
  EXPECT_EQ(view.selection_ghost_box, (OverlayRect{65, 5, 750, 435}));
  overlay.hover = series(0);
  // The view of the last state is reused on purpose. A sync that hides the frame leaves its old
  // box in place, which a fresh view couldn't show.
  sync_overlay_ui(overlay, view);
  EXPECT_FALSE(view.selection_visible);
  EXPECT_EQ(view.selection_box, (OverlayRect{140, 65, 600, 300}));  // hidden keeps its box
}

TEST(OverlayView, a_gap_drag_in_progress) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  overlay.selection = {series(0)};
  // The grip is copied, so it stays usable whatever happens to the layout's list.
  const Grip gap = *first_grip(*overlay.layout, grip::gap);
  PressedTarget pressed{grip_id_of(gap), {}, {0, 0}};
  // The preview takes the pointer in points, while last_point further down is in pixels, which is
  // why that one goes through the view's mapping. Both must describe the same pointer position.
  pressed.preview = drag_preview_at(pressed, overlay, gap.x + 10, gap.y + 30);
  ASSERT_TRUE(pressed.preview);
  overlay.pressed = pressed;
  overlay.last_point = overlay.view.map(gap.x + 10, gap.y + 30);
  const OverlayView view = synced(overlay);
  // The selected series loses its outlines during the drag, and the columns are shown as
  // highlights instead. The selection itself stays, as the next check shows.
  EXPECT_TRUE(view.outline_rows.empty());
  EXPECT_FALSE(view.nothing_selected);
  EXPECT_EQ(view.caption_text, pressed.preview->caption);
  EXPECT_EQ(view.caption_text.rfind("Gap ", 0), 0u);
  EXPECT_EQ(view.highlight_rows.size(), 4u);
  // Label text follows the zoom: 14 points at 1.5 pixels per point is 21 px.
  EXPECT_FLOAT_EQ(view.label_font_size, 14 * 1.5f);
  EXPECT_TRUE(view.plot_frame_path.empty());
  // The gap grip follows the pointer along the categories only.
  const PixelPoint anchor = overlay.view.map(gap.x, gap.y);
  const auto row = std::find_if(view.handle_rows.begin(), view.handle_rows.end(),
                                [](const HandleRow& r) { return r.active; });
  ASSERT_NE(row, view.handle_rows.end());
  EXPECT_EQ(row->kind, 2);
  // The 10 points moved sideways are 15 px. The 30 points moved down don't count for this grip.
  EXPECT_FLOAT_EQ(row->x, anchor.x + 15);
  EXPECT_FLOAT_EQ(row->y, anchor.y);
  // The grip's row is moved rather than drawn twice, and no other handle looks active.
  EXPECT_EQ(std::count_if(view.handle_rows.begin(), view.handle_rows.end(),
                          [](const HandleRow& r) { return r.active; }),
            1);
}

TEST(OverlayView, a_dragged_axis_end_marks_the_plots_corner) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  ASSERT_TRUE(overlay.layout->primary.present);
  overlay.pressed = PressedTarget{grip_id_of(*first_grip(*overlay.layout, grip::scale)), {}, {}};
  // The pointer is far from the corner, so a badge that followed it during the drag would stand
  // out below.
  overlay.last_point = PixelPoint{400, 80};
  OverlayView view = synced(overlay);
  // The plot's top-left corner (100, 50) is (140, 65) in pixels.
  EXPECT_EQ(std::make_pair(view.badge_x, view.badge_y), std::make_pair(134.0f, 59.0f));
  // Once the axis end is released, the badge goes back to the pointer.
  overlay.pressed.reset();
  view = synced(overlay);
  EXPECT_EQ(std::make_pair(view.badge_x, view.badge_y), std::make_pair(400.0f, 80.0f));
}

TEST(OverlayView, the_editor_on_a_label_a_line_value_and_an_axis_maximum) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  // The pair {1, 2} names the series and point of the text, and it is what links the open edit
  // below to this box.
  overlay.shown = {{"26", {1, 2}, TextBox{300, 100, 320, 110}}};
  overlay.edit = OverlayEdit{"26", edit_kind::wording, 0, {1, 2}, true, false};
  OverlayView view = synced(overlay);
  EXPECT_TRUE(view.editor_visible);
  // The editor is placed by the middle of the text's box, (310, 105) in points, and is as wide as
  // the box, 20 points or 30 px.
  EXPECT_EQ(std::make_pair(view.editor_x, view.editor_y), std::make_pair(455.0f, 147.5f));
  EXPECT_FLOAT_EQ(view.editor_width, 30);
  EXPECT_EQ(view.editor_text, "26");
  EXPECT_TRUE(view.editor_all_selected);

  // Refused: the editor stays with its invalid look.
  overlay.edit->text = "abc";
  overlay.edit->all_selected = false;
  overlay.edit->invalid = true;
  view = synced(overlay);
  EXPECT_TRUE(view.editor_invalid);
  EXPECT_FALSE(view.editor_all_selected);

  // The second axis's maximum: 14 px right of the plot's top-right corner.
  overlay.layout->second.present = true;
  overlay.edit = OverlayEdit{"80", edit_kind::axis_maximum, 1, {}, false, false};
  view = synced(overlay);
  EXPECT_TRUE(view.editor_visible);
  // The corner is at 740 px, and 740 + 14 = 754. An axis maximum has no text box to measure, so
  // the width is 0.
  EXPECT_EQ(std::make_pair(view.editor_x, view.editor_y), std::make_pair(754.0f, 65.0f));
  EXPECT_FLOAT_EQ(view.editor_width, 0);

  // A text item that no longer exists hides the editor; the edit itself stays open.
  overlay.edit = OverlayEdit{"x", edit_kind::wording, 0, {7, 7}, false, false};
  sync_overlay_ui(overlay, view);
  EXPECT_FALSE(view.editor_visible);
  // The reused view still holds the text of the edit before, since a hidden editor isn't updated.
  EXPECT_EQ(view.editor_text, "80");
}

TEST(OverlayView, the_editor_on_a_label_stands_over_its_laid_out_box_and_shows_each_character) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  // The label as the chart's layout placed it; the program keeps no shown texts of its own.
  const LabelHandle label{"26", 1, 2, 300, 100, 20, 10};
  // The box is given in the layout and the list of shown texts stays empty, so the editor has to
  // find its place through the layout's labels.
  overlay.layout->labels = {label};
  ASSERT_TRUE(overlay.shown.empty());
  overlay.edit =
      OverlayEdit{label.text, edit_kind::wording, 0, {label.series, label.point}, true, false};
  OverlayView view = synced(overlay);
  EXPECT_TRUE(view.editor_visible);
  const PixelPoint centre =
      overlay.view.map(label.left + label.width / 2, label.top + label.height / 2);
  EXPECT_EQ(std::make_pair(view.editor_x, view.editor_y), std::make_pair(centre.x, centre.y));
  EXPECT_FLOAT_EQ(view.editor_width, static_cast<float>(label.width * overlay.view.scale_x));
  EXPECT_TRUE(view.editor_all_selected);
  // The first character replaces the selected "26" and ends the selection; the others are added at
  // the end. Without that order the text would read "26Peak" or just "k".
  for (char32_t c : {U'P', U'e', U'a', U'k'})
    overlay_type_char(overlay, c);
  view = synced(overlay);
  EXPECT_TRUE(view.editor_visible);
  EXPECT_EQ(view.editor_text, "Peak");
  EXPECT_FALSE(view.editor_all_selected);
}

TEST(OverlayView, a_preview_without_a_caption_keeps_the_captions_place) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  DragOutcome preview;
  preview.caption = "Plot 1 × 2 cm";
  preview.anchor = {200, 100};
  // The fourth flag carries the side on which the caption is anchored, and it must reach the view
  // unchanged.
  preview.flags[3] = 2;
  overlay.preview_slot = preview;
  OverlayView view = synced(overlay);
  EXPECT_EQ(view.caption_text, "Plot 1 × 2 cm");
  EXPECT_EQ(view.caption_anchor, 2);
  overlay.preview_slot->caption.clear();
  // The new anchor would map to (-10, -10). An empty caption has to leave the old place alone, so
  // the caption doesn't jump there.
  overlay.preview_slot->anchor = {0, 0};
  // The state is synced into a copy of the earlier view, because a fresh view would have no place
  // to keep.
  view = [&] {
    OverlayView kept = view;
    sync_overlay_ui(overlay, kept);
    return kept;
  }();
  EXPECT_TRUE(view.caption_text.empty());
  EXPECT_EQ(std::make_pair(view.caption_x, view.caption_y), std::make_pair(290.0f, 140.0f));
}

TEST(OverlayView, the_shown_preview_marks_its_chosen_slot_and_target_box) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  DragOutcome label_drag;
  label_drag.chosen_position = 2;
  label_drag.moved_box = TextBox{200, 100, 220, 110};
  label_drag.position_boxes = {TextBox{0, 0, 1, 1}, TextBox{2, 2, 3, 3}, TextBox{4, 4, 5, 5}};
  overlay.drag_shown = label_drag;
  OverlayView view = synced(overlay);
  EXPECT_EQ(view.active_slot_index, 2);
  EXPECT_EQ(view.slot_rows.size(), 3u);
  EXPECT_TRUE(view.target_visible);
  // The box from (200, 100) to (220, 110) maps to (290, 140) with a size of 30 by 15 px.
  EXPECT_EQ(view.target_box, (OverlayRect{290, 140, 30, 15}));
  // The host's preview wins over the kept one; an index no slot can have marks none.
  DragOutcome far;
  // Cut down to 32 bits this index would become 0 and mark the first slot. It has to be checked
  // against its range before it is narrowed.
  far.chosen_position = std::uint64_t{1} << 40;
  overlay.preview_slot = far;
  view = synced(overlay);
  EXPECT_EQ(view.active_slot_index, -1);
  // The kept preview still has a box and three slots. None of them may show, because one preview
  // replaces the other as a whole.
  EXPECT_FALSE(view.target_visible);
  EXPECT_TRUE(view.slot_rows.empty());
}

TEST(OverlayView, the_hover_tip_and_the_typed_over_markers) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  overlay.tip = HoverTip{200, 100, "S1", "C2", "26", {200, 40, 40}, true};
  overlay.geometry->labels = {{1, 2, 300, 100, 20, 10}};
  // The first entry finds its box in the geometry's labels above. No label has series 5 and point
  // 5, so the second has nowhere to put a marker.
  overlay.layout->chart.style.typed = {{TextAt{TextAt::Label{1, 2}}, "typed", "26"},
                                       {TextAt{TextAt::Label{5, 5}}, "lost", ""}};
  OverlayView view = synced(overlay);
  EXPECT_TRUE(view.tip_visible);
  EXPECT_EQ(std::make_pair(view.tip_x, view.tip_y), std::make_pair(290.0f, 140.0f));
  EXPECT_EQ(view.tip_value, "26");
  EXPECT_EQ(view.tip_swatch_color, (corvella::core::Rgb{200, 40, 40}));
  // One marker at the label box's top-right corner; the entry without a box is skipped.
  EXPECT_EQ(view.warning_rows, (std::vector<OverlayRect>{{470, 140, 0, 0}}));
  overlay.pressed = PressedTarget{grip_id_of(*first_grip(*overlay.layout, grip::gap)), {}, {}};
  // The tip itself is still set in the model; a pressed grip is enough to hide it.
  EXPECT_FALSE(synced(overlay).tip_visible);
}

TEST(OverlayView, without_a_handle_layout_only_outlines_frame_and_tip_are_set) {
  OverlayModel overlay = overlay_of(ChartKind::clustered);
  overlay.selection = {series(0)};
  overlay.tip = HoverTip{200, 100, "S1", "C2", "26", {}, true};
  overlay.edit = OverlayEdit{"26", edit_kind::wording, 0, {1, 2}, true, false};
  overlay.shown = {{"26", {1, 2}, TextBox{300, 100, 320, 110}}};
  OverlayView view = synced(overlay);
  // These checks make sure that the first sync filled the handles and the editor, so that finding
  // them gone below proves the second sync cleared them.
  ASSERT_FALSE(view.handle_rows.empty());
  ASSERT_TRUE(view.editor_visible);
  overlay.layout.reset();
  // Syncing into the same view shows that missing layout data is removed rather than left over.
  // Outlines and the tip remain because they don't depend on the layout.
  sync_overlay_ui(overlay, view);
  EXPECT_FALSE(view.outline_rows.empty());
  EXPECT_TRUE(view.tip_visible);
  EXPECT_TRUE(view.handle_rows.empty());
  EXPECT_FALSE(view.editor_visible);
  EXPECT_FALSE(view.selection_visible);  // no layout, no plot box
  EXPECT_EQ(view.active_slot_index, -1);
  EXPECT_TRUE(view.plot_frame_path.empty());
}

}  // namespace
}  // namespace chart
