// A message painted frame after frame into the same pixels, as a window shows a streaming
// answer, against the same message painted once into fresh pixels: the renderer repaints only
// what changed, so a piece that grows, shrinks or moves must leave nothing stale behind, and the
// changed rectangle each frame reports must hold every pixel that changed.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "message_fixture.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

constexpr std::uint32_t repaint_width = 600;  // W 400 at scale 1.5: every edge falls mid-pixel
constexpr std::uint32_t repaint_height = 1500;
constexpr double repaint_scale = 1.5;

struct MessageSurface {
  pane_ui::WindowSurface surface;

  MessageSurface() {
    surface.window = pane_ui::UiWindow::create_from_markup(
        "import QtQuick\nimport Corvella.Pane\nRectangle { color: \"#FFFFFF\"\n"
        "  ChatMessage { objectName: \"message\"; row_width: 400; actions_enabled: false } }");
    pane_ui::resize_surface(repaint_width, repaint_height, repaint_scale, surface);
  }
  ~MessageSurface() { surface.window.reset(); }
  std::optional<pane_ui::SurfaceRect> show(const pane_ui::ChatMessageRow& row) {
    QQuickItem* message = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("message"));
    message->setProperty("row", QVariant::fromValue(row));
    pane_ui::update_toolkit();
    return pane_ui::render_surface(surface);
  }
};

// The smallest rectangle holding every pixel where `a` and `b` differ; none when they agree.
std::optional<pane_ui::SurfaceRect> differing(const std::vector<std::uint32_t>& a,
                                              const std::vector<std::uint32_t>& b) {
  int left = int(repaint_width), top = int(repaint_height), right = -1, bottom = -1;
  for (std::uint32_t y = 0; y < repaint_height; ++y) {
    for (std::uint32_t x = 0; x < repaint_width; ++x) {
      if (a[y * repaint_width + x] == b[y * repaint_width + x]) continue;
      left = std::min(left, int(x));
      right = std::max(right, int(x));
      top = std::min(top, int(y));
      bottom = std::max(bottom, int(y));
    }
  }
  if (right < 0) return std::nullopt;
  return pane_ui::SurfaceRect{left, top, right - left + 1, bottom - top + 1};
}

bool holds(const pane_ui::SurfaceRect& outer, const pane_ui::SurfaceRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

std::string growing_answer(int sentences) {
  std::string text =
      "## Where the quarter went\n\nRevenue grew **12 %** against *9 %*, carried by the "
      "[northern stores](https://example.com/north).\n\n```\ntotal = sum(sales)\n```\n\n"
      "1. Region one\n2. Region two\n\nThe last paragraph";
  for (int i = 0; i < sentences; ++i)
    text += " and the figures held up in every month";
  return text + ".";
}

// The message fixture's desktop and toolkit; the surfaces here are the test's own.
using MessageRepaint = chat_message_test::MessageFixture;

TEST_F(MessageRepaint, frames_painted_in_place_match_a_fresh_paint_as_the_message_changes) {
  struct Step {
    const char* what;
    pane_ui::ChatMessageRow row;
  };
  const auto answer = [](const std::string& text) { return pane_ui::words_row(false, text); };
  const Step steps[] = {
      {"a short answer (one rounded rectangle)", answer("Hello there.")},
      {"grown into a tall bubble drawn in pieces", answer(growing_answer(4))},
      {"grown by one piece of text", answer(growing_answer(5))},
      {"grown across several bands", answer(growing_answer(30))},
      {"shrunk back: the old bottom rows are cleared", answer(growing_answer(3))},
      {"a paragraph put in above the last: the rows below move down",
       answer("Intro paragraph.\n\n" + growing_answer(3))},
      {"shrunk to one line again", answer("Bye.")},
      {"a user's message: the bubble moves to the right and changes colour",
       pane_ui::words_row(true, "Thanks, that is what I needed.")},
  };
  MessageSurface live;
  live.show(answer(""));
  std::vector<std::uint32_t> before = live.surface.pixels;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto changed = live.show(step.row);
    MessageSurface fresh;
    fresh.show(step.row);
    ASSERT_EQ(live.surface.pixels.size(), fresh.surface.pixels.size());
    const auto stale = differing(live.surface.pixels, fresh.surface.pixels);
    EXPECT_FALSE(stale.has_value())
        << "stale pixels at " << stale->x << "," << stale->y << " " << stale->w << "×" << stale->h;
    const auto moved = differing(before, live.surface.pixels);
    ASSERT_TRUE(moved.has_value()) << "every step changes the picture";
    ASSERT_TRUE(changed.has_value());
    EXPECT_TRUE(holds(*changed, *moved))
        << "changed " << changed->x << "," << changed->y << " " << changed->w << "×" << changed->h
        << " misses " << moved->x << "," << moved->y << " " << moved->w << "×" << moved->h;
    before = live.surface.pixels;
  }
}

}  // namespace

namespace {

// A tall bubble is drawn in pieces so that growing repaints only its bottom; side by side with
// one rounded rectangle of the same place and size it must look the same, pixel for pixel, at
// every scale and at places and heights that fall mid-pixel (a seam between two pieces would
// show as a lighter row).
TEST_F(MessageRepaint, a_bubble_drawn_in_pieces_looks_like_one_rounded_rectangle) {
  struct Case {
    double scale;
    double height;
  };
  const Case cases[] = {{1.0, 40},     {1.0, 64},    {1.0, 700.3}, {1.25, 151.7},
                        {1.25, 333.3}, {1.5, 150.7}, {1.5, 700.3}, {2.0, 257.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", height " << c.height);
    pane_ui::WindowSurface surface;
    surface.window = pane_ui::UiWindow::create_from_markup(
        QStringLiteral(
            "import QtQuick\nimport Corvella.Pane\nRectangle { color: \"#FFFFFF\"\n"
            "  BubbleFill { x: 10; y: 3.3; width: 100; height: %1; color: \"#F3F3F3\" }\n"
            "  Rectangle { x: 130; y: 3.3; width: 100; height: %1; radius: 8;"
            " color: \"#F3F3F3\" } }")
            .arg(c.height)
            .toUtf8());
    const auto width = std::uint32_t(240 * c.scale);
    const auto height = std::uint32_t((c.height + 10) * c.scale);
    pane_ui::resize_surface(width, height, c.scale, surface);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    const auto shift = std::uint32_t(120 * c.scale);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < shift; ++x) {
        const std::uint32_t pieced = surface.pixels[y * width + x];
        const std::uint32_t whole = surface.pixels[y * width + x + shift];
        if (pieced != whole && mismatches++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << pieced << " vs " << whole;
      }
    }
    EXPECT_EQ(mismatches, 0);
    surface.window.reset();
  }
}

}  // namespace
