// The window adapter through its surface: pixels at computed places, the changed rectangle,
// virtual time (animations, PaneTimer), Loader state and injected input.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "desktop/desktop.h"
#include "loopback_listener.h"
#include "pane_ui/changed_pixels.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

using namespace std::chrono_literals;
using pane_ui::UiWindow;
using pane_ui::WindowSurface;

constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t blue = 0xFF0000FF;

class UiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    desk.clock().set(1000);
  }
  void TearDown() override {
    surface.window.reset();
    desktop::install(nullptr);
  }

  // A surface showing `markup` at the physical size and scale, with its first frame drawn.
  void show(const char* markup, std::uint32_t width, std::uint32_t height, double scale) {
    surface.window = UiWindow::create_from_markup(QByteArray(markup));
    pane_ui::resize_surface(width, height, scale, surface);
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
  std::uint32_t pixel(int x, int y) const { return surface.pixels[y * surface.width + x]; }
  QQuickItem* root() const { return surface.window->root(); }
  // Moves the desktop clock and lets the toolkit catch up, as a frame tick does.
  void advance(std::uint64_t ms) {
    desk.clock().advance(ms);
    pane_ui::update_toolkit();
  }

  desktop::SimDesktop desk;
  WindowSurface surface;
};

constexpr char probe_scene[] = R"(
import QtQuick
Rectangle {
  color: "white"
  property color mark: "red"
  Rectangle { x: 10; y: 20; width: 30; height: 40; color: parent.mark }
  Rectangle { x: 100; y: 20; width: 30; height: 40; color: "red" }
}
)";

TEST_F(UiWindowTest, paints_items_at_their_places_times_the_scale) {
  struct Case {
    double scale;
    int left, top, right, bottom;  // physical edges of the first rectangle
  };
  for (const Case c : {Case{1.0, 10, 20, 40, 60}, Case{1.5, 15, 30, 60, 90}}) {
    SCOPED_TRACE(c.scale);
    show(probe_scene, std::uint32_t(200 * c.scale), std::uint32_t(100 * c.scale), c.scale);
    EXPECT_EQ(pixel(c.left, c.top), red);
    EXPECT_EQ(pixel(c.right - 1, c.bottom - 1), red);
    EXPECT_EQ(pixel(c.left - 1, c.top), white);
    EXPECT_EQ(pixel(c.right, c.bottom - 1), white);
    EXPECT_EQ(pixel(c.left, c.bottom), white);
  }
}

TEST_F(UiWindowTest, the_changed_rectangle_covers_the_changed_item_only) {
  show(probe_scene, 300, 150, 1.5);
  EXPECT_FALSE(pane_ui::render_surface(surface).has_value()) << "nothing changed";

  root()->setProperty("mark", QColor(Qt::blue));
  const auto changed = pane_ui::render_surface(surface);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, (pane_ui::SurfaceRect{15, 30, 45, 60}));
  EXPECT_EQ(pixel(15, 30), blue);
  EXPECT_EQ(pixel(150, 30), red) << "the other rectangle stays";
  EXPECT_EQ(pane_ui::take_dirty_rect(surface), changed);
}

// The block-wise search against a pixel-by-pixel one, over frames with a few changed pixels
// (at the edges, inside a block, next to a block's end) and parts of the frame to look in.
TEST(ChangedPixels, finds_the_bounds_of_every_changed_pixel_inside_the_part_looked_at) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const int width = 1 + int(random() % 70);
    const int height = 1 + int(random() % 9);
    std::vector<std::uint32_t> before(std::size_t(width * height), white);
    std::vector<std::uint32_t> now = before;
    const int changes = int(random() % 5);
    for (int i = 0; i < changes; ++i)
      now[random() % now.size()] = red;
    const int left = int(random() % width) - 2;
    const int top = int(random() % height) - 1;
    const QRect within(left, top, 1 + int(random() % (width + 3)),
                       1 + int(random() % (height + 2)));
    int min_x = width, max_x = -1, min_y = height, max_y = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (within.contains(x, y) && now[std::size_t(y * width + x)] != white) {
          min_x = std::min(min_x, x), max_x = std::max(max_x, x);
          min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    const auto found = pane_ui::changed_pixels(now, before, std::size_t(width), within);
    // The search that copies as it goes finds the same and leaves the last frame equal to the
    // new one inside the part looked at, untouched outside it.
    std::vector<std::uint32_t> taken = before;
    const auto found_taking = pane_ui::take_changed_pixels(now, taken, std::size_t(width), within);
    EXPECT_EQ(found_taking, found) << "round " << round;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::size_t at = std::size_t(y * width + x);
        EXPECT_EQ(taken[at], within.contains(x, y) ? now[at] : before[at])
            << "round " << round << " at " << x << "," << y;
      }
    if (max_x < 0) {
      EXPECT_FALSE(found.has_value()) << "round " << round;
    } else {
      ASSERT_TRUE(found.has_value()) << "round " << round;
      EXPECT_EQ(*found, QRect(QPoint(min_x, min_y), QPoint(max_x, max_y))) << "round " << round;
    }
  }
}

