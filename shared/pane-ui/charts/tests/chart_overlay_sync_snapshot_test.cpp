// Pictures of the chart overlay as the program writes it from a chart's state, at scales 1 and
// 1.5 over a light page: a clustered chart's second series selected (its outlines, the chart's
// frame and its grips) and a gap drag mid-way (the caption, the highlighted columns and the
// active grip). CORVELLA_UPDATE_SNAPSHOTS=1 writes them anew, only after a person looked.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <functional>
#include <string>

#include "../../platform/tests/snapshot_compare.h"
#include "chart/facts.h"
#include "overlay_fixture.h"
#include "pane_ui/chart_overlay_sync.h"

namespace overlay_tests {
namespace {

// A clustered chart of three series over four categories in a plot 400 by 200 points at
// (100, 50), its overlay at 1.5 pixels per point.
chart::OverlayModel clustered_overlay() {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  data.categories = {"North", "South", "East", "West"};
  data.series.push_back(chart::ChartSeries{"2024", {18.0, 26.0, 31.0, 22.0}});
  data.series.push_back(chart::ChartSeries{"2025", {24.0, 29.0, 35.0, 27.0}});
  data.series.push_back(chart::ChartSeries{"2026", {30.0, 33.0, 42.0, 36.0}});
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
  model->shape_box = chart::TextBox{60, 20, 540, 290};
  chart::collect_grips(*model);
  chart::OverlayModel overlay;
  overlay.view = {-10, -10, 1.5, 1.5};
  overlay.geometry = chart::overlay_chart_of(*model, chart::TextBox{50, 10, 550, 300});
  overlay.chart_frame = chart::TextBox{50, 10, 550, 300};
  overlay.layout = std::move(model);
  return overlay;
}

const chart::Grip* grip_of_kind(const chart::HandleModel& model, std::uint8_t kind) {
  for (const chart::Grip& g : model.grips)
    if (g.kind == kind) return &g;
  return nullptr;
}

void series_selected(chart::OverlayModel& overlay) {
  overlay.selection = {chart::HitTarget{chart::HitTarget::Series{1}}};
}

void gap_dragged(chart::OverlayModel& overlay) {
  overlay.selection = {chart::HitTarget{chart::HitTarget::Series{0}}};
  const chart::Grip* gap = grip_of_kind(*overlay.layout, chart::grip::gap);
  ASSERT_NE(gap, nullptr);
  chart::PressedTarget pressed{chart::grip_id_of(*gap), {}, {0, 0}};
  pressed.preview = chart::drag_preview_at(pressed, overlay, gap->x + 10, gap->y + 30);
  overlay.pressed = pressed;
  overlay.last_point = overlay.view.map(gap->x + 10, gap->y + 30);
}

class ChartOverlaySyncSnapshotTest : public OverlayFixture,
                                     public ::testing::WithParamInterface<double> {
 public:
  void SetUp() override {
    width = 800;
    height = 500;
    OverlayFixture::SetUp();
  }
};

TEST_P(ChartOverlaySyncSnapshotTest, pictures) {
  const double scale = GetParam();
  struct Scene {
    const char* name;
    std::function<void(chart::OverlayModel&)> arrange;
  };
  const Scene scenes[] = {{"sync-selected-series", series_selected},
                          {"sync-gap-drag", gap_dragged}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    OverlayFixture::TearDown();
    SetUp();
    chart::OverlayModel overlay = clustered_overlay();
    scene.arrange(overlay);
    chart::OverlayView view;
    chart::sync_overlay_ui(overlay, view);
    pane_ui::write_overlay_view(view, root());
    wait(200);
    const QImage overlay_picture = picture(scale);
    QImage page(overlay_picture.size(), QImage::Format_ARGB32);
    page.fill(QColor(0xF7, 0xF7, 0xF5));
    QPainter painter(&page);
    painter.drawImage(0, 0, overlay_picture);
    painter.end();
    const QString name =
        QString::fromLatin1(scene.name) + (scale == 1.0 ? QString() : QStringLiteral("@1.5x"));
    pane_snapshot::expect_matches(
        page, QStringLiteral(PANE_CHART_OVERLAY_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_CHART_OVERLAY_SNAPSHOT_OUT_DIR), name);
  }
}

INSTANTIATE_TEST_SUITE_P(scales, ChartOverlaySyncSnapshotTest, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace overlay_tests
