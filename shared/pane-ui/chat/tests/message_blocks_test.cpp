// The blocks of an answer inside a message at W 400 (content width 304 with a rich part): their
// heights and positions, the part rows' choice of block and their reuse, and the code block's
// box.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "message_fixture.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/markdown.hpp"

namespace chat_message_test {
namespace {

using pane_ui::ChatMessageRow;

ChatMessageRow answer_of(QList<pane_ui::MessagePart> parts, bool rich = true) {
  ChatMessageRow row;
  row.text = QStringLiteral("answer");
  row.parts = std::move(parts);
  row.has_rich_part = rich;
  return row;
}

class BlocksTest : public MessageFixture {
 protected:
  // The part rows in order (the column holds them in groups).
  QList<QQuickItem*> views() {
    QList<QQuickItem*> found;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
      for (QQuickItem* child : under->childItems()) {
        if (child->property("space_above").isValid())
          found.push_back(child);
        else
          walk(child);
      }
    };
    walk(part("message_parts"));
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    return found;
  }
  QQuickItem* block(int index) {
    return views().value(index)->property("block").value<QQuickItem*>();
  }
};

TEST_F(BlocksTest, headings_are_two_pixels_taller_than_their_text_at_their_level_size) {
  struct Case {
    int depth;
    int size;
  };
  const Case cases[] = {{1, 16}, {2, 15}, {3, 14}, {0, 14}};
  for (const Case& c : cases) {
    show_message(answer_of({make_part(1, QStringLiteral("**Title**"), 0, c.depth)}));
    QQuickItem* text = part("heading_text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(read(text, "font").value<QFont>().pixelSize(), c.size);
    EXPECT_EQ(text->y(), 2);
    EXPECT_EQ(views()[0]->height(), text->height() + 2) << c.depth;
    EXPECT_EQ(text->height(), pane_ui::rich_text_height(QStringLiteral("**Title**"), c.size, 304));
  }
}

TEST_F(BlocksTest, parts_stack_by_their_gaps_and_odd_kinds_are_gaps) {
  show_message(
      answer_of({make_part(0, QStringLiteral("first paragraph")), make_part(4, {}, 8),
                 make_part(7, QStringLiteral("x"), 8), make_part(3, QStringLiteral("quoted"), 0),
                 make_part(5, QStringLiteral("item"), 3, 2, 3, QStringLiteral("10."))}));
  const QList<QQuickItem*> rows = views();
  ASSERT_EQ(rows.size(), 5);
  const double paragraph = pane_ui::rich_text_height(QStringLiteral("first paragraph"), 13, 304);
  EXPECT_EQ(rows[0]->height(), paragraph);
  EXPECT_EQ(rows[1]->height(), 9);  // the rule: 1 px under its gap
  EXPECT_EQ(block(1)->height(), 1);
  EXPECT_EQ(rows[2]->height(), 8);  // kind 7: the gap alone
  EXPECT_EQ(block(2), nullptr);
  EXPECT_EQ(rows[3]->y(), paragraph + 9 + 8);
  // The quote's text sits 10 px right of its bar, in grey.
  QQuickItem* quoted = part("quote_text");
  EXPECT_EQ(quoted->x(), 10);
  EXPECT_EQ(color(quoted), QColor(u"#616161"_qs));
  // Depth 2 with three marker characters: the column at 36, 22.5 wide, the text at 64.5.
  QQuickItem* marker = part("list_marker");
  EXPECT_EQ(marker->x(), 36);
  EXPECT_EQ(marker->width(), 22.5);
  EXPECT_EQ(part("list_text")->x(), 64.5);
  EXPECT_EQ(read(marker, "text").toString(), u"10."_qs);
  double column_height = 0;
  for (QQuickItem* row : rows)
    column_height += row->height();
  EXPECT_EQ(part("message_bubble")->height(), column_height + 16);
}

TEST_F(BlocksTest, list_markers_take_at_least_eight_pixels) {
  show_message(answer_of({make_part(5, QStringLiteral("a"), 0, 0, 0, QStringLiteral("•"))}));
  EXPECT_EQ(part("list_marker")->width(), 8);
  EXPECT_EQ(part("list_marker")->x(), 0);
  EXPECT_EQ(part("list_text")->x(), 14);
}

// A right-to-left item has its marker at the right, after the text; a list nested deeper than
// the width allows stops indenting where its text would keep less than 96 px.
TEST_F(BlocksTest, right_to_left_items_mirror_and_deep_indents_stop_short_of_the_text) {
  struct Case {
    QString text;
    int depth;
    int width;
    bool marker_right;
    double indent;
  };
  const Case cases[] = {
      {QStringLiteral("left to right"), 2, 400, false, 36},
      {u"\u05E8\u05E9\u05D9\u05DE\u05D4 list"_qs, 2, 400, true, 36},
      // 304 px of parts: the indent stops at 180, leaving the text 110.
      {QStringLiteral("deep"), 16, 400, false, 180},
      // 104 px: no indent at all, the text as wide as it can be.
      {QStringLiteral("deep"), 16, 200, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.width));
    show_message(answer_of({make_part(5, c.text, 0, c.depth, 1, QStringLiteral("•"))}), c.width);
    const QRectF marker = rect(part("list_marker"));
    const QRectF text = rect(part("list_text"));
    const QRectF bubble_parts = rect(part("message_parts"));
    if (c.marker_right) {
      EXPECT_GE(marker.left(), text.right() + 6 - 0.01);
      EXPECT_DOUBLE_EQ(bubble_parts.right() - marker.right(), c.indent);
    } else {
      EXPECT_LE(marker.right() + 6, text.left() + 0.01);
      EXPECT_DOUBLE_EQ(marker.left() - bubble_parts.left(), c.indent);
    }
    EXPECT_GE(text.width(), std::min(96.0, bubble_parts.width() - 14));
  }
}

TEST_F(BlocksTest, a_row_keeps_its_block_while_the_kind_holds) {
  show_message(
      answer_of({make_part(0, QStringLiteral("one")), make_part(0, QStringLiteral("two"))}));
  QQuickItem* first = block(0);
  QQuickItem* second = block(1);
  ASSERT_NE(first, nullptr);
  set_row(answer_of({make_part(0, QStringLiteral("one")), make_part(0, QStringLiteral("two, more")),
                     make_part(0, QStringLiteral("three"), 8)}));
  EXPECT_EQ(block(0), first);
  EXPECT_EQ(block(1), second);
  EXPECT_EQ(read(second, "text").toString(), u"two, more"_qs);
  set_row(
      answer_of({make_part(3, QStringLiteral("one")), make_part(0, QStringLiteral("two, more"))}));
  EXPECT_NE(block(0), first);
  EXPECT_EQ(block(1), second);
  EXPECT_EQ(views().size(), 2);
}

// A long answer makes many part rows: each holds the one block its kind names and nothing else
// (no loader, no component for the kinds it is not).
TEST_F(BlocksTest, a_part_row_holds_only_the_block_its_kind_names) {
  const char* const types[] = {"ParagraphBlock", "HeadingBlock", "PartCodeBlock",
                               "QuoteBlock",     "RuleBlock",    "ListItemBlock"};
  QList<pane_ui::MessagePart> parts;
  for (int kind = 0; kind < 6; ++kind)
    parts.push_back(make_part(kind, QStringLiteral("text"), kind == 0 ? 0 : 8, kind == 1 ? 1 : 0,
                              kind == 5 ? 1 : 0, kind == 5 ? QStringLiteral("•") : QString()));
  show_message(answer_of(parts));
  const QList<QQuickItem*> rows = views();
  ASSERT_EQ(rows.size(), 6);
  for (int kind = 0; kind < 6; ++kind) {
    SCOPED_TRACE(types[kind]);
    QQuickItem* made = block(kind);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(QString::fromLatin1(made->metaObject()->className())
                    .startsWith(QString::fromLatin1(types[kind])));
    // Its one item and the one object it holds (a block that may be handed on to a later row
    // is owned by the window's spare blocks instead).
    EXPECT_EQ(rows[kind]->childItems(), QList<QQuickItem*>{made});
    for (QObject* child : rows[kind]->children())
      EXPECT_EQ(child, made);
  }
}

TEST_F(BlocksTest, code_boxes_grow_to_their_cap_and_then_scroll) {
  show(QStringLiteral(R"(Item {
      CodeBlock { objectName: "short"; width: 300; code: "one line" }
      CodeBlock { objectName: "capped"; y: 200; width: 300; caption: "log"
                  code: Array.from({length: 40}, (_, i) => "line " + i).join("\n") }
      CodeBlock { objectName: "message_cap"; y: 400; width: 300; max_scroll_height: 240
                  code: Array.from({length: 40}, (_, i) => "line " + i).join("\n") }
      CodeBlock { objectName: "failed"; y: 700; width: 300; code: "no"; shows_error: true }
  })"),
       400, 800);
  QFont mono(QStringLiteral("Consolas"));
  mono.setPixelSize(11);
  const double line = std::ceil(QFontMetricsF(mono).height());
  QQuickItem* one = part("short");
  EXPECT_EQ(one->height(), line + 12);
  EXPECT_EQ(part("code_box", one)->y(), 0);
  EXPECT_FALSE(one->property("scroll_bar_shown").toBool());
  EXPECT_EQ(part("code_text", one)->width(), 300 - 22);
  QQuickItem* capped = part("capped");
  EXPECT_EQ(number(capped, "scroll_height"), 140);
  EXPECT_GT(number(capped, "caption_height"), 4);
  EXPECT_EQ(capped->height(), number(capped, "caption_height") + 140);
  EXPECT_TRUE(capped->property("scroll_bar_shown").toBool());
  EXPECT_EQ(part("message_cap")->height(), 240);
  EXPECT_TRUE(part("message_cap")->property("scroll_bar_shown").toBool());
  // The wheel scrolls the box's text.
  QQuickItem* view = part("code_view", capped);
  window().wheel(rect(view).center(), QPointF(0, -60));
  frame();
  EXPECT_GT(number(view, "contentY"), 0);
  QQuickItem* failed = part("failed");
  EXPECT_EQ(color(part("code_box", failed)), QColor(u"#FDF3F4"_qs));
  EXPECT_EQ(color(part("code_text", failed)), QColor(u"#C50F1F"_qs));
  // The family resolves to the installed monospaced face.
  EXPECT_EQ(QFontInfo(mono).family(), u"Liberation Mono"_qs);
}

