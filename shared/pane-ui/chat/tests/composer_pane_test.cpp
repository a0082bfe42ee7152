// The composer in the task pane window: a chip's hint bubble opens after the window's 450 ms and
// not before, and the pane with typed text (two lines, one a Shift+Return away) against a
// committed picture at scale 1.5.
#include <gtest/gtest.h>

#include <QImage>

#include "../../platform/tests/snapshot_compare.h"
#include "../../platform/tests/surface_fixture.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"
#include "pane_ui/task_pane_root.hpp"

namespace {

using pane_ui::ComposerChipRow;

// Each test calls open() first: the helpers reach the pane through surface.window, which only
// open() creates.
class ComposerPane : public pane_test::SurfaceFixture {
 protected:
  void open(double scale = 1.0) {
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    resize(400, 800, scale);
    surface.window->globals().composer_state()->set_chip_rows(&chips);
    pane().focus_composer();
    frame();
  }
  pane_ui::TaskPaneRoot& pane() const {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root());
  }
  // Takes the first child that has an edit_count property, since the chips item may hold other
  // children. Null when no chip has been built, so the test asserts on it before hovering.
  QQuickItem* chip() const {
    for (QQuickItem* child : part("composer_chips")->childItems())
      if (child->property("edit_count").isValid()) return child;
    return nullptr;
  }
  // Goes by code points rather than UTF-16 units, so a character outside the basic plane arrives
  // as one call, not two surrogate halves.
  void type(const QString& text) {
    for (char32_t c : text.toUcs4())
      window().typed_char(c);
    frame();
  }

  pane_ui::RecordListModel<ComposerChipRow> chips;
};

TEST_F(ComposerPane, a_chips_hint_opens_after_450_ms_on_it_and_not_at_449) {
  open();
  // One letter and 16 no-break spaces: the chip's row below, position 1 and span 16, covers
  // exactly the spaces after the "a".
  QMetaObject::invokeMethod(
      part("composer"), "write_text",
      Q_ARG(QVariant, QStringLiteral("a") + QString(QChar(0xA0)).repeated(16)), Q_ARG(QVariant, 0));
  chips.assign({ComposerChipRow{.label = QStringLiteral("pptx"),
                                .hint = QStringLiteral("Slides"),
                                .span = 16,
                                .position = 1}});
  frame();
  ASSERT_NE(chip(), nullptr);
  auto* hint = surface.window->globals().hint_state();
  hover(rect(chip()).center());
  // 440 + 9 = 449 ms on the chip, one short of opening.
  advance(440);
  desk.clock().advance(9);
  frame();
  EXPECT_FALSE(hint->expanded()) << "449 ms";
  // The 100 ms that follow take the total to 549, so a wait still running after the pointer left
  // would open the bubble and fail here.
  hover(rect(chip()).topLeft() - QPointF(0, 30));  // left before the bubble opened
  advance(100);
  EXPECT_FALSE(hint->expanded());
  EXPECT_FALSE(hint->shown());

  hover(rect(chip()).center());
  advance(450);
  EXPECT_TRUE(hint->expanded());
  EXPECT_EQ(hint->text(), QStringLiteral("Slides"));
  EXPECT_EQ(hint->title(), QString());
  EXPECT_NE(instance("hint_card"), nullptr);
}

TEST_F(ComposerPane, the_pane_with_typed_text_matches_the_committed_picture) {
  open(1.5);
  type(QStringLiteral("Make the title shorter"));
  // Shift goes down before Return and comes up after it, so Return is pressed and released while
  // Shift is held.
  window().key(true, false, QStringLiteral("\x10"));
  window().key(true, false, QStringLiteral("\n"));
  window().key(false, false, QStringLiteral("\n"));
  window().key(false, false, QStringLiteral("\x10"));
  type(QStringLiteral("and the subtitle bolder"));
  advance(100);
  EXPECT_EQ(part("composer")->property("message_text").toString(),
            QStringLiteral("Make the title shorter\nand the subtitle bolder"));
  // 84 in item units, which the 1.5 scale does not change.
  EXPECT_DOUBLE_EQ(part("composer")->height(), 66 + 18);
  // The inner QImage only borrows the surface's pixels; convertToFormat gives a copy of its own,
  // with alpha no longer premultiplied.
  const QImage actual =
      QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
             int(surface.height), QImage::Format_ARGB32_Premultiplied)
          .convertToFormat(QImage::Format_ARGB32);
  pane_snapshot::expect_matches(
      actual, QStringLiteral(PANE_CHAT_SNAPSHOT_DIR "/pane-composer-1.5x.png"),
      QStringLiteral(PANE_CHAT_SNAPSHOT_OUT_DIR), QStringLiteral("pane-composer-1.5x"));
}

}  // namespace