// Two marks recoloured in one frame: the changed rectangle is exactly their union, wherever
// their edges fall against each other and against the blocks the pixels are compared in.
TEST_F(UiWindowTest, the_changed_rectangle_of_two_marks_is_their_union) {
  struct Case {
    QRect first, second;
  };
  const Case cases[] = {
      {{3, 2, 1, 1}, {170, 40, 37, 9}},   // the lower mark further right and wider
      {{150, 5, 10, 4}, {1, 30, 2, 2}},   // the lower mark further left
      {{16, 10, 16, 3}, {32, 10, 1, 3}},  // side by side on a block's edges
      {{0, 0, 1, 1}, {209, 59, 1, 1}},    // the window's corners
  };
  for (const Case& c : cases) {
    const QByteArray markup = QStringLiteral(R"(
import QtQuick
Item {
  property color mark: "red"
  Rectangle { x: %1; y: %2; width: %3; height: %4; color: parent.mark }
  Rectangle { x: %5; y: %6; width: %7; height: %8; color: parent.mark }
}
)")
                                  .arg(c.first.x())
                                  .arg(c.first.y())
                                  .arg(c.first.width())
                                  .arg(c.first.height())
                                  .arg(c.second.x())
                                  .arg(c.second.y())
                                  .arg(c.second.width())
                                  .arg(c.second.height())
                                  .toUtf8();
    show(markup.constData(), 210, 60, 1.0);
    pane_ui::render_surface(surface);
    root()->setProperty("mark", QColor(Qt::blue));
    const auto changed = pane_ui::render_surface(surface);
    ASSERT_TRUE(changed.has_value());
    const QRect both = c.first.united(c.second);
    EXPECT_EQ(*changed, (pane_ui::SurfaceRect{both.x(), both.y(), both.width(), both.height()}))
        << c.first.x() << "," << c.second.x();
  }
}

// Frame after frame, one of two marks far apart changes colour (back to an earlier one too):
// each frame answers exactly that mark, so the last frame is brought up to date where it was
// looked at and nothing stale is compared the next time.
TEST_F(UiWindowTest, each_frame_answers_the_mark_it_changed_against_the_frame_before) {
  show(R"(
import QtQuick
Item {
  property color first: "red"
  property color second: "red"
  Rectangle { x: 4; y: 3; width: 20; height: 6; color: parent.first }
  Rectangle { x: 150; y: 70; width: 30; height: 9; color: parent.second }
}
)",
       210, 90, 1.0);
  pane_ui::render_surface(surface);
  struct Step {
    const char* mark;
    QColor color;
    std::optional<pane_ui::SurfaceRect> changed;
  };
  const pane_ui::SurfaceRect first{4, 3, 20, 6};
  const pane_ui::SurfaceRect second{150, 70, 30, 9};
  const Step steps[] = {
      {"first", Qt::blue, first}, {"second", Qt::blue, second}, {"first", Qt::red, first},
      {"first", Qt::blue, first}, {"second", Qt::red, second},  {"second", Qt::red, {}},
      {"first", Qt::red, first},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.mark) + " " + step.color.name().toStdString());
    root()->setProperty(step.mark, step.color);
    EXPECT_EQ(pane_ui::render_surface(surface), step.changed);
  }
}

TEST_F(UiWindowTest, a_resize_marks_everything_dirty_and_paints_the_new_size) {
  show(probe_scene, 200, 100, 1.0);
  pane_ui::resize_surface(300, 150, 1.5, surface);
  EXPECT_EQ(surface.pixels.size(), 300u * 150u);
  EXPECT_EQ(pane_ui::take_dirty_rect(surface), (pane_ui::SurfaceRect{0, 0, 300, 150}));
  pane_ui::render_surface(surface);
  EXPECT_EQ(pixel(15, 30), red);
  EXPECT_EQ(pixel(14, 30), white);

  // A scale within float precision of the current one is the same scale; the window is still
  // marked dirty whole.
  pane_ui::take_dirty_rect(surface);
  pane_ui::resize_surface(300, 150, 1.5 + 1e-9, surface);
  EXPECT_EQ(surface.window->scale(), 1.5);
  EXPECT_EQ(pane_ui::take_dirty_rect(surface), (pane_ui::SurfaceRect{0, 0, 300, 150}));
}