// A code block that fits its box never makes its scroll bars, not even while it is being made:
// an answer streams in with a code block in every few parts, and scroll bars made and dropped
// for each cost more than the rest of the block.
TEST_F(BlocksTest, a_code_block_that_fits_never_makes_its_scroll_bars) {
  show(QStringLiteral("Item {}"));
  QQmlEngine* engine = qmlEngine(root());
  ASSERT_NE(engine, nullptr);
  struct Case {
    const char* code;
    int loads;
  };
  for (const Case& c :
       {Case{"\"one line\"", 0},
        Case{"Array.from({length: 40}, (_, i) => \"line \" + i).join(\"\\n\")", 1}}) {
    SCOPED_TRACE(c.code);
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral("import QtQuick\nimport Corvella.Pane\n"
                                        "CodeBlock { width: 300; code: ") +
                          c.code + "}",
                      QUrl());
    std::unique_ptr<QObject> made(component.beginCreate(engine->rootContext()));
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    QObject* bars = made->findChild<QObject*>(QStringLiteral("code_scroll_bars"));
    ASSERT_NE(bars, nullptr);
    QSignalSpy loads(bars, SIGNAL(loaded()));
    component.completeCreate();
    EXPECT_EQ(loads.count(), c.loads);
    EXPECT_EQ(made->property("scroll_bar_shown").toBool(), c.loads > 0);
  }
}

