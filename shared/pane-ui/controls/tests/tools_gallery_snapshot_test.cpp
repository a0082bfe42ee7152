// The tools gallery against committed pictures at scale 1 and 1.5, with probes of the colours
// its parts are drawn in.
//
// A picture may differ by 2 per channel in at most 0.1 % of its pixels. On failure the actual
// picture, the expected one and a difference map go to the build folder;
// CORVELLA_UPDATE_SNAPSHOTS=1 writes the actual pictures over the committed ones (only after a
// person looked at them).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>

#include <cstdlib>

#include "../../platform/tests/snapshot_compare.h"
#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

class ToolsGallerySnapshot : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { desktop::install(&desk); }
  void TearDown() override { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

TEST_P(ToolsGallerySnapshot, matches_the_committed_picture) {
  const double scale = GetParam();
  pane_ui::WindowSurface surface;
  surface.window = pane_ui::UiWindow::create(QStringLiteral("ToolsGallery"));
  pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(800 * scale), scale, surface);
  for (int i = 0; i < 10; ++i) {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  const QImage actual =
      QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
             int(surface.height), QImage::Format_ARGB32_Premultiplied)
          .convertToFormat(QImage::Format_ARGB32);

  // Probes in logical pixels: the checked entry's tint beside its label, its teal underline, the
  // open menu button's grey, the teal button's face and the switch's teal track.
  const auto probe = [&](double x, double y) {
    return QColor(actual.pixel(int(x * scale), int(y * scale))).name(QColor::HexRgb).toUpper();
  };
  QQuickItem* root = surface.window->root();
  const auto at = [&](const char* name) {
    auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(item, nullptr) << name;
    return item ? item->mapToItem(root, QPointF(0, 0)) : QPointF();
  };
  const QPointF checked = at("gallery_checked");
  EXPECT_EQ(probe(checked.x() + 2, checked.y() + 2), QStringLiteral("#E8F3F2"));
  EXPECT_EQ(probe(checked.x() + 10, checked.y() + 28.5), QStringLiteral("#0F6B66"));
  const QPointF open = at("gallery_open");
  EXPECT_EQ(probe(open.x() + 2, open.y() + 2), QStringLiteral("#E0E0E0"));
  const QPointF teal = at("gallery_teal");
  EXPECT_EQ(probe(teal.x() + 3, teal.y() + 3), QStringLiteral("#0F6B66"));
  const QPointF toggle = at("gallery_switch");
  EXPECT_EQ(probe(toggle.x() + 284 - 8 - 26 + 4, toggle.y() + 15), QStringLiteral("#0F6B66"));

  const QString name = scale == 1.0 ? u"tools-1x"_qs : u"tools-1.5x"_qs;
  const QString expected_file =
      QStringLiteral(PANE_TOOLS_SNAPSHOT_DIR "/") + name + QStringLiteral(".png");
  pane_snapshot::expect_matches(actual, expected_file, QStringLiteral(PANE_TOOLS_SNAPSHOT_OUT_DIR),
                                name);
}

INSTANTIATE_TEST_SUITE_P(Scales, ToolsGallerySnapshot, ::testing::Values(1.0, 1.5),
                         [](const auto& info) { return info.param == 1.0 ? "x1" : "x1_5"; });

}  // namespace
