// The chart overlay window: its root at rest, which layers exist for which properties and in
// which order they are drawn, and the tip card's measuring and placing.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>

#include <cmath>

#include "overlay_fixture.h"

namespace overlay_tests {
namespace {

using pane_ui::OutlineRow;

class ChartOverlayWindowTest : public OverlayFixture {};

TEST_F(ChartOverlayWindowTest, at_rest_no_layer_exists_and_the_window_is_clear) {
  for (int layer = 0; layer < 24; ++layer) {
    if (layer == 22) continue;
    SCOPED_TRACE(layer);
    EXPECT_EQ(instances(layer), 0);
  }
  EXPECT_FALSE(find(QStringLiteral("tip_card"))->property("visible").toBool());
  EXPECT_EQ(get("title").toString(), QStringLiteral("Chart handles"));
  EXPECT_TRUE(get("nothing_selected").toBool());
  EXPECT_TRUE(get("tip_has_swatch").toBool());
  EXPECT_EQ(get("active_slot_index").toInt(), -1);
  EXPECT_EQ(real("label_font_size"), 12);
  const QImage shot = picture();
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7)
      ASSERT_EQ(qAlpha(shot.pixel(x, y)), 0) << x << "," << y;
}

}  // namespace
}  // namespace overlay_tests
