// BoxRow / BoxColumn in a headless scene: children placed by the solver, text cells measured
// from their font, reported constraints following the children.
#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>

#include <cmath>
#include <memory>

#include "pane_ui/box_items.hpp"

namespace pane_ui {
namespace {

// Loads a piece of QML into an offscreen window and finds its items by object name. Member order
// matters: `window_` is built on `control_` and draws into `pixels_`, so both are declared before
// it and outlive it, and the root item goes before the engine that created it.
class Scene {
 public:
  explicit Scene(const QByteArray& qml) : window_(&control_) {
    window_.setRenderTarget(QQuickRenderTarget::fromPaintDevice(&pixels_));
    window_.resize(400, 300);
    QQmlComponent component(&engine_);
    // The imports are put in front here, so a test passes only the body of its scene.
    component.setData("import QtQuick\nimport Corvella.TestLayout\n" + qml, QUrl("inline.qml"));
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    // A failed expectation does not stop the constructor, hence the null check on the next line.
    EXPECT_TRUE(root_) << component.errorString().toStdString();
    if (root_) root_->setParentItem(window_.contentItem());
    settle();
  }
  ~Scene() { root_.reset(); }

  // No event loop runs in these tests, so pending polish work is done only when asked for. Call
  // this after changing an item and before reading the resulting geometry.
  void settle() { control_.polishItems(); }
  QQuickItem* item(const char* name) const {
    // findChild searches descendants only, so the root's own name is compared first.
    if (root_->objectName() == name) return root_.get();
    auto* found = root_->findChild<QQuickItem*>(name);
    EXPECT_TRUE(found) << name;
    return found;
  }
  BoxLayoutItem* box(const char* name) const { return qobject_cast<BoxLayoutItem*>(item(name)); }

