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
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/records/chat_update.h"
#include "desktop/desktop.h"
#include "message_fixture.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/markdown.hpp"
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

// An answer's rest that comes after its turn's end, in batches of late pieces (a word each, as an
// agent may write it), lengthens the answer's row through the chat view's updates: after each
// batch the row holds the blocks of its whole text and its message paints as the whole text
// painted afresh, a block left from before the batch nowhere (the rest grows the last paragraph,
// starts new ones and a list, and grows a paragraph past its first bands).
TEST_F(MessageRepaint, an_answers_late_rest_shows_its_whole_text_after_each_batch) {
  using corvella::agent::ChatUpdate;
  std::string rest = " and the figures held up in every month.\n\n## Next quarter\n\nThe plan";
  for (int i = 0; i < 12; ++i)
    rest += " keeps the stores open longer";
  rest += ".\n\n- One region\n- Two regions\n\nThe last paragraph";
  for (int i = 0; i < 40; ++i)
    rest += " and the figures held up again";
  rest += ".";
  // The rest in words, each with the spaces and line ends before it.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t word = rest.find_first_not_of(" \n", at);
    const std::size_t end =
        word == std::string::npos ? rest.size() : rest.find_first_of(" \n", word);
    const std::size_t cut = end == std::string::npos ? rest.size() : end;
    pieces.push_back(rest.substr(at, cut - at));
    at = cut;
  }
  pane_ui::ChatView chat;
  const std::string head = growing_answer(2);
  std::vector<ChatUpdate> turn = {{ChatUpdate::TurnStarted{}}};
  for (std::size_t at = 0; at < head.size(); at += 9)
    turn.push_back({ChatUpdate::Words{head.substr(at, 9)}});
  turn.push_back({ChatUpdate::TurnEnded{}});
  for (const ChatUpdate& update : turn)
    pane_ui::apply_chat_updates(chat, std::span(&update, 1));
  MessageSurface live;
  live.show(chat.messages().rows().back());
  std::string text = head;
  const std::size_t batches[] = {1, 3, 7, 24, 60, 1, pieces.size()};
  std::size_t next = 0;
  for (const std::size_t size : batches) {
    std::vector<ChatUpdate> batch;
    for (; batch.size() < size && next < pieces.size(); ++next) {
      batch.push_back({ChatUpdate::LateWords{pieces[next]}});
      text += pieces[next];
    }
    SCOPED_TRACE(text);
    pane_ui::apply_chat_updates(chat, batch);
    ASSERT_EQ(chat.messages().rows().size(), 1u);
    const pane_ui::ChatMessageRow whole = pane_ui::words_row(false, text);
    const pane_ui::ChatMessageRow& shown = chat.messages().rows().back();
    EXPECT_EQ(shown.text, whole.text);
    EXPECT_EQ(shown.parts, whole.parts);
    live.show(shown);
    MessageSurface fresh;
    fresh.show(whole);
    const auto stale = differing(live.surface.pixels, fresh.surface.pixels);
    EXPECT_FALSE(stale.has_value())
        << "stale pixels at " << stale->x << "," << stale->y << " " << stale->w << "×" << stale->h;
  }
  EXPECT_EQ(next, pieces.size());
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

