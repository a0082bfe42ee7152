// ModelPickerGallery against its committed picture at scale 1.5, with probes of the highlighted
// row, the chosen harness's face and the rail.
//
// A picture may differ by 2 per channel in at most 0.1 % of its pixels. On failure the actual
// picture, the expected one and a difference map go to the build folder;
// CORVELLA_UPDATE_SNAPSHOTS=1 writes the actual picture over the committed one (only after a
// person looked at it).
#include <gtest/gtest.h>

#include <QImage>

#include "../../platform/tests/snapshot_compare.h"
#include "picker_view_fixture.h"

namespace picker_view_test {
namespace {

class PickerGallerySnapshot : public PickerViewFixture {
 protected:
  QImage picture() const {
    return QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                  int(surface.height), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32);
  }
  QString probe(const QImage& image, QPointF at) const {
    return QColor(image.pixel(int(at.x() * 1.5), int(at.y() * 1.5))).name().toUpper();
  }
};

TEST_F(PickerGallerySnapshot, the_gallery_matches_the_committed_picture) {
  surface.window = pane_ui::UiWindow::create(QStringLiteral("ModelPickerGallery"));
  resize(400, 560, 1.5);
  advance(100);
  const QImage actual = picture();
  QQuickItem* gallery_picker = part("gallery_picker");
  ASSERT_NE(gallery_picker, nullptr);
  const QPointF origin = rect(gallery_picker).topLeft();
  EXPECT_EQ(probe(actual, origin + QPointF(20, 300)), QStringLiteral("#F3F3F3"));  // the rail
  EXPECT_EQ(probe(actual, origin + QPointF(43.5, 300)), QStringLiteral("#E0E0E0"));
  EXPECT_EQ(probe(actual, origin + QPointF(8, 81)), QStringLiteral("#FFFFFF"));  // OpenRouter
  QQuickItem* highlighted = part("model_list", gallery_picker);
  ASSERT_NE(highlighted, nullptr);
  // The highlighted third row (index 2) of the list, away from its texts.
  const QPointF list = rect(highlighted).topLeft();
  EXPECT_EQ(probe(actual, list + QPointF(250, 2 * 38 + 19)), QStringLiteral("#F0F0F0"));
  pane_snapshot::expect_matches(
      actual, QStringLiteral(PANE_PICKER_SNAPSHOT_DIR "/model-picker-1.5x.png"),
      QStringLiteral(PANE_PICKER_SNAPSHOT_OUT_DIR), QStringLiteral("model-picker-1.5x"));
}

// ModelSettingsGallery: the key prompt empty and refused, the sign-in note, the settings of
// OpenRouter, Claude Code and OpenCode, and the effort row with "Med" chosen.
TEST_F(PickerGallerySnapshot, the_settings_gallery_matches_the_committed_picture) {
  surface.window = pane_ui::UiWindow::create(QStringLiteral("ModelSettingsGallery"));
  resize(680, 760, 1.5);
  advance(100);
  const QImage actual = picture();
  QQuickItem* prompt = part("gallery_key_prompt");
  ASSERT_NE(prompt, nullptr);
  // The prompt's teal panel beside its sentence, and the chosen chip's white face.
  EXPECT_EQ(probe(actual, rect(prompt).topLeft() + QPointF(10, 3)), QStringLiteral("#E8F3F2"));
  QQuickItem* chosen = part("effort_chip_2", part("gallery_effort"));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(probe(actual, rect(chosen).topLeft() + QPointF(3, 11)), QStringLiteral("#FFFFFF"));
  pane_snapshot::expect_matches(
      actual, QStringLiteral(PANE_PICKER_SNAPSHOT_DIR "/model-settings-1.5x.png"),
      QStringLiteral(PANE_PICKER_SNAPSHOT_OUT_DIR), QStringLiteral("model-settings-1.5x"));
}

}  // namespace
}  // namespace picker_view_test
