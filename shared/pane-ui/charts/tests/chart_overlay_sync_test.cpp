// The overlay's picture written into the real ChartOverlayWindow: the properties take the
// view's values, and the row lists change in place, row by row, only where a row changed.
#include <QColor>
#include <QRectF>
#include <QSignalSpy>

#include "chart/facts.h"
#include "overlay_fixture.h"
#include "pane_ui/chart_overlay_sync.h"

namespace overlay_tests {
namespace {

// Counts the row writes a record model announces: replaced, appended and removed rows and
// whole resets.
struct RowWrites {
  explicit RowWrites(QObject* model)
      : changed(model, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>))),
        inserted(model, SIGNAL(rowsInserted(QModelIndex, int, int))),
        removed(model, SIGNAL(rowsRemoved(QModelIndex, int, int))),
        reset(model, SIGNAL(modelReset())) {}
  int total() const { return changed.count() + inserted.count() + removed.count() + reset.count(); }
  QSignalSpy changed;
  QSignalSpy inserted;
  QSignalSpy removed;
  QSignalSpy reset;
};

// A clustered chart of two series over four categories in a plot 400 by 200 points at
// (100, 50), shown at 1.5 pixels per point.
chart::OverlayModel column_overlay() {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  data.categories = {"A", "B", "C", "D"};
  data.series.push_back(chart::ChartSeries{"North", {10.0, 20.0, 30.0, 40.0}});
  data.series.push_back(chart::ChartSeries{"South", {15.0, 25.0, 12.0, 33.0}});
  chart::Tag tag = chart::chart_facts(data, {});
  chart::PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_max = 50;
  frame.category_count = 4;
  std::optional<chart::HandleModel> model = chart::build_handle_model(
      chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr), frame, 1 / 1.5);
  EXPECT_TRUE(model.has_value());
  chart::OverlayModel overlay;
  overlay.view = {-60, -20, 1.5, 1.5};
  overlay.geometry = chart::overlay_chart_of(*model, {50, 20, 550, 290});
  overlay.chart_frame = chart::TextBox{50, 20, 550, 290};
  overlay.layout = std::move(model);
  return overlay;
}

class ChartOverlaySyncTest : public OverlayFixture {
 protected:
  void SetUp() override {
    width = 800;
    height = 500;
    OverlayFixture::SetUp();
  }
  QObject* model(const char* name) const { return get(name).value<QObject*>(); }
  int count(const char* name) const { return model(name)->property("count").toInt(); }
};

TEST_F(ChartOverlaySyncTest, the_window_takes_the_views_values) {
  chart::OverlayModel overlay = column_overlay();
  overlay.selection = {chart::HitTarget{chart::HitTarget::Series{1}}};
  overlay.tip = chart::HoverTip{200, 100, "South", "C", "12", {200, 40, 40}, true};
  overlay.shown = {{"12", {1, 2}, chart::TextBox{300, 100, 320, 110}}};
  overlay.edit = chart::OverlayEdit{"12", chart::edit_kind::wording, 0, {1, 2}, true, false};
  chart::OverlayView view;
  view.toolbar_visible = true;
  view.toolbar_box = {100, 20, 300, 36};
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());

  // The host's toolbar rectangle survives the sync and reaches the window.
  EXPECT_TRUE(get("toolbar_visible").toBool());
  EXPECT_EQ(get("toolbar_box").toRectF(), QRectF(100, 20, 300, 36));
  EXPECT_EQ(count("outline_rows"), 4);
  EXPECT_EQ(count("handle_rows"), static_cast<int>(view.handle_rows.size()));
  EXPECT_TRUE(get("selection_visible").toBool());
  EXPECT_EQ(get("selection_box").toRectF(), QRectF(90, 55, 600, 300));
  EXPECT_TRUE(get("tip_visible").toBool());
  EXPECT_EQ(get("tip_title").toString(), QStringLiteral("South"));
  EXPECT_EQ(get("tip_swatch_color").value<QColor>(), QColor(200, 40, 40));
  EXPECT_TRUE(get("editor_visible").toBool());
  EXPECT_TRUE(get("editor_all_selected").toBool());
  EXPECT_DOUBLE_EQ(real("editor_x"), 405);
  EXPECT_DOUBLE_EQ(real("label_font_size"), 21);
  EXPECT_TRUE(get("nothing_selected").toBool());
  // The window's layers follow: the glow frame, four outline boxes and the editor.
  EXPECT_EQ(instances(2), 1);
  EXPECT_EQ(instances(3), 4);
  EXPECT_EQ(instances(23), 1);
}

