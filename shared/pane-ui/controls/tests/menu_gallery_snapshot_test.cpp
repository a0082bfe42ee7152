// The menus' gallery against committed pictures at both scales, with probes of the colours the
// parts are drawn in.
//
// A picture may differ by 2 per channel in at most 0.1 % of its pixels (antialiasing and font
// rasterising differ slightly between library builds). On failure the actual picture, the expected
// one and a difference map are written to the build folder. Pictures are regenerated only on
// purpose, after a person looked: CORVELLA_UPDATE_SNAPSHOTS=1 writes the actual ones over the
// committed ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cstdlib>

#include "../../platform/tests/snapshot_compare.h"
#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

// Whether some pixel inside the logical rectangle has `color` (within 6 per channel).
bool shows_color(const QImage& picture, double scale, const QRectF& logical, QColor color) {
  const QRect area = QRectF(logical.topLeft() * scale, logical.size() * scale).toRect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      if (std::abs(qRed(p) - color.red()) <= 6 && std::abs(qGreen(p) - color.green()) <= 6 &&
          std::abs(qBlue(p) - color.blue()) <= 6)
        return true;
    }
  }
  return false;
}

class MenuGallerySnapshot : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { desktop::install(&desk); }
  void TearDown() override { desktop::install(nullptr); }

  QImage picture(double scale) {
    pane_ui::WindowSurface surface;
    surface.window = pane_ui::UiWindow::create(QStringLiteral("MenuGallery"));
    pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(800 * scale), scale, surface);
    for (int i = 0; i < 3; ++i) {
      pane_ui::update_toolkit();
      pane_ui::render_surface(surface);
    }
    return QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                  int(surface.height), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32);
  }

  desktop::SimDesktop desk;
};

TEST_P(MenuGallerySnapshot, matches_the_committed_picture_and_its_colours) {
  const double scale = GetParam();
  const QImage actual = picture(scale);

  // The menu stands at (16, 16); its rows start 4 px down and in, 30 px each.
  const double row_x = 16 + 4;
  auto row_y = [](int index) { return 16 + 4 + 30.0 * index + (index >= 3 ? 9 : 0); };
  EXPECT_TRUE(shows_color(actual, scale, {row_x + 150, row_y(0) + 10, 20, 10}, QColor("#F0F0F0")))
      << "highlighted row";
  EXPECT_TRUE(shows_color(actual, scale, {row_x + 7, row_y(1) + 11, 10, 8}, QColor("#0F6B66")))
      << "check mark";
  EXPECT_TRUE(
      shows_color(actual, scale, {row_x + 240 - 8 - 96, row_y(6) + 4, 96, 22}, QColor("#C50F1F")))
      << "invalid value";
  EXPECT_TRUE(shows_color(actual, scale, {16 + 4, 680 + 2 + 4, 10, 16}, QColor("#E8F3F2")))
      << "chosen option chip";
  EXPECT_FALSE(shows_color(actual, scale, {row_x + 150, row_y(2) + 10, 20, 10}, QColor("#F0F0F0")))
      << "a plain row has no fill";

  const QString name = scale == 1.0 ? u"menus-1x"_qs : u"menus-1.5x"_qs;
  const QString expected_file =
      QStringLiteral(PANE_MENU_SNAPSHOT_DIR "/") + name + QStringLiteral(".png");
  pane_snapshot::expect_matches(actual, expected_file, QStringLiteral(PANE_MENU_SNAPSHOT_OUT_DIR),
                                name);
}

INSTANTIATE_TEST_SUITE_P(Scales, MenuGallerySnapshot, ::testing::Values(1.0, 1.5),
                         [](const auto& info) { return info.param == 1.0 ? "x1" : "x1_5"; });

}  // namespace
