// The pane's scroll bars over a small scrolling area: when they show, the thumb's size and place,
// dragging, the wheel, the arrows, the hover look and its timing.
#include <QSignalSpy>

#include <cmath>

#include "window_fixture.h"

namespace window_test {
namespace {

// A 200 × 100 area over a touch area that counts the wheel turns reaching it.
constexpr const char* scroll_scene = R"(
import QtQuick
import Corvella.Pane
Item {
    width: 300
    height: 200
    property int wheels_behind: 0
    MouseArea {
        width: 300
        height: 200
        onWheel: wheel => parent.wheels_behind += 1
    }
    Flickable {
        id: area
        objectName: "area"
        width: 200
        height: 100
        contentWidth: 200
        contentHeight: 100
        interactive: false
        clip: true
    }
    ScrollBars {
        objectName: "bars"
        width: area.width
        height: area.height
        view: area
    }
}
)";

class ScrollBar : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    surface.window = pane_ui::UiWindow::create_from_markup(QByteArray(scroll_scene));
    resize(300, 200);
  }
  QQuickItem* area() const { return part("area"); }
  QQuickItem* bars() const { return part("bars"); }
  QQuickItem* bar(bool vertical = true) const {
    return part(vertical ? "vertical_bar" : "horizontal_bar");
  }
  QQuickItem* thumb(bool vertical = true) const {
    return part(vertical ? "vertical_thumb" : "horizontal_thumb");
  }
  double number(QObject* object, const char* property) const {
    return read(object, property).toDouble();
  }
  void set_content(double width, double height) {
    write(area(), "contentWidth", width);
    write(area(), "contentHeight", height);
    advance(200);  // the thumb's length eases in over 150 ms
  }
};

TEST_F(ScrollBar, nothing_to_scroll_hides_the_bars_or_shows_an_empty_one) {
  for (double content : {100.0, 60.0}) {
    set_content(200, content);
    for (bool vertical : {true, false}) {
      SCOPED_TRACE(vertical ? "vertical" : "horizontal");
      EXPECT_FALSE(bar(vertical)->isVisible());
      EXPECT_EQ(number(bar(vertical), "thumb_length"), 0);
    }
    // Always shown: the thumb rests at the first arrow's room with no length, whatever the
    // maximum.
    write(bars(), "vertical_policy", 2);
    frame();
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(number(bar(), "thumb_position"), 16);
    EXPECT_EQ(thumb()->height(), 0);
    EXPECT_FALSE(std::isnan(thumb()->y()));
    write(bars(), "vertical_policy", 0);
    frame();
  }
  // Never shown, however much there is to scroll.
  set_content(200, 1000);
  write(bars(), "vertical_policy", 1);
  frame();
  EXPECT_FALSE(bar()->isVisible());
}

TEST_F(ScrollBar, the_thumb_follows_the_content_and_keeps_at_least_16) {
  struct Case {
    double content;
    double length;
  };
  // L = 100: (100 − 32) × 100 / content, never under 16.
  for (const Case& c : {Case{200, 34}, Case{400, 17}, Case{100000, 16}}) {
    SCOPED_TRACE(c.content);
    set_content(200, c.content);
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_NEAR(thumb()->height(), c.length, 1e-6);
    write(area(), "contentY", c.content - 100);
    frame();
    EXPECT_NEAR(thumb()->y() + thumb()->height(), 100 - 16, 1e-6);
    write(area(), "contentY", 0);
    frame();
    EXPECT_EQ(thumb()->y(), 16);
  }
}

TEST_F(ScrollBar, both_bars_leave_the_corner_and_a_short_bar_keeps_its_thumb_inside) {
  set_content(800, 400);
  EXPECT_EQ(bar(true)->height(), 100 - 14);
  EXPECT_EQ(bar(false)->width(), 200 - 14);
  EXPECT_EQ(rect(bar(true)), QRectF(186, 0, 14, 86));
  EXPECT_EQ(rect(bar(false)), QRectF(0, 86, 186, 14));
  EXPECT_NEAR(thumb(true)->height(), std::max((86 - 32) * 100 / 400.0, 16.0), 1e-6);
  EXPECT_NEAR(thumb(false)->width(), std::max((186 - 32) * 200 / 800.0, 16.0), 1e-6);

  // A bar under 16 long: the thumb is as long as the bar.
  write(area(), "height", 24);
  advance(200);
  EXPECT_NEAR(thumb(true)->height(), 10, 1e-6);
}