TEST_F(UiWindowTest, a_layered_window_draws_over_transparent_and_clears_what_moves_away) {
  show(R"(
import QtQuick
Item {
  property real place: 10
  Rectangle { x: parent.place; y: 10; width: 20; height: 20; color: "red" }
}
)",
       100, 50, 1.0);
  surface.window->set_clear_color(Qt::transparent);
  pane_ui::render_surface(surface);
  EXPECT_EQ(pixel(5, 5), 0x00000000u);
  EXPECT_EQ(pixel(15, 15), red);
  root()->setProperty("place", 50);
  pane_ui::render_surface(surface);
  EXPECT_EQ(pixel(15, 15), 0x00000000u) << "the old place is cleared, not left behind";
  EXPECT_EQ(pixel(55, 15), red);
}

// At 150 % a window of an odd pixel width has a logical width with a third of a pixel: the
// scene may leave the last column unpainted. Such a pixel holds the window's own ground; for a
// layered window that is transparent black, never white at alpha 0, which a compositor adds to
// what lies beneath as a white line.
TEST_F(UiWindowTest, pixels_the_scene_leaves_unpainted_hold_the_windows_ground) {
  show(R"(
import QtQuick
Item { Rectangle { x: 10; y: 10; width: 20; height: 20; color: "red" } }
)",
       100, 50, 1.0);
  surface.window->set_clear_color(Qt::transparent);
  pane_ui::resize_surface(917, 891, 1.5, surface);
  pane_ui::render_surface(surface);
  std::size_t invalid = 0;
  for (std::uint32_t value : surface.pixels)
    if ((value >> 24) == 0 && value != 0) ++invalid;
  EXPECT_EQ(invalid, 0u) << "pixels with alpha 0 and a colour";
  EXPECT_EQ(pixel(20, 20), red);

  surface.window->set_clear_color(Qt::white);
  pane_ui::resize_surface(917, 891, 1.5, surface);
  pane_ui::render_surface(surface);
  EXPECT_EQ(pixel(916, 890), white);
}

TEST_F(UiWindowTest, each_window_has_its_own_globals_and_the_default_accent) {
  constexpr char markup[] = R"(
import QtQuick
import Corvella.Pane
Item {
  property string account: SignInState.account_name
  property color accent: PaneTheme.accent_brush
}
)";
  show(markup, 100, 50, 1.0);
  auto other = UiWindow::create_from_markup(QByteArray(markup));
  surface.window->globals().sign_in_state()->set_account_name(u"Ada"_qs);
  EXPECT_EQ(root()->property("account").toString(), u"Ada"_qs);
  EXPECT_EQ(other->root()->property("account").toString(), QString());
  // The desktop reports no accent colour: the pane's own blue.
  EXPECT_EQ(root()->property("accent").value<QColor>(), QColor(0x00, 0x78, 0xD4));
  EXPECT_EQ(UiWindow::of(&other->engine()), other.get());
}

