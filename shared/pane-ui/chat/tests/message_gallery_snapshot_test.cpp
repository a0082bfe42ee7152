// The message gallery against committed pictures at scale 1 and 1.5, with probes of the user
// bubble, the answer bubble, the error box and the rejected chip's border.
//
// A picture may differ by 2 per channel in at most 0.1 % of its pixels. On failure the actual
// picture, the expected one and a difference map go to the build folder;
// CORVELLA_UPDATE_SNAPSHOTS=1 writes the actual pictures over the committed ones (only after a
// person looked at them).
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include "../../platform/tests/snapshot_compare.h"
#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

// The items named `name` in the item tree under `from`.
void named_items(QQuickItem* from, const QString& name, QList<QQuickItem*>& found) {
  for (QQuickItem* child : from->childItems()) {
    if (child->objectName() == name) found.push_back(child);
    named_items(child, name, found);
  }
}

QQuickItem* named_item(QQuickItem* from, const char* name) {
  QList<QQuickItem*> found;
  named_items(from, QString::fromLatin1(name), found);
  return found.value(0);
}

class MessageGallerySnapshot : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { desktop::install(&desk); }
  void TearDown() override { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

TEST_P(MessageGallerySnapshot, matches_the_committed_picture) {
  const double scale = GetParam();
  pane_ui::WindowSurface surface;
  surface.window = pane_ui::UiWindow::create(QStringLiteral("MessageGallery"));
  pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(1200 * scale), scale, surface);
  for (int i = 0; i < 10; ++i) {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  const QImage actual =
      QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
             int(surface.height), QImage::Format_ARGB32_Premultiplied)
          .convertToFormat(QImage::Format_ARGB32);
  const auto probe = [&](QPointF at) {
    return QColor(actual.pixel(int(at.x() * scale), int(at.y() * scale)))
        .name(QColor::HexRgb)
        .toUpper();
  };
  QQuickItem* root = surface.window->root();
  const auto item = [&](const char* message, const char* part) -> QQuickItem* {
    QQuickItem* holder = named_item(root, message);
    EXPECT_NE(holder, nullptr) << message;
    if (holder == nullptr) return nullptr;
    QQuickItem* found = part ? named_item(holder, part) : holder;
    EXPECT_NE(found, nullptr) << part;
    return found;
  };
  const auto top_left = [&](QQuickItem* it) {
    return it ? it->mapToItem(root, QPointF(0, 0)) : QPointF();
  };
  EXPECT_EQ(probe(top_left(item("gallery_user", "message_bubble")) + QPointF(4, 20)),
            QStringLiteral("#0F6B66"));
  EXPECT_EQ(probe(top_left(item("gallery_answer", "message_bubble")) + QPointF(4, 20)),
            QStringLiteral("#F3F3F3"));
  EXPECT_EQ(probe(top_left(item("gallery_error", "code_box")) + QPointF(3, 8)),
            QStringLiteral("#FDF3F4"));
  // The second chip of the files-only message is the rejected one: its border's left edge.
  QQuickItem* files = item("gallery_files_only", "message_strip");
  QList<QQuickItem*> cards;
  if (files) named_items(files, QStringLiteral("chip_card"), cards);
  ASSERT_EQ(cards.size(), 2);
  QQuickItem* rejected =
      cards[0]->mapToItem(root, QPointF()).y() > cards[1]->mapToItem(root, QPointF()).y()
          ? cards[0]
          : cards[1];
  EXPECT_EQ(probe(top_left(rejected) + QPointF(0.5, 22)), QStringLiteral("#C50F1F"));

  const QString name = scale == 1.0 ? u"messages-1x"_qs : u"messages-1.5x"_qs;
  const QString expected_file =
      QStringLiteral(PANE_CHAT_SNAPSHOT_DIR "/") + name + QStringLiteral(".png");
  pane_snapshot::expect_matches(actual, expected_file, QStringLiteral(PANE_CHAT_SNAPSHOT_OUT_DIR),
                                name);
}

INSTANTIATE_TEST_SUITE_P(Scales, MessageGallerySnapshot, ::testing::Values(1.0, 1.5),
                         [](const auto& info) { return info.param == 1.0 ? "x1" : "x1_5"; });

}  // namespace