// A bar shorter than its thumb and its arrows (the 38 px transcript of a 175x220 pane) has no
// arrows and moves its thumb along its whole length: a drag from its top to its bottom takes the
// area from its start to its end, the thumb inside the bar all the way.
TEST_F(ScrollBar, a_bar_shorter_than_its_thumb_and_arrows_moves_its_thumb_along_it) {
  write(area(), "height", 38);
  set_content(200, 2000);
  QQuickItem* vertical = bar(true);
  ASSERT_TRUE(vertical->isVisible());
  EXPECT_EQ(vertical->height(), 38);
  EXPECT_FALSE(part("up_button", vertical)->isVisible());
  EXPECT_FALSE(part("down_button", vertical)->isVisible());
  const double length = thumb(true)->height();
  EXPECT_NEAR(length, 16, 1e-6);
  EXPECT_EQ(thumb(true)->y(), 0);
  const QPointF top = rect(thumb(true)).center();
  window().mouse_move(top);
  window().mouse_press(top, Qt::LeftButton);
  for (double y = top.y(); y <= top.y() + 22; y += 2) {
    window().mouse_move(QPointF(top.x(), y));
    frame();
    EXPECT_LE(rect(thumb(true)).bottom(), rect(vertical).bottom() + 0.5);
  }
  window().mouse_release(QPointF(top.x(), top.y() + 22), Qt::LeftButton);
  frame();
  EXPECT_NEAR(number(area(), "contentY"), 2000 - 38, 0.5) << "the drag reached the end";
  EXPECT_NEAR(rect(thumb(true)).bottom(), rect(vertical).bottom(), 0.5);
}

TEST_F(ScrollBar, a_drag_maps_the_pointer_onto_the_room_and_clamps_at_both_ends) {
  set_content(200, 400);  // maximum 300, thumb 17, room 100 − 32 − 17 = 51
  QSignalSpy scrolled(bars(), SIGNAL(scrolled()));
  const QPointF start = centre(thumb());
  window().mouse_move(start);
  window().mouse_press(start, Qt::LeftButton);
  window().mouse_move(start + QPointF(0, 17));
  frame();
  EXPECT_NEAR(number(area(), "contentY"), 17 * 300 / 51.0, 1e-6);
  EXPECT_EQ(scrolled.count(), 1);
  window().mouse_move(start + QPointF(0, 500));
  frame();
  EXPECT_EQ(number(area(), "contentY"), 300);
  window().mouse_move(start + QPointF(0, -500));
  frame();
  EXPECT_EQ(number(area(), "contentY"), 0);

  // The content grows and shrinks under the drag (rows made as they come into view): at each
  // move the view stands at the pointer's place on the track, read against the content's height
  // of that move, with the thumb under the pointer; the pointer still counts from its press.
  const double pressed_thumb_y = 16;
  for (const double height : {700.0, 250.0, 1000.0, 400.0}) {
    SCOPED_TRACE(height);
    write(area(), "contentHeight", height);
    advance(200);
    for (const double moved : {20.0, 5.0, 30.0}) {
      window().mouse_move(start + QPointF(0, moved));
      frame();
      const double room = 100 - 32 - thumb()->height();
      EXPECT_NEAR(number(area(), "contentY"), moved * (height - 100) / room, 1e-6) << moved;
      EXPECT_NEAR(thumb()->y(), pressed_thumb_y + moved, 1e-6) << moved;
    }
  }
  // Back at the top of the track, the view is at its top.
  write(area(), "contentHeight", 900);
  advance(200);
  window().mouse_move(QPointF(start.x(), rect(bar()).top()));
  frame();
  EXPECT_EQ(number(area(), "contentY"), 0);
  window().mouse_release(start, Qt::LeftButton);
}