TEST(DirtyRect, is_clipped_to_the_surface) {
  struct Case {
    pane_ui::SurfaceRect dirty;
    std::optional<pane_ui::SurfaceRect> taken;
  };
  const Case cases[] = {
      {{10, 10, 20, 20}, pane_ui::SurfaceRect{10, 10, 20, 20}},
      {{-5, -5, 20, 20}, pane_ui::SurfaceRect{0, 0, 15, 15}},
      {{90, 40, 50, 50}, pane_ui::SurfaceRect{90, 40, 10, 10}},
      {{100, 0, 10, 10}, std::nullopt},
      {{0, 60, 10, 10}, std::nullopt},
      {{-30, -30, 10, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    WindowSurface surface;
    surface.width = 100;
    surface.height = 50;
    surface.dirty = c.dirty;
    EXPECT_EQ(pane_ui::take_dirty_rect(surface), c.taken);
    EXPECT_FALSE(surface.dirty.has_value());
  }
  WindowSurface empty;
  EXPECT_EQ(pane_ui::take_dirty_rect(empty), std::nullopt);
}

TEST_F(UiWindowTest, a_bezier_animation_follows_the_desktop_clock) {
  show(R"(
import QtQuick
Item {
  property real value: 0
  NumberAnimation on value {
    from: 0; to: 1; duration: 200
    easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
  }
}
)",
       100, 100, 1.0);
  advance(0);
  EXPECT_TRUE(pane_ui::toolkit_animating());
  EXPECT_EQ(pane_ui::toolkit_next_timer(), 0ns);
  advance(96);
  EXPECT_NEAR(root()->property("value").toDouble(), 0.663, 0.003);
  advance(200);
  EXPECT_DOUBLE_EQ(root()->property("value").toDouble(), 1.0);
  advance(16);
  EXPECT_FALSE(pane_ui::toolkit_animating());
  EXPECT_EQ(pane_ui::toolkit_next_timer(), std::nullopt);
}

TEST_F(UiWindowTest, a_pane_timer_fires_on_virtual_time_and_sets_the_frame_timer) {
  show(R"(
import QtQuick
import Corvella.Pane
Item {
  id: root
  property int once: 0
  property int repeated: 0
  PaneTimer { interval: 450; running: true; onTriggered: root.once += 1 }
  PaneTimer { interval: 1000; running: true; repeat: true; onTriggered: root.repeated += 1 }
}
)",
       100, 100, 1.0);
  EXPECT_FALSE(pane_ui::toolkit_animating());
  EXPECT_EQ(pane_ui::toolkit_next_timer(), 450ms);
  advance(449);
  EXPECT_EQ(root()->property("once").toInt(), 0);
  EXPECT_EQ(pane_ui::toolkit_next_timer(), 1ms);
  advance(1);
  EXPECT_EQ(root()->property("once").toInt(), 1);
  EXPECT_EQ(pane_ui::toolkit_next_timer(), 550ms);
  advance(550 + 1000 + 1000);
  EXPECT_EQ(root()->property("once").toInt(), 1);
  EXPECT_EQ(root()->property("repeated").toInt(), 1) << "a late repeating timer fires once";
  EXPECT_EQ(pane_ui::toolkit_next_timer(), 1000ms);
}

TEST_F(UiWindowTest, the_animation_clock_keeps_frames_coming_only_while_watched) {
  show(R"(
import QtQuick
import Corvella.Pane
Item {
  property bool pulsing: true
  property real pulse: pulsing ? AnimationClock.ms % 1200 : 0
}
)",
       100, 100, 1.0);
  EXPECT_TRUE(pane_ui::toolkit_animating());
  const double before = root()->property("pulse").toDouble();
  advance(100);
  EXPECT_DOUBLE_EQ(root()->property("pulse").toDouble(), std::fmod(before + 100, 1200));
  root()->setProperty("pulsing", false);
  advance(10);
  EXPECT_FALSE(pane_ui::toolkit_animating());
}

// What a scene may ask of the network, each asked of a loopback server that counts who comes: an
// image, a loaded component, rich text's image and a script's request. The window's engine
// refuses them all; nothing reaches the server.
TEST_F(UiWindowTest, the_scene_reaches_no_server) {
  test_support::LoopbackListener server;
  const QByteArray base = QByteArray::fromStdString(server.url(""));
  const QByteArray markup = R"(
import QtQuick
Item {
  property string base: ")" +
                            base + R"("
  property int xhr_state: 0
  property int xhr_status: -1
  property alias image_status: image.status
  property alias loader_status: loader.status
  Image { id: image; source: parent.base + "/image.png" }
  Loader { id: loader; source: parent.base + "/loaded.qml" }
  Text { width: 100; height: 20; textFormat: Text.RichText; text: "<img src='" + parent.base + "/rich.png'>x" }
  Component.onCompleted: {
    const request = new XMLHttpRequest();
    request.onreadystatechange = () => {
      xhr_state = request.readyState;
      if (request.readyState === XMLHttpRequest.DONE) xhr_status = request.status;
    };
    request.open("GET", base + "/request");
    request.send();
  }
}
)";
  surface.window = UiWindow::create_from_markup(markup);
  pane_ui::resize_surface(100, 100, 1.0, surface);
  // The toolkit's network work runs on threads of its own: give it real time to try.
  for (int i = 0; i < 40 && root()->property("xhr_state").toInt() != 4; ++i) {
    QCoreApplication::processEvents();
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    std::this_thread::sleep_for(10ms);
  }
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    pane_ui::update_toolkit();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server.connections(), 0) << server.request_lines();
  EXPECT_EQ(root()->property("xhr_state").toInt(), 4) << "the request ends at once, refused";
  EXPECT_EQ(root()->property("xhr_status").toInt(), 0);
  // 1 ready, 2 loading: neither the image nor the component came.
  EXPECT_NE(root()->property("image_status").toInt(), 1);
  EXPECT_NE(root()->property("image_status").toInt(), 2);
  EXPECT_NE(root()->property("loader_status").toInt(), 1);
  EXPECT_NE(root()->property("loader_status").toInt(), 2);
}