namespace {

// A long paragraph's rich text as markdown_blocks makes it: spans of every kind spread through
// plain prose (so some lines start inside a span, where a band may not end), and one word too
// wide for any line.
QString long_paragraph(int sentences, bool spans) {
  std::string text = "Revenue grew";
  for (int i = 0; i < sentences; ++i) {
    if (spans && i == sentences - 4)
      // One word wider than the text: the drawing is cut at the element's right edge, and no
      // band ends after it (the text element lays such a line out otherwise).
      text +=
          " see Pneumonoultramicroscopicsilicovolcanoconiosis"
          "Pneumonoultramicroscopicsilicovolcanoconiosis";
    else if (spans && i % 5 == 1)
      text += " by **twelve per cent in the north** and *nine in the south*, with `31 %` margins";
    else if (spans && i % 5 == 3)
      text +=
          " as the [freight change](https://example.com/freight) and the ~~old~~ new shop landed";
    else
      text += " and the figures held up in every month of the quarter";
  }
  text += ".";
  const std::vector<pane_ui::MessagePart> parts = pane_ui::markdown_blocks(text);
  return parts.empty() ? QString() : parts.front().rich_text;
}

// The bands of `text` as a fresh cutter makes them, for comparing with one that followed changes.
struct Bands {
  QString first;
  QVariantList middle;
  QString last;
  double last_y = 0;
  bool operator==(const Bands&) const = default;
};
Bands bands_of(const pane_ui::RichTextBands& bands) {
  return {bands.first(), bands.middle(), bands.last(), bands.last_y()};
}
Bands fresh_bands(const QString& text, double pixel_size, double width) {
  pane_ui::RichTextBands bands;
  bands.set_pixel_size(pixel_size);
  bands.set_width(width);
  bands.set_text(text);
  return bands_of(bands);
}

// A long paragraph is drawn as bands of lines so that growing it lays out and draws only its last
// band; side by side with one Markdown text element of the same text it must look the same: pixel
// for pixel at every scale for plain prose (a band's first line keeps its glyph tops), and with
// spans within the snapshots' tolerance at fractional scales.
TEST_F(MessageRepaint, a_long_paragraph_drawn_in_bands_looks_like_one_text_element) {
  struct Case {
    double scale;
    int pixel_size;
    bool spans;
  };
  const Case cases[] = {{1.0, 13, false}, {1.0, 15, true},  {1.5, 13, true},
                        {1.5, 15, false}, {1.25, 13, true}, {1.25, 15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", size " << c.pixel_size
                                    << (c.spans ? ", with spans" : ""));
    const QString rich = long_paragraph(60, c.spans);
    ASSERT_GE(rich.size(), pane_ui::RichTextBands::split_length);
    pane_ui::WindowSurface surface;
    surface.window = pane_ui::UiWindow::create_from_markup(
        QStringLiteral(
            "import QtQuick\nimport Corvella.Pane\nRectangle { color: \"#FFFFFF\"\n"
            "  property string rich: \"\"\n"
            "  PartRichText { objectName: \"banded\"; x: 10; y: 3.5; width: 300;"
            " height: Math.ceil(implicitHeight); text: parent.rich; font.pixelSize: %1 }\n"
            "  Text { objectName: \"whole\"; x: 330; y: 3.5; width: 300;"
            " height: Math.ceil(implicitHeight); text: parent.rich; font.pixelSize: %1;"
            " textFormat: Text.MarkdownText; wrapMode: Text.WordWrap; clip: true;"
            " color: \"#242424\" } }")
            .arg(c.pixel_size)
            .toUtf8());
    surface.window->root()->setProperty("rich", rich);
    pane_ui::update_toolkit();
    QQuickItem* banded = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("banded"));
    QQuickItem* whole = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("whole"));
    ASSERT_NE(banded, nullptr);
    ASSERT_NE(whole, nullptr);
    const auto* cutter = banded->findChild<pane_ui::RichTextBands*>();
    ASSERT_NE(cutter, nullptr);
    EXPECT_GE(cutter->middle().size(), 2) << "the paragraph is drawn in several bands";
    // Without spans the bands are drawn as plain text.
    EXPECT_EQ(cutter->shown_as_plain(), !c.spans);
    EXPECT_EQ(banded->height(), whole->height());
    const auto width = std::uint32_t(640 * c.scale);
    const auto height = std::uint32_t((whole->height() + 10) * c.scale);
    pane_ui::resize_surface(width, height, c.scale, surface);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    const auto shift = std::uint32_t(320 * c.scale);
    // Pixels that differ at all, and those with a channel off by more than 2 (as the snapshots
    // count them).
    int differing_pixels = 0;
    int mismatches = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < shift; ++x) {
        const std::uint32_t pieced = surface.pixels[y * width + x];
        const std::uint32_t one = surface.pixels[y * width + x + shift];
        int off = 0;
        for (int bits = 0; bits < 32; bits += 8)
          off = std::max(off, std::abs(int((pieced >> bits) & 0xFF) - int((one >> bits) & 0xFF)));
        if (off > 0) ++differing_pixels;
        if (off > 2) ++mismatches;
      }
    }
    // The text element clips each run of glyphs of one font and colour to the run's box, measured
    // at scale 1; at a fractional scale a glyph reaching past that box loses its antialiased edge.
    // A run's box in one element spans the whole paragraph, in a band only the band's lines (and
    // the line above, drawn hidden): so a line starting with a span whose font starts no line
    // nearer the left edge elsewhere in its band can lose a column of its first glyph, fewer than
    // the snapshots' 0.1 % of the pixels.
    if (c.scale == 1.0 || !c.spans)
      EXPECT_EQ(differing_pixels, 0);
    else
      EXPECT_LE(mismatches, std::int64_t(shift) * height / 1000);
    surface.window.reset();
  }
}

// Every visible item is a node of the scene that the renderer visits whenever the view moves:
// the loader of the bands after the first is hidden while it holds none (a short text, as most
// parts are) and shown with them.
TEST_F(MessageRepaint, the_loader_of_the_later_bands_is_in_the_scene_only_while_it_holds_them) {
  struct Case {
    const char* name;
    QString text;
    bool banded;
  };
  const Case cases[] = {
      {"short prose", QStringLiteral("Revenue grew by twelve per cent."), false},
      {"short rich", QStringLiteral("Revenue grew by **twelve** per cent."), false},
      {"long prose", long_paragraph(60, false), true},
      {"long rich", long_paragraph(60, true), true}};
  pane_ui::WindowSurface surface;
  surface.window = pane_ui::UiWindow::create_from_markup(
      "import QtQuick\nimport Corvella.Pane\nRectangle { color: \"#FFFFFF\"\n"
      "  property string rich: \"\"\n"
      "  PartRichText { objectName: \"banded\"; width: 300; height: Math.ceil(implicitHeight);"
      " text: parent.rich; font.pixelSize: 13 } }");
  QQuickItem* banded = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("banded"));
  ASSERT_NE(banded, nullptr);
  const auto loader = [&]() -> QQuickItem* {
    for (QQuickItem* child : banded->childItems()) {
      if (child->metaObject()->indexOfProperty("sourceComponent") >= 0) return child;
    }
    return nullptr;
  };
  ASSERT_NE(loader(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    surface.window->root()->setProperty("rich", c.text);
    pane_ui::update_toolkit();
    const bool holds = qvariant_cast<QQuickItem*>(loader()->property("item")) != nullptr;
    EXPECT_EQ(holds, c.banded);
    EXPECT_EQ(loader()->isVisible(), c.banded);
  }
  surface.window.reset();
}

