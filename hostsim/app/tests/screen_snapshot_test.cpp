// The composed screen that `hostsim_app --slide-click 300,200 --screen-shot` wrote for the
// gallery's clustered chart: its part above the chart, where the chart toolbar stands over the
// chart's top edge and the chart's overlay shows its frame handles and plot frame over the slide,
// against the committed picture (CORVELLA_SCREEN_PICTURE names the shot).
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>

#include "snapshot_compare.h"

namespace {

TEST(ComposedScreen, shows_the_chart_toolbar_above_the_clicked_chart) {
  const char* shot = std::getenv("CORVELLA_SCREEN_PICTURE");
  ASSERT_NE(shot, nullptr) << "CORVELLA_SCREEN_PICTURE names the screen shot";
  const QImage screen(QString::fromUtf8(shot));
  ASSERT_FALSE(screen.isNull()) << shot;
  // The slide's title, the toolbar and the chart's top edge (the chart's frame begins at 160 px)
  // with the overlay's handles on it.
  const QImage part = screen.copy(QRect(0, 0, 720, 240));
  pane_snapshot::expect_matches(
      part, QStringLiteral(HOSTSIM_SNAPSHOT_DIR "/chart-toolbar-screen.png"),
      QStringLiteral(HOSTSIM_SNAPSHOT_OUT_DIR), QStringLiteral("chart-toolbar-screen"));
}

// The chart road's drag, pictured before its release, at 96 and at 144 DPI (the slide fitted to
// the window, so the chart stands on the same pixels): the gap grip held with its caption and the
// preview of the wider gaps over the chart. CORVELLA_ROAD_DIR names the folder scripts/chart-road
// wrote. At 144 DPI nothing of the layered toolbar window may show beyond its card.
TEST(ChartRoad, pictures_the_gap_drag_at_96_and_144_dpi) {
  const char* road = std::getenv("CORVELLA_ROAD_DIR");
  ASSERT_NE(road, nullptr) << "CORVELLA_ROAD_DIR names the road's folder";
  struct Case {
    const char* picture;
    const char* name;
  };
  for (const Case& c :
       {Case{"04-drag.png", "road-drag-96dpi"}, Case{"17-drag-144dpi.png", "road-drag-144dpi"}}) {
    SCOPED_TRACE(c.picture);
    const QImage screen(QString::fromUtf8(road) + QStringLiteral("/") +
                        QString::fromUtf8(c.picture));
    ASSERT_FALSE(screen.isNull()) << c.picture;
    // The chart with the held grip and its caption, and the toolbar window's lower right corner.
    const QImage part = screen.copy(QRect(60, 120, 960, 540));
    pane_snapshot::expect_matches(part,
                                  QStringLiteral(HOSTSIM_SNAPSHOT_DIR "/") +
                                      QString::fromUtf8(c.name) + QStringLiteral(".png"),
                                  QStringLiteral(HOSTSIM_SNAPSHOT_OUT_DIR),
                                  QString::fromUtf8(c.name));
  }
}

// Two charts selected together, each under its own overlay (frame grips, plot outline, grips),
// then the first one's gap grip held: its caption and wider gaps, the drag repeated on the second.
TEST(ChartRoad, pictures_the_overlays_of_two_charts_and_a_mirrored_drag) {
  const char* road = std::getenv("CORVELLA_ROAD_DIR");
  ASSERT_NE(road, nullptr) << "CORVELLA_ROAD_DIR names the road's folder";
  struct Case {
    const char* picture;
    const char* name;
  };
  for (const Case& c : {Case{"12-two-charts.png", "road-two-charts"},
                        Case{"13-mirrored-drag.png", "road-mirrored-drag"}}) {
    SCOPED_TRACE(c.picture);
    const QImage screen(QString::fromUtf8(road) + QStringLiteral("/") +
                        QString::fromUtf8(c.picture));
    ASSERT_FALSE(screen.isNull()) << c.picture;
    const QImage part = screen.copy(QRect(40, 400, 1200, 310));
    pane_snapshot::expect_matches(part,
                                  QStringLiteral(HOSTSIM_SNAPSHOT_DIR "/") +
                                      QString::fromUtf8(c.name) + QStringLiteral(".png"),
                                  QStringLiteral(HOSTSIM_SNAPSHOT_OUT_DIR),
                                  QString::fromUtf8(c.name));
  }
}

}  // namespace