// Notes for each frame of `window` from now on whether it was drawn on a thread of the global
// thread pool.
void note_pool_frames(pane_ui::UiWindow& window, std::vector<bool>& drawn_on_pool) {
  QObject::connect(
      &window.quick_window(), &QQuickWindow::beforeRendering, &window.quick_window(),
      [&drawn_on_pool] {
        drawn_on_pool.push_back(QThreadPool::globalInstance()->contains(QThread::currentThread()));
      },
      Qt::DirectConnection);
}

// The raster engine hands large fills to the global thread pool and waits for them unless it
// runs on one of that pool's threads: a window's frames are drawn on such a thread, so a frame
// never waits on others in the middle of it.
TEST_F(UiWindowTest, frames_are_drawn_where_the_raster_engine_fills_inline) {
  show(probe_scene, 200, 200, 1.0);
  std::vector<bool> inline_fills;
  note_pool_frames(*surface.window, inline_fills);
  for (const char* mark : {"blue", "red"}) {
    root()->setProperty("mark", QColor(QString::fromLatin1(mark)));
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  EXPECT_EQ(inline_fills, (std::vector<bool>{true, true}));
  EXPECT_EQ(pixel(20, 30), red);
}

// After a frame the drawer watches for the next one for a while, then sleeps: frames that come
// at once and frames that come to a sleeping drawer are each drawn there, with their own
// picture; a window closed while its drawer watches lets it go, and the next window has one.
TEST_F(UiWindowTest, frames_reach_the_drawer_whether_it_watches_or_sleeps) {
  const std::chrono::milliseconds gaps[] = {0ms, 0ms, 1ms, 0ms, 5ms, 20ms, 0ms};
  for (int window = 0; window < 2; ++window) {
    SCOPED_TRACE(window);
    show(probe_scene, 200, 200, 1.0);
    std::vector<bool> inline_fills;
    note_pool_frames(*surface.window, inline_fills);
    bool marked_red = true;
    for (const auto gap : gaps) {
      std::this_thread::sleep_for(gap);
      marked_red = !marked_red;
      root()->setProperty("mark", QColor(marked_red ? Qt::red : Qt::blue));
      pane_ui::update_toolkit();
      pane_ui::render_surface(surface);
      EXPECT_EQ(pixel(20, 30), marked_red ? red : blue) << gap.count() << " ms";
    }
    EXPECT_EQ(inline_fills, std::vector<bool>(std::size(gaps), true));
    surface.window.reset();
  }
}

TEST_F(UiWindowTest, a_loader_turned_off_loses_its_item_and_state) {
  show(R"(
import QtQuick
Item {
  property bool on: true
  property alias item: loader.item
  Loader {
    id: loader
    active: parent.on
    sourceComponent: Item { property int count: 0 }
  }
}
)",
       100, 100, 1.0);
  QPointer<QObject> first = root()->property("item").value<QObject*>();
  ASSERT_FALSE(first.isNull());
  first->setProperty("count", 5);

  root()->setProperty("on", false);
  pane_ui::update_toolkit();
  EXPECT_TRUE(first.isNull()) << "deleted once deferred deletes are delivered";

  root()->setProperty("on", true);
  QObject* second = root()->property("item").value<QObject*>();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->property("count").toInt(), 0);
}

constexpr char click_scene[] = R"(
import QtQuick
Rectangle {
  color: "white"
  property point pressed_at: Qt.point(-1, -1)
  property int clicks: 0
  property int hovered: 0
  MouseArea {
    x: 100; y: 50; width: 40; height: 20
    hoverEnabled: true
    onPressed: (mouse) => parent.pressed_at = Qt.point(mouse.x, mouse.y)
    onClicked: parent.clicks += 1
    onContainsMouseChanged: if (containsMouse) parent.hovered += 1
  }
}
)";

TEST_F(UiWindowTest, an_injected_click_reaches_the_item_at_the_point_over_the_scale) {
  show(click_scene, 300, 150, 1.5);
  // Physical (180, 90) is logical (120, 60): 20, 10 into the area.
  pane_ui::send_pointer_moved(180, 90, surface);
  EXPECT_EQ(root()->property("hovered").toInt(), 1);
  pane_ui::send_pointer_pressed(180, 90, pane_ui::PointerButton::left, surface);
  pane_ui::send_left_release(180, 90, surface);
  EXPECT_EQ(root()->property("pressed_at").toPointF(), QPointF(20, 10));
  EXPECT_EQ(root()->property("clicks").toInt(), 1);

  // Outside the area nothing is clicked.
  pane_ui::send_pointer_pressed(10, 10, pane_ui::PointerButton::left, surface);
  pane_ui::send_left_release(10, 10, surface);
  EXPECT_EQ(root()->property("clicks").toInt(), 1);
}