// A table wider than its box keeps each row on its line and scrolls sideways; in a message, a
// Markdown table is such a block.
TEST_F(BlocksTest, a_wide_table_keeps_its_rows_on_their_lines_and_scrolls_sideways) {
  const std::string markdown =
      "| Region | Revenue in the first quarter | Revenue in the second quarter | Growth |\n"
      "|---|---|---|---|\n| North | 10,000,000 | 12,500,000 | 25 % |\n"
      "| South | 9,000,000 | 9,900,000 | 10 % |\n";
  const std::vector<pane_ui::MessagePart> parts = pane_ui::markdown_blocks(markdown);
  ASSERT_EQ(parts.size(), 1u);
  show_message(answer_of({parts[0]}));
  QQuickItem* table = block(0);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(read(table, "keeps_lines").toBool());
  QQuickItem* text = part("code_text", table);
  // Four lines: the header, its rule and two rows, none wrapped.
  EXPECT_EQ(read(text, "lineCount").toInt(), 4);
  EXPECT_GT(text->width(), table->width());
  QQuickItem* view = part("code_view", table);
  window().wheel(rect(view).center(), QPointF(-60, 0));
  frame();
  EXPECT_EQ(number(view, "contentX"), 60);
  // The text stays inside the box: the box clips it.
  EXPECT_TRUE(read(part("code_box", table), "clip").toBool());
}

