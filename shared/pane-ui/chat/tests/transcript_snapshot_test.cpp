// The transcript gallery (with its finished tool line's header hovered) and the empty chat view
// with the key notice, and the composer's gallery, against committed pictures at scale 1 and 1.5, with probes of the error
// notice's card, the hovered header of a line that opens and the summary's rules.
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

QQuickItem* find_named(QQuickItem* from, const QString& name) {
  for (QQuickItem* child : from->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = find_named(child, name)) return found;
  }
  return nullptr;
}

// The transcript's row at `index` of the model, or null while it does not exist.
QQuickItem* transcript_row(QQuickItem* root, int index) {
  QQuickItem* list = find_named(root, QStringLiteral("transcript_rows"));
  if (list == nullptr) return nullptr;
  for (QQuickItem* child : list->childItems()) {
    if (child->property("first_streaming_row").isValid() &&
        child->property("index").toInt() == index)
      return child;
  }
  return nullptr;
}

class TranscriptSnapshot : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
  }
  void TearDown() override {
    surface.window.reset();
    desktop::install(nullptr);
  }
  void show(const char* component) {
    const double scale = GetParam();
    surface.window = pane_ui::UiWindow::create(QString::fromLatin1(component));
    pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(800 * scale), scale, surface);
    settle();
  }
  void settle() {
    for (int i = 0; i < 10; ++i) {
      desk.clock().advance(10);
      pane_ui::update_toolkit();
      pane_ui::render_surface(surface);
    }
  }
  QImage picture() const {
    return QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                  int(surface.height), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32);
  }
  QString probe(const QImage& image, QPointF at) const {
    const double scale = GetParam();
    return QColor(image.pixel(int(at.x() * scale), int(at.y() * scale)))
        .name(QColor::HexRgb)
        .toUpper();
  }
  QPointF top_left(QQuickItem* item) const {
    return item ? item->mapToItem(surface.window->root(), QPointF(0, 0)) : QPointF();
  }
  void compare(const QImage& actual, const char* stem) {
    const QString name = QString::fromLatin1(stem) + (GetParam() == 1.0 ? u"-1x"_qs : u"-1.5x"_qs);
    pane_snapshot::expect_matches(
        actual, QStringLiteral(PANE_CHAT_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_CHAT_SNAPSHOT_OUT_DIR), name);
  }

  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
};

TEST_P(TranscriptSnapshot, the_transcript_gallery_matches_the_committed_picture) {
  show("TranscriptGallery");
  QQuickItem* root = surface.window->root();
  // The closed tool line's header under the pointer: it can open, so it greys.
  QQuickItem* closed_line = transcript_row(root, 3);
  ASSERT_NE(closed_line, nullptr);
  QQuickItem* header = find_named(closed_line, QStringLiteral("tool_header"));
  ASSERT_NE(header, nullptr);
  surface.window->mouse_move(top_left(header) + QPointF(header->width() - 40, 13));
  settle();
  const QImage actual = picture();
  EXPECT_EQ(probe(actual, top_left(header) + QPointF(header->width() - 40, 3)),
            QStringLiteral("#F0F0F0"));
  QQuickItem* error_notice = transcript_row(root, 5);
  ASSERT_NE(error_notice, nullptr);
  EXPECT_EQ(probe(actual, top_left(error_notice) + QPointF(error_notice->width() - 20, 8)),
            QStringLiteral("#FDF3F4"));
  QQuickItem* summary = transcript_row(root, 7);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(probe(actual, top_left(summary) + QPointF(16, 15.5)), QStringLiteral("#D1D1D1"));
  compare(actual, "transcript");
}

TEST_P(TranscriptSnapshot, the_empty_chat_with_the_key_notice_matches_the_committed_picture) {
  show("ChatViewGallery");
  const QImage actual = picture();
  QQuickItem* root = surface.window->root();
  EXPECT_NE(find_named(root, QStringLiteral("key_link")), nullptr);
  EXPECT_NE(find_named(root, QStringLiteral("chat_empty")), nullptr);
  compare(actual, "chat-empty");
}

TEST_P(TranscriptSnapshot, the_composer_gallery_matches_the_committed_picture) {
  show("ComposerGallery");
  const QImage actual = picture();
  QQuickItem* root = surface.window->root();
  // The empty box's send button is grey, the focused one's (with text) teal.
  QQuickItem* send = find_named(root, QStringLiteral("composer_send_button"));
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(probe(actual, top_left(send) + QPointF(4, 14)), QStringLiteral("#F3F3F3"));
  compare(actual, "composer");
}

INSTANTIATE_TEST_SUITE_P(Scales, TranscriptSnapshot, ::testing::Values(1.0, 1.5),
                         [](const auto& info) { return info.param == 1.0 ? "x1" : "x1_5"; });

}  // namespace