TEST_F(UiWindowTest, keys_and_typed_characters_edit_a_text_input) {
  show(R"(
import QtQuick
Item {
  property alias text: input.text
  property int accepted: 0
  TextInput { id: input; width: 100; height: 20; focus: true; onAccepted: parent.accepted += 1 }
}
)",
       200, 50, 1.0);
  pane_ui::send_focus_in(surface);
  for (char32_t c : {U'a', U'b', U'\u00E9', U'\U0001F600'})
    pane_ui::send_typed_char(c, surface);
  EXPECT_EQ(root()->property("text").toString(), QString::fromUtf8("ab\u00E9\U0001F600"));
  pane_ui::send_key_event(true, false, u"\u0008", surface);
  pane_ui::send_key_event(false, false, u"\u0008", surface);
  pane_ui::send_key_event(true, false, u"\uF702", surface);  // Left
  pane_ui::send_key_event(true, false, u"\u007F", surface);  // Delete
  EXPECT_EQ(root()->property("text").toString(), u"ab"_qs);
  pane_ui::send_key_event(true, false, u"\u000A", surface);  // Return
  EXPECT_EQ(root()->property("accepted").toInt(), 1);
}

constexpr char wheel_scene[] = R"(
import QtQuick
Item {
  property real scrolled: 0
  property int events: 0
  MouseArea {
    anchors.fill: parent
    onWheel: (wheel) => { parent.scrolled += wheel.pixelDelta.y; parent.events += 1 }
  }
}
)";

class SmoothScrollTest : public UiWindowTest {
 protected:
  double scrolled() const { return root()->property("scrolled").toDouble(); }
  int events() const { return root()->property("events").toInt(); }
  // Frame ticks every 10 ms until the scroll is idle.
  void play_out() {
    for (int i = 0; i < 200 && surface.smooth.last_tick; ++i) {
      desk.clock().advance(10);
      pane_ui::smooth_scroll_step(surface);
    }
  }
};

TEST_F(SmoothScrollTest, a_wheel_notch_scrolls_smoothly_and_a_second_one_adds_or_replaces) {
  show(wheel_scene, 200, 200, 1.0);
  // 240 at scale 1: 120 logical pixels over several ticks, the first share at once.
  pane_ui::start_smooth_scroll(50, 50, pane_ui::wheel_amount(240, 96), surface);
  EXPECT_EQ(events(), 1);
  EXPECT_GT(scrolled(), 0);
  EXPECT_LT(scrolled(), 120);
  play_out();
  EXPECT_DOUBLE_EQ(scrolled(), 120);
  EXPECT_GT(events(), 3);

  // A second notch the same way while the first plays out adds to what is left.
  root()->setProperty("scrolled", 0);
  pane_ui::start_smooth_scroll(50, 50, pane_ui::wheel_amount(120, 96), surface);
  desk.clock().advance(10);
  pane_ui::smooth_scroll_step(surface);
  pane_ui::start_smooth_scroll(50, 50, pane_ui::wheel_amount(120, 96), surface);
  play_out();
  EXPECT_DOUBLE_EQ(scrolled(), 120);

  // A notch the other way replaces it: what was left is dropped.
  root()->setProperty("scrolled", 0);
  pane_ui::start_smooth_scroll(50, 50, pane_ui::wheel_amount(120, 96), surface);
  const double first = scrolled();
  pane_ui::start_smooth_scroll(50, 50, pane_ui::wheel_amount(-120, 96), surface);
  play_out();
  EXPECT_DOUBLE_EQ(scrolled(), first - 60);
}

TEST_F(SmoothScrollTest, a_small_delta_scrolls_at_once_and_stops_a_running_scroll) {
  show(wheel_scene, 200, 200, 1.0);
  pane_ui::start_smooth_scroll(50, 50, pane_ui::wheel_amount(120, 96), surface);
  const double first = scrolled();
  pane_ui::send_scroll_now(50, 50, pane_ui::wheel_amount(30, 96), surface);
  EXPECT_DOUBLE_EQ(scrolled(), first + 15);
  EXPECT_FALSE(surface.smooth.last_tick.has_value());
  play_out();
  EXPECT_DOUBLE_EQ(scrolled(), first + 15);
}