 private:
  QQuickRenderControl control_;
  QImage pixels_{400, 300, QImage::Format_ARGB32_Premultiplied};
  QQuickWindow window_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickItem> root_;
};

// Expected widths are measured from the item's own font and text, which keeps the tests
// independent of the fonts installed. The result is rounded up to a whole unit, unlike the
// ellipsis width below.
qreal one_line_width(QQuickItem* text) {
  QFontMetricsF metrics(text->property("font").value<QFont>());
  return std::ceil(metrics.horizontalAdvance(text->property("text").toString()));
}

qreal ellipsis_width(QQuickItem* text) {
  return QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(QString(u'…'));
}

TEST(BoxItems, a_centred_caption_keeps_its_one_line_width) {
  Scene scene(R"(
    Item {
      BoxRow {
        objectName: "row"; width: 244; height: 30; alignment: BoxRow.Center
        Text { objectName: "caption"; text: "Use another provider"; font.pixelSize: 11 }
      }
      BoxRow {
        objectName: "narrow"; width: 40; height: 30; alignment: BoxRow.Center
        Text { objectName: "wide"; text: "Use another provider"; font.pixelSize: 11 }
      }
    })");
  QQuickItem* caption = scene.item("caption");
  qreal natural = one_line_width(caption);
  EXPECT_DOUBLE_EQ(caption->width(), natural);
  EXPECT_DOUBLE_EQ(caption->x(), (244 - natural) / 2);

  BoxLayoutItem* row = scene.box("row");
  // This text does not elide, so its minimum equals its one-line width. The maximum is unbounded
  // because the row is centred and leaves extra width free.
  EXPECT_DOUBLE_EQ(row->min_width(), natural);
  EXPECT_DOUBLE_EQ(row->preferred_width(), natural);
  EXPECT_EQ(row->max_width(), layout::unbounded);
  EXPECT_DOUBLE_EQ(row->horizontal_stretch(), 0);
  EXPECT_DOUBLE_EQ(row->implicitWidth(), natural);

  // Wider than its row: never shrinks, stays centred.
  QQuickItem* wide = scene.item("wide");
  EXPECT_DOUBLE_EQ(wide->width(), natural);
  // The free space is negative here, so the text starts left of the row and overflows both sides
  // equally.
  EXPECT_DOUBLE_EQ(wide->x(), (40 - natural) / 2);
}

TEST(BoxItems, a_status_row_elides_its_text_down_to_the_ellipsis) {
  Scene scene(R"(
    BoxRow {
      objectName: "row"; width: 300; height: 28
      padding_left: 12; padding_right: 12; spacing: 8
      Item {
        objectName: "pill"
        BoxCell.min_width: 3; BoxCell.max_width: 3; BoxCell.preferred_width: 3
        BoxCell.horizontal_stretch: 1
      }
      Text {
        objectName: "status"; text: "3 shapes selected on slide 4"; font.pixelSize: 11
        elide: Text.ElideRight
      }
    })");
  BoxLayoutItem* row = scene.box("row");
  QQuickItem* pill = scene.item("pill");
  QQuickItem* status = scene.item("status");
  qreal natural = one_line_width(status);
  qreal ellipsis = ellipsis_width(status);
  // The 35 is everything beside the text: 12 + 12 of padding, 8 of spacing and the 3 wide pill. A
  // text narrower than an ellipsis would keep its own width as the minimum, hence the std::min.
  EXPECT_FLOAT_EQ(row->min_width(), std::min(natural, ellipsis) + 35);
  EXPECT_FLOAT_EQ(row->preferred_width(), natural + 35);
  EXPECT_DOUBLE_EQ(row->horizontal_stretch(), 1);
  EXPECT_DOUBLE_EQ(pill->x(), 12);
  // The pill is the only cell with stretch but is already at its maximum, so the growth passes on
  // to the text.
  EXPECT_DOUBLE_EQ(pill->width(), 3);
  EXPECT_DOUBLE_EQ(pill->height(), 28);
  // Left padding 12, pill 3 and spacing 8 put the text at 23.
  EXPECT_DOUBLE_EQ(status->x(), 23);

  // Too narrow for the text: it gives way, down to the width of the ellipsis.
  row->setWidth(35 + 20);
  scene.settle();
  EXPECT_DOUBLE_EQ(pill->width(), 3);
  // Of 55, 20 is left for the text. The std::max covers a font whose ellipsis is wider than that,
  // where the minimum holds instead.
  EXPECT_NEAR(status->width(), std::max<qreal>(20, std::min(natural, ellipsis)), 1e-3);
  row->setWidth(35);
  scene.settle();
  // At 35 nothing is left for the text, yet it stays at its minimum and runs past the row.
  EXPECT_NEAR(status->width(), std::min(natural, ellipsis), 1e-3);
}

TEST(BoxItems, a_column_stacks_its_parts_and_follows_their_changes) {
  Scene scene(R"(
    BoxColumn {
      objectName: "list"; width: 200; height: 200; padding_top: 4; padding_bottom: 4
      Text {
        objectName: "heading"; text: "Chart type"; font.pixelSize: 12
        BoxCell.min_height: 24; BoxCell.max_height: 24
      }
      Rectangle { objectName: "second"; implicitHeight: 60; implicitWidth: 150 }
      Rectangle { objectName: "hidden"; implicitHeight: 50; visible: false }
      BoxRow {
        objectName: "third"; padding: 3
        Rectangle { implicitWidth: 40; implicitHeight: 24 }
      }
    })");
  BoxLayoutItem* list = scene.box("list");
  QQuickItem* heading = scene.item("heading");
  QQuickItem* second = scene.item("second");
  QQuickItem* third = scene.item("third");
  // The third part is 30 high: its 24 high child plus padding of 3 on both sides. The hidden part
  // adds nothing, which makes 122.
  EXPECT_DOUBLE_EQ(list->preferred_height(), 4 + 24 + 60 + 30 + 4);
  EXPECT_DOUBLE_EQ(list->preferred_width(), 150);

  // Over its preferred height the list lays its parts out exactly.
  list->setHeight(list->preferred_height());
  scene.settle();
  // At exactly the preferred height nothing grows or shrinks, so each top is the sum of what lies
  // above: 4, then 4 + 24 = 28, then 28 + 60 = 88.
  EXPECT_DOUBLE_EQ(heading->y(), 4);
  EXPECT_DOUBLE_EQ(heading->height(), 24);
  EXPECT_DOUBLE_EQ(second->y(), 28);
  EXPECT_DOUBLE_EQ(second->height(), 60);
  EXPECT_DOUBLE_EQ(third->y(), 88);
  EXPECT_DOUBLE_EQ(third->height(), 30);
  // Across the column a part fills the width, whatever its own preferred width is.
  EXPECT_DOUBLE_EQ(third->width(), 200);

  // A part that appears takes a cell; the reported size follows.
  scene.item("hidden")->setVisible(true);
  scene.settle();
  // The reported height follows the children and not the height the list was given, which is still
  // 122.
  EXPECT_DOUBLE_EQ(list->preferred_height(), 4 + 24 + 60 + 50 + 30 + 4);
  second->setImplicitHeight(10);
  scene.settle();
  EXPECT_DOUBLE_EQ(list->preferred_height(), 4 + 24 + 10 + 50 + 30 + 4);
}

TEST(BoxItems, stretch_shares_the_space_beyond_preferred_sizes) {
  Scene scene(R"(
    BoxRow {
      objectName: "track"; width: 300; height: 24; padding: 2; spacing: 2
      Rectangle { objectName: "a"; implicitWidth: 40 }
      Rectangle { objectName: "b"; implicitWidth: 60 }
    })");
  QQuickItem* a = scene.item("a");
  QQuickItem* b = scene.item("b");
  EXPECT_DOUBLE_EQ(a->x(), 2);
  // Padding and spacing leave 294, which is 194 beyond the preferred 40 + 60. Neither cell has
  // stretch, so each grows by 97, and `b` starts at 2 + 137 + 2 = 141.
  EXPECT_DOUBLE_EQ(a->width(), 137);
  EXPECT_DOUBLE_EQ(b->x(), 141);
  EXPECT_DOUBLE_EQ(b->width(), 157);
  EXPECT_DOUBLE_EQ(a->height(), 20);
}

// A flow places its children at their implicit sizes and wraps whole children; its implicit
// height follows its width, and a hidden child takes no room.
TEST(BoxFlow, wraps_whole_children_and_reports_the_height_at_its_width) {
  Scene scene(R"(
    BoxFlow {
      objectName: "flow"; width: 212; spacing: 12; line_spacing: 2
      Item { objectName: "a"; implicitWidth: 100; implicitHeight: 32 }
      Item { objectName: "b"; implicitWidth: 100; implicitHeight: 32 }
      Item { objectName: "c"; implicitWidth: 134; implicitHeight: 32 }
    })");
  QQuickItem* flow = scene.item("flow");
  // `a` and `b` fill 212 exactly and `c` wraps: two lines of 32 with 2 between them.
  EXPECT_EQ(flow->implicitHeight(), 66);
  EXPECT_EQ(flow->property("min_width").toDouble(), 134);
  EXPECT_EQ(scene.item("b")->position(), QPointF(112, 0));
  EXPECT_EQ(scene.item("c")->position(), QPointF(0, 34));
  EXPECT_EQ(scene.item("c")->width(), 134);
  flow->setWidth(211);
  scene.settle();
  // One unit less no longer holds 100 + 12 + 100, so each child has its own line: 3 × 32 + 2 × 2 =
  // 100.
  EXPECT_EQ(flow->implicitHeight(), 100);
  EXPECT_EQ(scene.item("b")->position(), QPointF(0, 34));
  scene.item("b")->setVisible(false);
  scene.settle();
  // Without `b`, `a` and `c` would need 246, more than 211, so `c` still wraps.
  EXPECT_EQ(flow->implicitHeight(), 66);
  EXPECT_EQ(scene.item("c")->position(), QPointF(0, 34));
  flow->setWidth(400);
  scene.settle();
  // At 400 the same 246 fits on one line, and `c` follows `a` at 100 + 12.
  EXPECT_EQ(flow->implicitHeight(), 32);
  EXPECT_EQ(scene.item("c")->position(), QPointF(112, 0));
}

}  // namespace
}  // namespace pane_ui

// The platform and the graphics API are chosen before the application and any window exist, since
// Qt reads them at that point. A platform already set in the environment is kept. The layout types
// must be registered before the first scene imports them.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  pane_ui::register_layout_types("Corvella.TestLayout");
  return RUN_ALL_TESTS();
}