// The bands a cutter keeps while its text changes are the bands a fresh one makes of the same
// text: growth keeps the finished bands, and a change that could move a line break starts over.
// A text without markup is handed out as its shown characters, in which an escaped mark is a
// bare one ("\<img\>" shows "<img>"). Read for a moment as Markdown it would be markup, so when
// the bands turn from plain to rich or back, the elements' texts are gone before their format
// changes: at the change every band is empty, short text or long.
TEST_F(MessageRepaint, the_bands_are_empty_when_they_turn_plain_or_rich) {
  QString prose = QStringLiteral("Put \\<img src\\=x.png\\> under the plot.");
  while (prose.size() < 2 * pane_ui::RichTextBands::split_length)
    prose += QStringLiteral(" The figures held up in every month, and the legend sits under it.");
  for (const QString& start : {QStringLiteral("Put \\<img src\\=x.png\\> here."), prose}) {
    SCOPED_TRACE(testing::Message() << start.size() << " characters");
    pane_ui::RichTextBands bands;
    bands.set_pixel_size(13);
    bands.set_width(300);
    bands.set_text(start);
    ASSERT_TRUE(bands.shown_as_plain());
    ASSERT_TRUE(bands.first().contains(u"<img"));
    if (start.size() > pane_ui::RichTextBands::split_length) {
      ASSERT_FALSE(bands.middle().isEmpty());
    }
    int changes = 0;
    QObject::connect(&bands, &pane_ui::RichTextBands::shown_as_plain_changed, [&] {
      ++changes;
      EXPECT_EQ(bands.first(), QString());
      EXPECT_EQ(bands.last_shown(), QString());
      EXPECT_TRUE(bands.middle().isEmpty());
    });
    bands.set_text(start + QStringLiteral(" And **this** too."));
    EXPECT_FALSE(bands.shown_as_plain());
    EXPECT_FALSE(bands.first().isEmpty());
    bands.set_text(start);
    EXPECT_TRUE(bands.shown_as_plain());
    EXPECT_FALSE(bands.first().isEmpty());
    EXPECT_EQ(changes, 2);
  }
}

TEST_F(MessageRepaint, bands_kept_through_changes_are_the_bands_made_afresh) {
  const QString grown = long_paragraph(70, true);
  struct Step {
    const char* what;
    QString text;
    double width;
  };
  std::vector<Step> steps;
  for (qsizetype length = pane_ui::RichTextBands::split_length - 100; length < grown.size();
       length += 37)
    steps.push_back({"grown", grown.left(length), 300});
  steps.push_back({"grown in full", grown, 300});
  pane_ui::RichTextBands probe;
  probe.set_width(300);
  probe.set_text(grown);
  ASSERT_FALSE(probe.middle().isEmpty());
  // The word after the last finished band made shorter: it may now fit on the line before.
  const QString last = probe.last();
  const qsizetype word_end = last.indexOf(u' ');
  ASSERT_GT(word_end, 1);
  steps.push_back({"the word after the last cut shortened",
                   grown.left(grown.size() - last.size()) + last.left(1) + last.mid(word_end),
                   300});
  steps.push_back({"narrower", grown, 240});
  steps.push_back({"a change near the top", QStringLiteral("Costs") + grown.mid(7), 240});
  steps.push_back({"short again", QStringLiteral("One line."), 240});
  steps.push_back({"long again", grown, 240});
  pane_ui::RichTextBands bands;
  bands.set_pixel_size(13);
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.what << " to " << step.text.size() << " characters");
    bands.set_width(step.width);
    bands.set_text(step.text);
    const Bands kept = bands_of(bands);
    // Together the bands hold the text, in order.
    QString joined = kept.first;
    for (const QVariant& band : kept.middle)
      joined += band.toMap().value(QStringLiteral("text")).toString();
    EXPECT_EQ(joined + kept.last, step.text);
    EXPECT_EQ(kept.first, fresh_bands(step.text, 13, step.width).first);
    // A fresh cutter lays the whole text out; the kept one may cut its last band a little later.
    const Bands fresh = fresh_bands(step.text, 13, step.width);
    const qsizetype common = std::min(kept.middle.size(), fresh.middle.size());
    for (qsizetype i = 0; i < common; ++i)
      EXPECT_EQ(kept.middle[i], fresh.middle[i]) << "band " << i + 1;
  }
}

}  // namespace