TEST_F(SmoothScrollTest, steps_are_whole_physical_pixels_at_a_fractional_scale) {
  show(wheel_scene, 300, 300, 1.5);
  // 120 at 144 DPI: 90 physical pixels, 60 logical.
  pane_ui::start_smooth_scroll(75, 75, pane_ui::wheel_amount(120, 144), surface);
  play_out();
  EXPECT_DOUBLE_EQ(scrolled(), 60);
}

}  // namespace

namespace {

TEST_F(UiWindowTest, the_ordinary_clipboard_is_the_desktops_and_the_selection_one_is_empty) {
  pane_ui::install_pane_platform();
  pane_ui::set_clipboard_text(u"from the pane", pane_ui::ClipboardKind::ordinary);
  EXPECT_EQ(pane_ui::clipboard_text(pane_ui::ClipboardKind::ordinary), u"from the pane");
  EXPECT_EQ(pane_ui::clipboard_text(pane_ui::ClipboardKind::selection), std::nullopt);
  pane_ui::set_clipboard_text(u"ignored", pane_ui::ClipboardKind::selection);
  EXPECT_EQ(pane_ui::clipboard_text(pane_ui::ClipboardKind::ordinary), u"from the pane");

  // While another program holds the clipboard open, nothing is read and nothing changes.
  desk.hold_clipboard(true);
  EXPECT_EQ(pane_ui::clipboard_text(pane_ui::ClipboardKind::ordinary), std::nullopt);
  pane_ui::set_clipboard_text(u"lost", pane_ui::ClipboardKind::ordinary);
  desk.hold_clipboard(false);
  EXPECT_EQ(pane_ui::clipboard_text(pane_ui::ClipboardKind::ordinary), u"from the pane");
}

TEST_F(UiWindowTest, a_text_field_pastes_the_desktops_text_and_copies_to_it) {
  show(R"(
import QtQuick
Item {
  property alias text: input.text
  TextInput { id: input; width: 100; height: 20; focus: true }
}
)",
       200, 50, 1.0);
  pane_ui::send_focus_in(surface);
  pane_ui::set_clipboard_text(u"pasted", pane_ui::ClipboardKind::ordinary);
  auto ctrl = [&](const std::u16string& key) {
    pane_ui::send_key_event(true, false, u"\u0011", surface);
    pane_ui::send_key_event(true, false, key, surface);
    pane_ui::send_key_event(false, false, key, surface);
    pane_ui::send_key_event(false, false, u"\u0011", surface);
  };
  ctrl(u"v");
  EXPECT_EQ(root()->property("text").toString(), u"pasted"_qs);

  pane_ui::send_typed_char(U'!', surface);
  ctrl(u"a");
  ctrl(u"c");
  EXPECT_EQ(pane_ui::clipboard_text(pane_ui::ClipboardKind::ordinary), u"pasted!");
}

}  // namespace

namespace {

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST_F(UiWindowTest, the_after_event_step_invalidates_what_changed_and_paces_the_frames) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = u"CorvellaPaceTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, u"CorvellaPaceTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 150,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  show(probe_scene, 300, 150, 1.5);
  ValidateRect(hwnd, nullptr);
  pane_ui::FrameTimer timer;

  // Commands still queued: the 10 ms pace, though the scene has no timer of its own.
  root()->setProperty("mark", QColor(Qt::blue));
  pane_ui::after_window_event(surface, timer, hwnd, {.commands_waiting = true});
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
  EXPECT_EQ(update.left, 15);
  EXPECT_EQ(update.top, 30);
  EXPECT_EQ(update.right, 60);
  EXPECT_EQ(update.bottom, 90);
  ASSERT_TRUE(timer.deadline.has_value());
  EXPECT_EQ(*timer.deadline, pane_ui::monotonic_now() + 10ms);

  // Idle, nothing due: the timer stops and nothing more is invalidated.
  ValidateRect(hwnd, nullptr);
  pane_ui::after_window_event(surface, timer, hwnd, {});
  EXPECT_FALSE(timer.deadline.has_value());
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));

  // A state in use: nothing is drawn now, and the window keeps the 10 ms pace.
  root()->setProperty("mark", QColor(Qt::red));
  pane_ui::after_window_event(surface, timer, hwnd, {.state_in_use = true});
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
  EXPECT_TRUE(timer.deadline.has_value());
  DestroyWindow(hwnd);
}

}  // namespace