TEST_F(ScrollBar, a_drag_on_a_bar_with_no_room_does_nothing) {
  set_content(200, 400);
  // L 14: the thumb is the whole bar (no arrows), no room to move in. (A bar of 40 has room
  // since its arrows give way: see a_bar_shorter_than_its_thumb_and_arrows_moves_its_thumb.)
  write(area(), "height", 14);
  advance(200);
  ASSERT_EQ(thumb()->height(), bar()->height());
  write(area(), "contentY", 50);
  frame();
  QSignalSpy scrolled(bars(), SIGNAL(scrolled()));
  const QPointF start = centre(bar());
  window().mouse_move(start);
  window().mouse_press(start, Qt::LeftButton);
  window().mouse_move(start + QPointF(0, 3));
  window().mouse_release(start + QPointF(0, 3), Qt::LeftButton);
  frame();
  EXPECT_EQ(number(area(), "contentY"), 50);
  EXPECT_EQ(scrolled.count(), 0);
}

TEST_F(ScrollBar, the_wheel_scrolls_along_the_bar_and_passes_other_turns_on) {
  set_content(200, 400);
  QObject* scene = surface.window->root();
  window().wheel(centre(bar()), QPointF(0, -40));
  frame();
  EXPECT_EQ(number(area(), "contentY"), 40);
  window().wheel(centre(bar()), QPointF(0, 1000));
  frame();
  EXPECT_EQ(number(area(), "contentY"), 0);
  EXPECT_EQ(read(scene, "wheels_behind").toInt(), 0);
  // No movement along the bar: the turn reaches what lies behind it.
  window().wheel(centre(bar()), QPointF(30, 0));
  frame();
  EXPECT_EQ(read(scene, "wheels_behind").toInt(), 1);
  EXPECT_EQ(number(area(), "contentY"), 0);
}

TEST_F(ScrollBar, the_arrows_step_10_and_stop_at_the_ends) {
  set_content(200, 125);  // maximum 25
  hover(centre(bar()));
  QQuickItem* down = part("down_button");
  QQuickItem* up = part("up_button");
  EXPECT_EQ(rect(down), QRectF(186 + 3, 100 - 10, 8, 6));
  EXPECT_EQ(rect(up), QRectF(186 + 3, 4, 8, 6));
  const double expected_down[] = {10, 20, 25};
  for (double expected : expected_down) {
    click(down);
    EXPECT_EQ(number(area(), "contentY"), expected);
  }
  click(up);
  EXPECT_EQ(number(area(), "contentY"), 15);
  click(up);
  click(up);
  EXPECT_EQ(number(area(), "contentY"), 0);
}

TEST_F(ScrollBar, hovering_thickens_the_thumb_over_150_ms_and_shows_the_track_and_arrows) {
  set_content(200, 400);
  EXPECT_EQ(thumb()->width(), 2);
  EXPECT_EQ(read(part("up_button"), "opacity").toDouble(), 0);
  EXPECT_EQ(read(part("vertical_track"), "color").value<QColor>().alpha(), 0);
  hover(centre(bar()));
  EXPECT_EQ(read(part("up_button"), "opacity").toDouble(), 1);
  EXPECT_EQ(read(part("vertical_track"), "color").value<QColor>(), QColor(0xF0, 0xF0, 0xF0));
  advance(70);
  EXPECT_GT(thumb()->width(), 2);
  EXPECT_LT(thumb()->width(), 6);
  advance(100);
  EXPECT_EQ(thumb()->width(), 6);
  EXPECT_EQ(thumb()->x(), 10 - 6);
  EXPECT_EQ(read(thumb(), "color").value<QColor>(), QColor(0, 0, 0, 0x73));

  globals().pane_theme()->set_color_scheme(1);
  frame();
  EXPECT_EQ(read(part("vertical_track"), "color").value<QColor>(), QColor(0x2C, 0x2C, 0x2C));
  EXPECT_EQ(read(thumb(), "color").value<QColor>(), QColor(255, 255, 255, 0x14));
}

}  // namespace
}  // namespace window_test
