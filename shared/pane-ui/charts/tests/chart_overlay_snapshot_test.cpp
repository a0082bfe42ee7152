// Pictures of the chart overlay at scales 1 and 1.5 over a light page standing in for the slide:
// a selected series with its grips, a gap drag with its caption and guides, the hover tip over a
// point, the editor open on a label, a pie's angle grip and the tip card near the window's edge.
// The overlay gets the picture as the program writes it for a 400 x 300 chart; the page paints
// the chart under it. CORVELLA_UPDATE_SNAPSHOTS=1 writes them anew, only after a person looked.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "overlay_fixture.h"

namespace overlay_tests {
namespace {

using pane_ui::HandleRow;
using pane_ui::OutlineRow;
using pane_ui::OverlayRect;

const QColor series_colours[] = {QColor(0x44, 0x72, 0xC4), QColor(0xED, 0x7D, 0x31),
                                 QColor(0xA5, 0xA5, 0xA5)};

// Three categories of three series: 22 px columns, 2 px apart, 38 px between categories.
QRectF column_box(int category, int series) {
  const double heights[3][3] = {{120, 90, 60}, {150, 100, 80}, {100, 130, 70}};
  const double x = 70 + category * 110 + series * 24;
  return {x, 250 - heights[category][series], 22, heights[category][series]};
}

void paint_columns(QPainter& painter) {
  for (int category = 0; category < 3; ++category)
    for (int series = 0; series < 3; ++series)
      painter.fillRect(column_box(category, series), series_colours[series]);
  painter.setPen(QColor(0xBF, 0xBF, 0xBF));
  painter.drawLine(QPointF(40, 250.5), QPointF(380, 250.5));
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.drawText(QPointF(150, 24), QStringLiteral("Revenue 2026"));
}

const QPointF pie_centre(200, 150);
const double pie_radius = 100;

void paint_pie(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(pie_centre.x() - pie_radius, pie_centre.y() - pie_radius, 2 * pie_radius,
                      2 * pie_radius);
  const int spans[] = {150, 120, 90};
  int start = 90;
  for (int slice = 0; slice < 3; ++slice) {
    painter.setPen(Qt::white);
    painter.setBrush(series_colours[slice]);
    painter.drawPie(bounds, start * 16, -spans[slice] * 16);
    start -= spans[slice];
  }
}

struct Scene {
  const char* name;
  std::function<void(QPainter&)> page;
  std::function<void(OverlayFixture&)> arrange;
};

QString box_path(const QRectF& box) {
  return QStringLiteral("M %1 %2 L %3 %2 L %3 %4 L %1 %4 Z")
      .arg(box.left())
      .arg(box.top())
      .arg(box.right())
      .arg(box.bottom());
}

class ChartOverlaySnapshotTest : public OverlayFixture,
                                 public ::testing::WithParamInterface<double> {
 protected:
  QImage on_page(const Scene& scene, double scale) {
    const QImage overlay = picture(scale);
    QImage page(overlay.size(), QImage::Format_ARGB32);
    page.fill(QColor(0xF7, 0xF7, 0xF5));
    QPainter painter(&page);
    painter.scale(scale, scale);
    scene.page(painter);
    painter.resetTransform();
    painter.drawImage(0, 0, overlay);
    painter.end();
    return page;
  }
};

// Series 2 selected: its three columns outlined strong, the group's outline, the plot frame, a
// value grip on top of each column and the hovered one active.
void selected_series(OverlayFixture& f) {
  std::vector<OutlineRow> outlines;
  std::vector<HandleRow> handles;
  for (int category = 0; category < 3; ++category) {
    const QRectF box = column_box(category, 1);
    outlines.push_back({.emphasized = true,
                        .height = box.height(),
                        .width = box.width(),
                        .x = box.x(),
                        .y = box.y()});
    handles.push_back({.active = category == 1, .kind = 2, .x = box.center().x(), .y = box.top()});
  }
  f.rows("outline_rows", outlines);
  f.rows("handle_rows", handles);
  f.set("nothing_selected", true);
  f.set("plot_frame_path", box_path(QRectF(40, 20, 340, 230)));
  f.set("element_outline_path", box_path(QRectF(92, 98, 246, 154)));
  f.set("selection_visible", true);
  f.set("selection_box", QRectF(88, 94, 254, 162));
}

// The gap between categories dragged: the columns of the first category outlined, orange guides
// at the gap's edges, the gap's bar grip active, the slots it snaps to and the caption.
void gap_drag(OverlayFixture& f) {
  std::vector<OutlineRow> outlines;
  for (int series = 0; series < 3; ++series) {
    const QRectF box = column_box(0, series);
    outlines.push_back({.height = box.height(), .width = box.width(), .x = box.x(), .y = box.y()});
  }
  f.rows("outline_rows", outlines);
  f.rows("handle_rows", std::vector<HandleRow>{{.active = true, .kind = 3, .x = 160, .y = 200},
                                               {.kind = 3, .x = 271, .y = 200}});
  f.set("nothing_selected", false);
  f.set("guide_path", QStringLiteral("M 140 30 L 140 250 M 180 30 L 180 250"));
  f.rows("slot_rows", std::vector<OverlayRect>{{.height = 12, .width = 28, .x = 147, .y = 256},
                                               {.height = 12, .width = 28, .x = 184, .y = 256}});
  f.set("active_slot_index", 0);
  f.set("feedback_visible", true);
  f.set("feedback_box", QRectF(70, 130, 70, 120));
  f.set("caption_text", QStringLiteral("Gap width 150%"));
  f.set("caption_x", 160);
  f.set("caption_y", 120);
  f.set("caption_anchor", 0);
}

// The pointer over a column: the column highlighted and the tip card beside it.
void hover_tip(OverlayFixture& f) {
  const QRectF box = column_box(1, 1);
  f.rows("highlight_rows", std::vector<OverlayRect>{OverlayRect::of(box)});
  f.set("tip_visible", true);
  f.set("tip_x", box.center().x());
  f.set("tip_y", box.top());
  f.set("tip_title", QStringLiteral("Series 2"));
  f.set("tip_label", QStringLiteral("Category 2"));
  f.set("tip_value", QStringLiteral("100"));
  f.set("tip_swatch_color", series_colours[1]);
}

// The chart's title being edited in place: the label's frame and the editor over it.
void editor_open(OverlayFixture& f) {
  f.set("selection_visible", true);
  f.set("selection_accent", true);
  f.set("selection_box", QRectF(140, 6, 120, 26));
  f.set("editor_visible", true);
  f.set("editor_text", QStringLiteral("Revenue 2027"));
  f.set("editor_x", 200);
  f.set("editor_y", 19);
  f.set("editor_width", 90);
}

// A pie's first-slice angle grip dragged: the slice's outline, the line from the centre, the
// active round grip on the rim and the angle's caption.
void pie_angle(OverlayFixture& f) {
  const double angle = 30 * M_PI / 180;
  const QPointF grip(pie_centre.x() + pie_radius * std::sin(angle),
                     pie_centre.y() - pie_radius * std::cos(angle));
  // The slice's outline through points every 10 degrees of its rim, and the box about them.
  QString commands = QStringLiteral("M %1 %2").arg(pie_centre.x()).arg(pie_centre.y());
  double left = pie_centre.x(), top = pie_centre.y(), right = left, bottom = top;
  for (int degrees = 0; degrees <= 150; degrees += 10) {
    const double a = degrees * M_PI / 180;
    const QPointF rim(pie_centre.x() + pie_radius * std::sin(a),
                      pie_centre.y() - pie_radius * std::cos(a));
    commands += QStringLiteral(" L %1 %2").arg(rim.x()).arg(rim.y());
    left = std::min(left, rim.x());
    top = std::min(top, rim.y());
    right = std::max(right, rim.x());
    bottom = std::max(bottom, rim.y());
  }
  commands += QStringLiteral(" Z");
  const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
  f.rows("outline_rows", std::vector<OutlineRow>{{.commands = commands,
                                                  .draws_path = true,
                                                  .emphasized = true,
                                                  .height = bounds.height(),
                                                  .width = bounds.width(),
                                                  .x = bounds.x(),
                                                  .y = bounds.y()}});
  f.set("guide_path", QStringLiteral("M 200 150 L %1 %2").arg(grip.x()).arg(grip.y()));
  f.rows("handle_rows",
         std::vector<HandleRow>{{.active = true, .kind = 0, .x = grip.x(), .y = grip.y()}});
  f.set("nothing_selected", false);
  f.set("caption_text", QStringLiteral("Angle 30°"));
  f.set("caption_x", grip.x());
  f.set("caption_y", grip.y());
  f.set("caption_anchor", 2);
}

// The tip card for a column near the window's top right corner: it opens to the left of the
// point and is held at the top; the column carries a warning badge.
void panel_near_edge(OverlayFixture& f) {
  f.rows("warning_rows", std::vector<OverlayRect>{{.x = 390, .y = 12}, {.x = 173, .y = 96}});
  f.set("tip_visible", true);
  f.set("tip_x", 390);
  f.set("tip_y", 12);
  f.set("tip_title", QStringLiteral("Series 3, Category 3"));
  f.set("tip_label", QStringLiteral("Share of total"));
  f.set("tip_value", QStringLiteral("26.4%"));
  f.set("tip_swatch_color", series_colours[2]);
  f.set("badge_text", QStringLiteral("Outside the axis"));
  f.set("badge_x", 250);
  f.set("badge_y", 60);
}

TEST_P(ChartOverlaySnapshotTest, pictures) {
  const double scale = GetParam();
  const Scene scenes[] = {{"selected-series", paint_columns, selected_series},
                          {"gap-drag", paint_columns, gap_drag},
                          {"hover-tip", paint_columns, hover_tip},
                          {"editor-open", paint_columns, editor_open},
                          {"pie-angle", paint_pie, pie_angle},
                          {"panel-near-edge", paint_columns, panel_near_edge}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    OverlayFixture::TearDown();
    OverlayFixture::SetUp();
    scene.arrange(*this);
    // Let the grips' growth and fill reach their ends.
    wait(200);
    const QString name =
        QString::fromLatin1(scene.name) + (scale == 1.0 ? QString() : QStringLiteral("@1.5x"));
    pane_snapshot::expect_matches(
        on_page(scene, scale),
        QStringLiteral(PANE_CHART_OVERLAY_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_CHART_OVERLAY_SNAPSHOT_OUT_DIR), name);
  }
}

INSTANTIATE_TEST_SUITE_P(scales, ChartOverlaySnapshotTest, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace overlay_tests