namespace {

// A software-rendered window whose procedure routes its input by the shared rules.
struct RoutedWindow {
  WindowSurface* surface = nullptr;
  pane_ui::InputTracking tracking;
  std::vector<UINT> unhandled;
};

LRESULT CALLBACK routed_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* routed = reinterpret_cast<RoutedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (routed != nullptr && routed->surface != nullptr && routed->surface->window) {
    if (auto result = pane_ui::route_input_message(hwnd, msg, wparam, lparam, *routed->surface,
                                                   routed->tracking,
                                                   pane_ui::WheelRule::smooth_whole_notches)) {
      return *result;
    }
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) routed->unhandled.push_back(msg);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class RoutedInputTest : public UiWindowTest {
 protected:
  // A per-monitor aware window at (100, 100) on a 144 DPI monitor, showing `markup`.
  HWND open(const char* markup) {
    desk.set_monitor_dpi(desk.primary_monitor(), 144);
    previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = routed_proc;
    wc.lpszClassName = u"CorvellaRoutedTest";
    RegisterClassExW(&wc);
    routed.surface = &surface;
    HWND hwnd = CreateWindowExW(0, u"CorvellaRoutedTest", u"", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                                150, nullptr, nullptr, nullptr, &routed);
    surface.window = UiWindow::create_from_markup(QByteArray(markup));
    pane_ui::resize_from_client_rect(hwnd, surface);
    SetFocus(hwnd);
    desk.pump();
    return hwnd;
  }
  void TearDown() override {
    SetThreadDpiAwarenessContext(previous);
    UiWindowTest::TearDown();
  }
  RoutedWindow routed;
  DPI_AWARENESS_CONTEXT previous = nullptr;
};

TEST_F(RoutedInputTest, a_click_on_the_desktop_reaches_the_item_at_the_point_over_the_scale) {
  HWND hwnd = open(click_scene);
  EXPECT_DOUBLE_EQ(surface.window->scale(), 1.5);
  // Client (180, 90) is logical (120, 60): 20, 10 into the area.
  desk.mouse_move({280, 190});
  desk.click({280, 190});
  desk.pump();
  EXPECT_EQ(root()->property("hovered").toInt(), 1);
  EXPECT_EQ(root()->property("pressed_at").toPointF(), QPointF(20, 10));
  EXPECT_EQ(root()->property("clicks").toInt(), 1);
  EXPECT_TRUE(routed.tracking.leave_armed);
  DestroyWindow(hwnd);
}

TEST_F(RoutedInputTest, typed_text_and_keys_reach_a_text_field_and_other_keys_pass_on) {
  HWND hwnd = open(R"(
import QtQuick
Item {
  property alias text: input.text
  TextInput { id: input; width: 100; height: 20; focus: true }
}
)");
  desk.type_text(std::string_view("ab\u00E9\U0001F600"));
  desk.pump();
  EXPECT_EQ(root()->property("text").toString(), QString::fromUtf8("ab\u00E9\U0001F600"));

  desk.key(VK_BACK, true);
  desk.key(VK_BACK, false);
  desk.pump();
  EXPECT_EQ(root()->property("text").toString(), QString::fromUtf8("ab\u00E9"));

  // Ctrl+A selects all (a key text, "a"); the typed control character that follows is dropped.
  desk.key(VK_CONTROL, true);
  desk.key('A', true);
  desk.key('A', false);
  desk.key(VK_CONTROL, false);
  desk.type_text(std::string_view("z"));
  desk.pump();
  EXPECT_EQ(root()->property("text").toString(), u"z"_qs);

  // A key without a text goes on to DefWindowProcW.
  routed.unhandled.clear();
  desk.key(VK_F1, true);
  desk.pump();
  EXPECT_FALSE(routed.unhandled.empty());
  DestroyWindow(hwnd);
}

TEST_F(RoutedInputTest, the_pane_scrolls_whole_notches_smoothly_and_other_deltas_at_once) {
  HWND hwnd = open(wheel_scene);
  desk.wheel({200, 150}, 30);
  desk.pump();
  EXPECT_DOUBLE_EQ(root()->property("scrolled").toDouble(), 15);
  EXPECT_FALSE(surface.smooth.last_tick.has_value());

  desk.wheel({200, 150}, -120);
  desk.pump();
  ASSERT_TRUE(surface.smooth.last_tick.has_value());
  EXPECT_FLOAT_EQ(surface.smooth.x, 100.0f / 1.5f);
  EXPECT_FLOAT_EQ(surface.smooth.y, 50.0f / 1.5f);
  for (int i = 0; i < 100 && surface.smooth.last_tick; ++i) {
    desk.clock().advance(10);
    pane_ui::smooth_scroll_step(surface);
  }
  EXPECT_DOUBLE_EQ(root()->property("scrolled").toDouble(), 15 - 60);
  DestroyWindow(hwnd);
}

}  // namespace
