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

}  // namespace