TEST_F(ChartOverlaySyncTest, rows_are_updated_in_place_and_only_where_they_changed) {
  chart::OverlayModel overlay = column_overlay();
  overlay.selection = {chart::HitTarget{chart::HitTarget::Series{0}}};
  chart::OverlayView view;
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  QObject* handles = model("handle_rows");
  QObject* outlines = model("outline_rows");
  ASSERT_NE(handles, nullptr);
  RowWrites handle_writes(handles);
  RowWrites outline_writes(outlines);

  // The same state again: nothing is written.
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  EXPECT_EQ(handle_writes.total(), 0);
  EXPECT_EQ(outline_writes.total(), 0);

  // Hovering a grip makes that one row active: one row replaced, the models kept.
  overlay.hover_handle = chart::grip_id_of(overlay.layout->grips.front());
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  EXPECT_EQ(model("handle_rows"), handles);
  EXPECT_EQ(handle_writes.changed.count(), 1);
  EXPECT_EQ(handle_writes.total(), 1);
  EXPECT_EQ(outline_writes.total(), 0);

  // Hovering the other series appends its four boxes after the selection's (the hover row of
  // the grip goes back to plain: one more row replaced).
  overlay.hover_handle.reset();
  overlay.hover = chart::HitTarget{chart::HitTarget::Series{1}};
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  EXPECT_EQ(count("outline_rows"), 8);
  EXPECT_EQ(outline_writes.inserted.count(), 4);
  EXPECT_EQ(outline_writes.reset.count(), 0);

  // Selecting one point: the first row is replaced and the surplus removed from the end.
  overlay.hover.reset();
  overlay.selection = {chart::HitTarget{chart::HitTarget::Point{0, 1}}};
  RowWrites fewer(outlines);
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  EXPECT_EQ(count("outline_rows"), 1);
  EXPECT_EQ(fewer.changed.count(), 1);
  ASSERT_EQ(fewer.removed.count(), 7);
  EXPECT_EQ(fewer.removed.first().at(1).toInt(), 7);  // the last row goes first
  EXPECT_EQ(fewer.removed.last().at(1).toInt(), 1);
  EXPECT_EQ(model("outline_rows"), outlines);
}

TEST_F(ChartOverlaySyncTest, a_drag_in_progress_and_a_chart_unloaded) {
  chart::OverlayModel overlay = column_overlay();
  const chart::Grip* gap = nullptr;
  for (const chart::Grip& g : overlay.layout->grips)
    if (g.kind == chart::grip::gap) gap = &g;
  ASSERT_NE(gap, nullptr);
  chart::PressedTarget pressed{chart::grip_id_of(*gap), {}, {0, 0}};
  pressed.preview = chart::drag_preview_at(pressed, overlay, gap->x + 12, gap->y);
  overlay.pressed = pressed;
  overlay.last_point = overlay.view.map(gap->x + 12, gap->y);
  chart::OverlayView view;
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  EXPECT_FALSE(get("nothing_selected").toBool());
  EXPECT_EQ(get("caption_text").toString().left(4), QStringLiteral("Gap "));
  EXPECT_EQ(count("highlight_rows"), 4);
  EXPECT_EQ(instances(11), 4);
  EXPECT_EQ(instances(19), 1);

  // The chart goes: its handle rows and preview go with it, row by row from the end.
  QObject* handles = model("handle_rows");
  RowWrites writes(handles);
  const int rows = count("handle_rows");
  overlay.layout.reset();
  overlay.pressed.reset();
  chart::sync_overlay_ui(overlay, view);
  pane_ui::write_overlay_view(view, root());
  EXPECT_EQ(count("handle_rows"), 0);
  EXPECT_EQ(writes.removed.count(), rows);
  EXPECT_EQ(count("highlight_rows"), 0);
  EXPECT_TRUE(get("caption_text").toString().isEmpty());
  EXPECT_EQ(get("active_slot_index").toInt(), -1);
  EXPECT_EQ(instances(19), 0);
}

}  // namespace
}  // namespace overlay_tests