// A list forty levels deep: every item is shown with its words, those past depth sixteen at
// the indent of the sixteenth, one under the other; the picture is the committed one.
TEST_F(BlocksTest, a_forty_level_list_shows_every_item_and_stops_indenting_at_sixteen) {
  std::string levels;
  for (int i = 0; i < 40; ++i)
    levels += std::string(std::size_t(2 * i), ' ') + "- level " + std::to_string(i + 1) + "\n";
  show(QStringLiteral("Item { ChatMessage { objectName: \"message\"; row_width: 400 } }"), 400,
       1000);
  set_row(pane_ui::answer_row(QString::fromStdString(levels)));
  const QList<QQuickItem*> rows = views();
  ASSERT_EQ(rows.size(), 40);
  const double parts_left = rect(part("message_parts")).left();
  double above = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    QQuickItem* item = block(i);
    ASSERT_NE(item, nullptr);
    QQuickItem* text = part("list_text", item);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_GT(text->height(), 10);
    const QRectF marker = rect(part("list_marker", item));
    // 304 px of parts: the indent grows by 18 a level and stops at 180 (the text keeps 96 px).
    EXPECT_DOUBLE_EQ(marker.left() - parts_left, std::min(18.0 * std::min(i, 16), 180.0));
    EXPECT_GE(rect(item).top(), above);
    above = rect(item).bottom();
  }
  EXPECT_LE(above, rect(part("message_bubble")).bottom());
  const QImage actual =
      QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
             int(surface.height), QImage::Format_ARGB32_Premultiplied)
          .convertToFormat(QImage::Format_ARGB32);
  pane_snapshot::expect_matches(actual, QStringLiteral(PANE_CHAT_SNAPSHOT_DIR "/deep-list-1x.png"),
                                QStringLiteral(PANE_CHAT_SNAPSHOT_OUT_DIR), u"deep-list-1x"_qs);
}

// A table wider and taller than its box: its bottom scroll bar has a row of its own, so the
// rows scrolled under it are covered, never drawn beneath the bar; scrolled to its end, the
// last row stands above it.
TEST_F(BlocksTest, a_wide_tall_tables_bottom_bar_has_a_row_of_its_own) {
  std::string markdown =
      "| Region | Revenue in the first quarter | Revenue in the second quarter | Growth |\n"
      "|---|---|---|---|\n";
  for (int i = 0; i < 40; ++i)
    markdown += "| Region " + std::to_string(i) + " | 10,000,000 | 12,500,000 | 25 % |\n";
  const std::vector<pane_ui::MessagePart> parts = pane_ui::markdown_blocks(markdown);
  ASSERT_EQ(parts.size(), 1u);
  show_message(answer_of({parts[0]}));
  QQuickItem* table = block(0);
  ASSERT_NE(table, nullptr);
  QQuickItem* box = part("code_box", table);
  ASSERT_EQ(box->height(), 240);
  QQuickItem* view = part("code_view", table);
  const QRectF at = rect(box);
  // The box's pixels in the bar's row between its rounded corner and where the bar's thumb
  // starts (16 px in): nothing but the box's white.
  const auto marked_in_bar_row = [&] {
    int marked = 0;
    for (int y = int(at.bottom()) - 14; y < int(at.bottom()); ++y) {
      for (int x = int(at.left()) + 6; x < int(at.left()) + 15; ++x) {
        if (surface.pixels[std::size_t(y) * surface.width + std::size_t(x)] != 0xFFFFFFFFu)
          ++marked;
      }
    }
    return marked;
  };
  for (const double down : {0.0, 37.0}) {
    SCOPED_TRACE(down);
    write(view, "contentY", down);
    frame();
    EXPECT_EQ(marked_in_bar_row(), 0);
  }
  write(view, "contentY", number(view, "contentHeight") - number(view, "height"));
  frame();
  QQuickItem* text = part("code_text", table);
  const double last_line_bottom = rect(text).bottom();
  EXPECT_LE(last_line_bottom, at.bottom() - 14);
  EXPECT_GT(last_line_bottom, at.bottom() - 14 - 12);
}

// Code reads left to right whatever its script: a block of Hebrew code starts at the box's
// left edge, as a Latin one does.
TEST_F(BlocksTest, right_to_left_code_starts_at_the_left_of_its_box) {
  show(QStringLiteral(R"(Item {
      CodeBlock { objectName: "latin"; width: 300; code: "total = 1" }
      CodeBlock { objectName: "hebrew"; y: 100; width: 300; code: "\u05E1\u05DA = 1" }
  })"),
       400, 300);
  for (const char* name : {"latin", "hebrew"}) {
    SCOPED_TRACE(name);
    QQuickItem* text = part("code_text", part(name));
    EXPECT_EQ(int(read(text, "effectiveHorizontalAlignment").toInt()), int(Qt::AlignLeft));
    // The leftmost dark pixel of the text's line lies near the box's left edge.
    const QRectF box = rect(part("code_box", part(name)));
    int leftmost = -1;
    for (int x = int(box.left()); x < int(box.right()) && leftmost < 0; ++x) {
      for (int y = int(box.top()); y < int(box.bottom()); ++y) {
        const std::uint32_t pixel = surface.pixels[std::size_t(y) * surface.width + std::size_t(x)];
        if (qRed(pixel) < 128) {
          leftmost = x;
          break;
        }
      }
    }
    EXPECT_GE(leftmost, int(box.left()) + 8);
    EXPECT_LT(leftmost, int(box.left()) + 20);
  }
}

// A line of code that starts in a right-to-left script still reads left to right: drawn, it
// begins "total =" at the left as a Latin line does, on the first line and on a later one.
TEST_F(BlocksTest, a_code_line_that_starts_right_to_left_reads_left_to_right) {
  show(QStringLiteral(R"(Item {
      CodeBlock { objectName: "latin"; width: 300; code: "total = 1\ntotal = 1" }
      CodeBlock { objectName: "mixed"; y: 100; width: 300
                  code: "\u05E1\u05DA = 1\ntotal = \u05E1\u05DA + 2  # sum" }
  })"),
       400, 300);
  QFont mono(QStringLiteral("Consolas"));
  mono.setPixelSize(11);
  const int lead = int(std::ceil(QFontMetricsF(mono).horizontalAdvance(QStringLiteral("total ="))));
  const int line = int(std::ceil(QFontMetricsF(mono).height()));
  // The pixels of the second line's first `lead` columns, from the box's left edge.
  auto second_line_start = [&](const char* name) {
    const QRectF box = rect(part("code_box", part(name)));
    std::vector<std::uint32_t> out;
    for (int y = int(box.top()) + 6 + line; y < int(box.top()) + 6 + 2 * line; ++y)
      for (int x = int(box.left()) + 8; x < int(box.left()) + 8 + lead; ++x)
        out.push_back(surface.pixels[std::size_t(y) * surface.width + std::size_t(x)]);
    return out;
  };
  const std::vector<std::uint32_t> latin = second_line_start("latin");
  ASSERT_NE(
      std::count_if(latin.begin(), latin.end(), [](std::uint32_t p) { return qRed(p) < 128; }), 0);
  EXPECT_EQ(second_line_start("mixed"), latin);
}

// A long answer's parts stand in groups of 16: only the groups that meet the message's shown
// range are made, and a range that moves makes the groups it reaches and lets go of the others.
TEST_F(BlocksTest, only_the_groups_near_the_shown_range_are_made) {
  QList<pane_ui::MessagePart> parts;
  for (int i = 0; i < 48; ++i)
    parts.push_back(make_part(0, QStringLiteral("paragraph %1").arg(i), i == 0 ? 0 : 8));
  show_message(answer_of(parts));
  std::vector<QQuickItem*> groups;
  for (QQuickItem* group : part("message_parts")->childItems()) {
    if (group->property("unmade_height").isValid()) groups.push_back(group);
  }
  ASSERT_EQ(groups.size(), 3u);
  const auto wanted = [&groups] {
    std::vector<bool> made;
    for (QQuickItem* group : groups)
      made.push_back(group->property("wanted").toBool());
    return made;
  };
  EXPECT_EQ(wanted(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(views().size(), 48);
  // Each group's box in the message's coordinates.
  const auto top_of = [this, &groups](std::size_t i) {
    return groups[i]->mapToItem(message(), QPointF(0, 0)).y();
  };
  const auto bottom_of = [&](std::size_t i) { return top_of(i) + groups[i]->height(); };
  struct Case {
    double top;
    double bottom;
    std::vector<bool> made;
  };
  const Case cases[] = {{top_of(0) - 20, top_of(0), {true, false, false}},
                        {top_of(1) + 1, bottom_of(1) - 1, {false, true, false}},
                        {bottom_of(2), bottom_of(2) + 20, {false, false, true}},
                        {bottom_of(2) + 1, bottom_of(2) + 20, {false, false, false}},
                        {top_of(0) - 20, top_of(0) - 1, {false, false, false}},
                        {-1e9, 1e9, {true, true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << " to " << c.bottom);
    message()->setProperty("shown_top", c.top);
    message()->setProperty("shown_bottom", c.bottom);
    frame();
    EXPECT_EQ(wanted(), c.made);
  }
}

// A part row given a plain object in place of a message part hands its block a part made of the
// object's fields, and reports the gap and the block's height as for a record.
TEST_F(BlocksTest, a_part_row_takes_a_plain_object_for_a_part) {
  show(QStringLiteral(R"(Item {
      MessagePartsView { objectName: "view"; content_width: 300
                         part: ({kind: 1, rich_text: "**Title**", depth: 1, space_above: 8}) }
  })"));
  QQuickItem* view = part("view");
  ASSERT_NE(view, nullptr);
  auto* made = view->property("block").value<QQuickItem*>();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(QString::fromLatin1(made->metaObject()->className()).startsWith(u"HeadingBlock"_qs));
  EXPECT_EQ(number(made, "pixel_size"), 16);
  EXPECT_EQ(number(view, "space_above"), 8);
  EXPECT_GT(number(made, "block_height"), 2);
  EXPECT_EQ(view->height(), 8 + number(made, "block_height"));
  EXPECT_EQ(made->y(), 8);
}

}  // namespace
}  // namespace chat_message_test
