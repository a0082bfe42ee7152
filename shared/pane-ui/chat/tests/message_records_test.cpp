// The message records as the markup sees them: what counts as a change of a row, the record rows'
// notifications, the parts markdown_blocks makes for the blocks, the records' factories and the
// text measurements.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "message_fixture.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/markdown.hpp"

namespace chat_message_test {
namespace {

using pane_ui::ChatMessageRow;
using pane_ui::MessagePart;

TEST_F(MessageFixture, a_row_notifies_only_a_change_and_a_new_list_is_one) {
  ChatMessageRow row = pane_ui::answer_row(QStringLiteral("Hello **there**"));
  pane_ui::ChatMessages model({row});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.set_row(0, row);
  EXPECT_EQ(changed.count(), 0);
  // Equal contents in a new list object: the list is a new value for whoever holds the old one.
  ChatMessageRow same_contents = row;
  same_contents.parts = QList<MessagePart>(row.parts.begin(), row.parts.end());
  ASSERT_EQ(same_contents, row);
  model.set_row(0, same_contents);
  ASSERT_EQ(changed.count(), 1);
  const QList<int> roles = changed.at(0).at(2).value<QList<int>>();
  EXPECT_EQ(roles, QList<int>{Qt::UserRole + 1});
  ChatMessageRow other_text = same_contents;
  other_text.text = QStringLiteral("Hello");
  model.set_row(0, other_text);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 5});
}

TEST_F(MessageFixture, record_rows_announce_only_the_entries_that_differ) {
  pane_ui::RecordRows rows;
  const MessagePart a = make_part(0, QStringLiteral("a"));
  const MessagePart b = make_part(0, QStringLiteral("b"));
  rows.set_values({QVariant::fromValue(a), QVariant::fromValue(b)});
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
  // Equal by value, rich text compared by content.
  MessagePart a_again = make_part(0, QString::fromStdString(std::string("a")));
  rows.set_values({QVariant::fromValue(a_again), QVariant::fromValue(b)});
  EXPECT_EQ(changed.count(), 0);
  MessagePart b_changed = b;
  b_changed.rich_text = QStringLiteral("**b**");
  rows.set_values({QVariant::fromValue(a), QVariant::fromValue(b_changed), QVariant::fromValue(a)});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(rows.count(), 3);
}

// A streamed answer sets a new row for every piece: the groups of parts it left alone keep their
// values (and their views), and only a changed group is announced.
TEST_F(MessageFixture, grouped_parts_keep_the_groups_an_update_left_alone) {
  pane_ui::RecordRows rows;
  rows.set_chunk_size(16);
  ChatMessageRow row;
  for (int i = 0; i < 20; ++i)
    row.parts.push_back(make_part(0, QStringLiteral("part %1").arg(i)));
  rows.set_parts_of(QVariant::fromValue(row));
  ASSERT_EQ(rows.count(), 2);
  const QVariant first_group = rows.get(0);
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
  ChatMessageRow grown = row;
  grown.parts = QList<MessagePart>(row.parts.begin(), row.parts.end());
  grown.parts.back().rich_text = QStringLiteral("part 19 grew");
  rows.set_parts_of(QVariant::fromValue(grown));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(rows.get(0).constData(), first_group.constData());
  EXPECT_EQ(rows.get(1).toList().back().value<MessagePart>().rich_text, "part 19 grew");
  // A first group that changes is made again, and values set from elsewhere are never taken
  // for groups of the parts.
  ChatMessageRow changed_first = grown;
  changed_first.parts.front().text = QStringLiteral("new");
  rows.set_parts_of(QVariant::fromValue(changed_first));
  EXPECT_EQ(rows.get(0).toList().front().value<MessagePart>().text, "new");
  rows.set_values({QVariant::fromValue(QVariantList{}), QVariant::fromValue(QVariantList{})});
  rows.set_parts_of(QVariant::fromValue(changed_first));
  EXPECT_EQ(rows.get(0).toList().size(), 16);
  EXPECT_EQ(rows.get(1).toList().size(), 4);
}

// The parts of a RecordRows of groups, in order.
QList<MessagePart> grouped_parts(const pane_ui::RecordRows& rows) {
  QList<MessagePart> parts;
  for (int g = 0; g < rows.count(); ++g)
    for (const QVariant& part : rows.get(g).toList())
      parts.push_back(part.value<MessagePart>());
  return parts;
}

// A streamed answer's groups stay few as it grows: past its last 64 groups of 16 parts, its parts
// stand in groups of 256, which the small groups that fall behind merge into. The groups hold
// every part in order at each step, and a merge removes the rows it merged, no others.
// The same for the row as the views take it (its groups standing for its parts).
TEST_F(MessageFixture, a_streamed_answer_keeps_to_few_groups_as_it_grows) {
  for (const bool viewed : {false, true}) {
    SCOPED_TRACE(viewed ? "the view's copy" : "the row");
    pane_ui::RecordRows rows;
    rows.set_chunk_size(16);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    ChatMessageRow row;
    qsizetype removed_rows = 0;
    for (int step = 0; step < 100; ++step) {
      for (int i = 0; i < 61; ++i)
        row.parts.push_back(make_part(0, QStringLiteral("part %1").arg(row.parts.size())));
      row.grouped.groups = pane_ui::streamed_groups(row.parts, row.grouped.groups, 16);
      row.grouped.chunk = 16;
      rows.set_parts_of(QVariant::fromValue(viewed ? ChatMessageRow::viewed(row) : row));
      ASSERT_EQ(grouped_parts(rows), row.parts) << step;
      EXPECT_LE(rows.count(), row.parts.size() / 256 + 80) << step;
    }
    for (const QList<QVariant>& signal : removed)
      removed_rows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
    // 6,100 parts: 19 groups of 256 above (the last 1,024 parts and more in groups of 16), each
    // made of 16 groups merged.
    EXPECT_EQ(rows.count(), 19 + (6100 - 19 * 256 + 15) / 16);
    EXPECT_EQ(removed_rows, 19 * 15);
    // Each step fills the last group and adds new ones, and each merge makes the group where it
    // starts again: no other group is announced.
    EXPECT_LE(changed.size(), 100 + 19);
  }
}

// A streamed piece's groups are placed by the column before the view moves the range to the
// answer's new end: that look at the range of the piece before is passed over (it would make
// the groups there only for the view to let them go), while a new range is looked at at once; a
// view that keeps its range has the look made up at the next turn of the event loop.
TEST_F(MessageFixture, a_streamed_piece_is_looked_at_with_the_views_next_range) {
  pane_ui::RecordRows rows;
  rows.set_chunk_size(16);
  QQuickItem column;
  ChatMessageRow row;
  const auto piece = [&] {
    for (int i = 0; i < 40; ++i)
      row.parts.push_back(make_part(0, QStringLiteral("part %1").arg(row.parts.size())));
    row.grouped.groups = pane_ui::streamed_groups(row.parts, row.grouped.groups, 16);
    row.grouped.chunk = 16;
    rows.set_parts_of(QVariant::fromValue(ChatMessageRow::viewed(row)));
  };
  piece();
  EXPECT_TRUE(rows.take_range(&column, 0, 0, 900));
  piece();
  EXPECT_FALSE(rows.take_range(&column, 0, 0, 900));
  EXPECT_FALSE(rows.take_range(&column, 0, 0, 900));  // still the range before
  EXPECT_TRUE(rows.take_range(&column, 0, 300, 1200));
  piece();
  EXPECT_FALSE(rows.take_range(&column, 0, 300, 1200));
  // The view kept the range: the look is made up, and the range is looked at again after it.
  QCoreApplication::processEvents();
  EXPECT_TRUE(rows.take_range(&column, 0, 300, 1200));
  // Without a new piece the same range is looked at.
  EXPECT_TRUE(rows.take_range(&column, 0, 300, 1200));
}

// A long answer streamed piece by piece grows in place: its row's parts and text are lists held
// by the row alone while the views hold their copies of every row they were given (as the script
// engine holds them until its next collection), so a piece copies neither whole. Their storage
// moves only as it runs out of room (a few times in all, not once a piece), and the groups the
// views make of their copies hold every part in order.
TEST_F(MessageFixture, a_streamed_answer_grows_in_place_while_the_views_hold_its_rows) {
  using corvella::agent::ChatUpdate;
  pane_ui::ChatView chat;
  pane_ui::apply_chat_updates(chat, std::vector<ChatUpdate>{{ChatUpdate::TurnStarted{}}});
  pane_ui::RecordRows rows;
  rows.set_chunk_size(16);
  std::vector<QVariant> held;
  std::string text;
  const MessagePart* parts_at = nullptr;
  const QChar* text_at = nullptr;
  int parts_moves = 0;
  int text_moves = 0;
  constexpr int pieces = 600;
  for (int i = 0; i < pieces; ++i) {
    const std::string piece = "Paragraph " + std::to_string(i) + " of the *answer*.\n\n";
    text += piece;
    pane_ui::apply_chat_updates(chat, std::vector<ChatUpdate>{{ChatUpdate::Words{piece}}});
    const ChatMessageRow& row = chat.messages().rows().at(std::size_t(chat.stream_row));
    held.push_back(chat.messages().get(chat.stream_row));
    rows.set_parts_of(held.back());
    parts_moves += row.parts.constData() != parts_at ? 1 : 0;
    text_moves += row.text.constData() != text_at ? 1 : 0;
    parts_at = row.parts.constData();
    text_at = row.text.constData();
  }
  const ChatMessageRow& row = chat.messages().rows().at(std::size_t(chat.stream_row));
  ASSERT_EQ(row.parts.size(), pieces);
  EXPECT_EQ(row.parts, pane_ui::words_row(false, text).parts);
  EXPECT_EQ(grouped_parts(rows), row.parts);
  EXPECT_LT(parts_moves, 40);
  EXPECT_LT(text_moves, 40);
}

// A long saved answer is shown from its end when first read, then made in steps; once made it
// holds the parts a fresh conversion of the whole gives, and the groups shown first stay.
TEST_F(MessageFixture, a_long_saved_answer_shows_its_end_first_and_the_whole_once_made) {
  // Headings, lists, quotes and code (with empty lines and a "#" line inside the fence, which
  // looks like a place to cut), the last a fence whose inside is the end's first line.
  const auto text_of = [](bool ends_in_code) {
    std::string text;
    for (int i = 0; text.size() < 600'000; ++i) {
      text += "## Slide " + std::to_string(i) +
              "\n\nThe title fits on **one line** and the [grid](https://example.com).\n\n"
              "- Moved the legend\n  - under the plot\n\n1. Cut\n2. Matched\n\n"
              "> A note\n> on two lines\n\n```text\nslide " +
              std::to_string(i) + "\n\n# not a heading\n```\n\nLast words of slide " +
              std::to_string(i) + ".\n\n";
    }
    if (ends_in_code) {
      text += "```\n";
      for (int i = 0; i < 2000; ++i)
        text += "\n\nline " + std::to_string(i);
      text += "\n```\n";
    }
    return text;
  };
  for (const bool ends_in_code : {false, true}) {
    SCOPED_TRACE(ends_in_code ? "ends in code" : "prose");
    const std::string text = text_of(ends_in_code);
    const QList<MessagePart> fresh = pane_ui::words_row(false, text).parts;
    ChatMessageRow row = pane_ui::pending_answer_row(text);
    ASSERT_TRUE(ChatMessageRow::complete(row));
    ASSERT_TRUE(row.parts_partial);
    EXPECT_LT(row.parts.size(), fresh.size() / 20);
    pane_ui::RecordRows rows;
    rows.set_chunk_size(16);
    rows.set_parts_of(QVariant::fromValue(row));
    ASSERT_TRUE(rows.staging());
    EXPECT_EQ(grouped_parts(rows), row.parts);
    // The end shown first is the whole answer's end.
    EXPECT_EQ(grouped_parts(rows).back(), fresh.back());
    // Once the whole is converted, the group at the end stays as groups come above: its parts
    // are the very list it was made with (a group made again holds a list of its own).
    const MessagePart* kept_end = nullptr;
    int steps = 0;
    while (rows.staging() && steps < 1000) {
      rows.advance();
      ++steps;
      const MessagePart* end =
          rows.get(rows.count() - 1).value<pane_ui::PartGroup>().parts.constData();
      if (kept_end != nullptr) {
        EXPECT_EQ(end, kept_end);
      } else if (grouped_parts(rows).size() > row.parts.size()) {
        kept_end = end;
      }
    }
    EXPECT_NE(kept_end, nullptr);
    EXPECT_GT(steps, 4);
    EXPECT_FALSE(rows.staging());
    EXPECT_EQ(grouped_parts(rows), fresh);
    // The same row again (its view read it again) leaves the groups made.
    rows.set_parts_of(QVariant::fromValue(row));
    EXPECT_FALSE(rows.staging());
    EXPECT_EQ(grouped_parts(rows), fresh);
  }
  // A short answer, or one with a link reference definition, is converted whole.
  ChatMessageRow short_row = pane_ui::pending_answer_row(text_of(false).substr(0, 100'000));
  ASSERT_TRUE(ChatMessageRow::complete(short_row));
  EXPECT_FALSE(short_row.parts_partial);
  ChatMessageRow with_reference = pane_ui::pending_answer_row(text_of(false) + "[grid]: /x\n");
  ASSERT_TRUE(ChatMessageRow::complete(with_reference));
  EXPECT_FALSE(with_reference.parts_partial);
}

// A staged answer of many parts comes to a bounded number of groups (its column places every
// group again whenever groups come above): the groups shown first hold the view's chunk of
// parts, those above more, and together the groups hold a fresh conversion's parts in order.
TEST_F(MessageFixture, a_long_saved_answer_comes_to_a_bounded_number_of_groups) {
  struct Case {
    std::size_t bytes;
    qsizetype most_groups;
  };
  for (const Case& c : {Case{300'000, 2048 + 64}, Case{1'500'000, 2048 + 64}}) {
    SCOPED_TRACE(c.bytes);
    std::string text;
    for (int i = 0; text.size() < c.bytes; ++i)
      text += "- item " + std::to_string(i) + "\n\nWords " + std::to_string(i) + ".\n\n";
    const QList<MessagePart> fresh = pane_ui::words_row(false, text).parts;
    // The stored text copied into the row, or taken over by it (and then read where it lies).
    for (const bool taken : {false, true}) {
      SCOPED_TRACE(taken);
      ChatMessageRow row =
          taken ? pane_ui::stored_answer_row(std::string(text)) : pane_ui::pending_answer_row(text);
      ASSERT_TRUE(ChatMessageRow::complete(row));
      ASSERT_TRUE(row.parts_partial);
      EXPECT_EQ(row.markdown.held != nullptr, taken);
      pane_ui::RecordRows rows;
      rows.set_chunk_size(16);
      rows.set_parts_of(QVariant::fromValue(row));
      row = {};  // the row the view read goes; its text lives on with the view's copy
      for (int steps = 0; rows.staging() && steps < 10'000; ++steps)
        rows.advance();
      ASSERT_FALSE(rows.staging());
      EXPECT_EQ(grouped_parts(rows), fresh);
      EXPECT_LE(rows.count(), c.most_groups);
      // The groups at the end (those shown first) are the view's chunk of parts.
      for (int g = rows.count() - 64; g < rows.count(); ++g)
        EXPECT_EQ(rows.get(g).toList().size(), 16) << "group " << g;
    }
  }
}

// The parts of an answer as the blocks read them.
TEST_F(MessageFixture, answers_give_the_parts_the_blocks_read) {
  {
    const ChatMessageRow row = pane_ui::answer_row(QStringLiteral("##### Five"));
    ASSERT_EQ(row.parts.size(), 1);
    EXPECT_EQ(row.parts[0].kind, 1);
    EXPECT_EQ(row.parts[0].depth, 3);
    EXPECT_FALSE(row.has_rich_part);
  }
  {
    std::string list;
    for (int i = 1; i <= 10; ++i)
      list += std::to_string(i) + ". item\n";
    const ChatMessageRow row = pane_ui::answer_row(QString::fromStdString(list));
    ASSERT_EQ(row.parts.size(), 10);
    for (const MessagePart& part : row.parts) {
      EXPECT_EQ(part.kind, 5);
      EXPECT_EQ(part.marker_chars, 3);
    }
    EXPECT_EQ(row.parts[1].space_above, 3.0f);
  }
  {
    const ChatMessageRow row = pane_ui::answer_row(QStringLiteral("text\n\n---\n"));
    ASSERT_EQ(row.parts.size(), 2);
    EXPECT_EQ(row.parts[1].kind, 4);
    EXPECT_TRUE(row.has_rich_part);
  }
}

// A user's message stands at its measured height until it is made (a long chat makes only the
// messages near its area): the measure is the height the made message takes, for short, wrapped,
// multi-line and unbreakable texts at three widths.
TEST_F(MessageFixture, a_users_message_is_measured_at_the_height_it_is_made_at) {
  pane_ui::ChatRecords records;
  const QString texts[] = {
      QStringLiteral("Hi"),
      QStringLiteral("Please tidy up slide 4 and check it against the template, then move the "
                     "legend under the plot and cut the subtitle to eight words."),
      QStringLiteral("First line\nSecond line\n\nFourth, after an empty one"),
      QStringLiteral("Averyveryverylongwordwithoutanyspacesthatcannotbreakanywhereatall_"
                     "0123456789012345678901234567890123456789"),
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, a mixed line \U0001F600"_qs,
  };
  for (const int width : {220, 400, 700}) {
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
      ChatMessageRow row;
      row.from_user = true;
      row.text = text;
      show_message(row, width, false);
      EXPECT_EQ(records.estimated_row_height(QVariant::fromValue(row), width), message()->height());
    }
  }
}

// Long user texts as bands: 12,000 emoji in one paragraph, prose in paragraphs, Hebrew and
// Latin mixed in one paragraph (starting with either), short lines with empty ones and a trailing line break, and an
// unbreakable run of 10,000 letters among words.
std::vector<std::pair<const char*, QString>> long_user_texts() {
  QString emoji;
  for (int i = 0; i < 12'000; ++i)
    emoji += u"\U0001F600"_qs;
  QString prose;
  while (prose.size() < 30'000) {
    for (int i = 0; i < 10; ++i)
      prose += u"The title now fits on one line and the chart sits on the grid. "_qs;
    prose += u"\n\n"_qs;
  }
  QString mixed;
  while (mixed.size() < 30'000)
    mixed +=
        u"the chart \u05D4\u05D2\u05E8\u05E3 \u05E9\u05DC \u05D4\u05DE\u05DB\u05D9\u05E8"
        u"\u05D5\u05EA sits on the grid "_qs;
  QString right_to_left;
  while (right_to_left.size() < 20'000)
    right_to_left +=
        u"\u05D4\u05D2\u05E8\u05E3 \u05E9\u05DC the chart \u05D4\u05DE\u05DB\u05D9"
        u"\u05E8\u05D5\u05EA sits on the grid "_qs;
  QString lines;
  while (lines.size() < 20'000)
    lines +=
        u"A short line\n\nand one after an empty one, long enough to wrap once or twice "
        u"at the narrower width\n"_qs;
  QString unbreakable = QString(10'000, u'x');
  while (unbreakable.size() < 20'000)
    unbreakable += u" a few words"_qs;
  return {{"emoji", emoji}, {"prose", prose},
          {"mixed", mixed}, {"right to left", right_to_left},
          {"lines", lines}, {"unbreakable", unbreakable}};
}

// The height of `text` laid out at once, as one word-wrapped plain text element of the pane's
// 13 px face lays it out.
double one_go_height(const QString& text, double width) {
  QString whole = text;
  whole.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QFont face = QGuiApplication::font();
  face.setPixelSize(13);
  QTextLayout layout(whole, face);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(wrap);
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// A long text shows its end at once, then is cut a step at a time; once cut, its bands hold the
// whole text in order (a band ends at a line break or within a paragraph at a line's start) and
// their heights add up to the height of the text laid out at once.
TEST_F(MessageFixture, a_long_plain_text_is_cut_at_the_lines_of_the_whole) {
  using Bands = pane_ui::PlainTextBands;
  const auto without_mark = [](QString band) {
    if (!band.isEmpty() && (band[0] == QChar(0x200E) || band[0] == QChar(0x200F)))
      band.remove(0, 1);
    return band;
  };
  for (const auto& [name, text] : long_user_texts()) {
    // One model taken to each width in turn, as a pane resized: each starts again.
    Bands bands;
    bands.set_text(text);
    for (const double width : {124.0, 304.0}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(width));
      bands.set_width(width);
      ASSERT_TRUE(bands.staging());
      ASSERT_EQ(bands.bands().size(), 2u);
      EXPECT_TRUE(bands.bands().front().text.isEmpty());
      const QString end = without_mark(bands.bands().back().text);
      EXPECT_TRUE(text.endsWith(end));
      EXPECT_LE(end.size(), Bands::tail_chars * 2);
      EXPECT_GE(end.size(), Bands::tail_chars / 2);
      int steps = 0;
      while (bands.staging() && steps < 1000) {
        bands.advance();
        ++steps;
      }
      EXPECT_GT(steps, 2);
      ASSERT_FALSE(bands.staging());
      qsizetype at = 0;
      double height = 0;
      for (const Bands::Band& band : bands.bands()) {
        const QString shown = without_mark(band.text);
        ASSERT_EQ(text.mid(at, shown.size()), shown) << "at " << at;
        EXPECT_TRUE(band.exact);
        EXPECT_EQ(band.top, height);
        at += shown.size();
        if (at < text.size() && text[at] == u'\n') ++at;
        height += band.height;
      }
      EXPECT_EQ(at, text.size());
      EXPECT_EQ(height, one_go_height(text, width));
    }
  }
}

// A user's long message draws only its end in its first frame (one text element laying all of it
// out held the UI thread for seconds), and once made over the next frames its picture is that of
// the whole text drawn by one element in a bubble of its height.
TEST_F(MessageFixture, a_long_user_message_shows_its_end_first_and_is_made_whole) {
  for (const auto& [name, text] : long_user_texts()) {
    SCOPED_TRACE(name);
    show(QStringLiteral(
             "Item { Item { objectName: \"content\"\n"
             "  ChatMessage { objectName: \"message\"; row_width: 400 }\n"
             "  Rectangle { objectName: \"one_go_bubble\"; x: 460; y: 3; width: 328; radius: 8\n"
             "    height: Math.ceil(one_go.implicitHeight) + 16; color: \"#0F6B66\"\n"
             "    Text { id: one_go; objectName: \"one_go\"; x: 12; y: 8; width: 304\n"
             "      textFormat: Text.PlainText; font.pixelSize: 13; color: \"#FFFFFF\"\n"
             "      wrapMode: Text.WordWrap } } } }"),
         800, 800);
    ChatMessageRow row;
    row.from_user = true;
    row.text = text;
    message()->setProperty("row", QVariant::fromValue(row));
    frame();
    // The text elements made for the first frame hold the message's end alone.
    qsizetype made = 0;
    const std::function<void(QQuickItem*)> count_made = [&](QQuickItem* item) {
      if (item->inherits("QQuickText")) made += item->property("text").toString().size();
      for (QQuickItem* child : item->childItems())
        count_made(child);
    };
    count_made(part("message_bubble"));
    EXPECT_GT(made, 0);
    EXPECT_LE(made, 2 * pane_ui::PlainTextBands::tail_chars + 1);
    int frames = 0;
    QObject* timer = part("message")->findChild<QObject*>(QStringLiteral("bands_timer"));
    ASSERT_NE(timer, nullptr);
    while (timer->property("running").toBool() && frames < 1000) {
      advance(10);
      ++frames;
    }
    EXPECT_GT(frames, 2);
    part("one_go")->setProperty("text", text);
    frame();
    QQuickItem* bubble = part("message_bubble");
    QQuickItem* one_go_bubble = part("one_go_bubble");
    ASSERT_EQ(bubble->height(), one_go_bubble->height());
    EXPECT_EQ(bubble->x() + 400, one_go_bubble->x());
    // The message's end (and then its start) in the window, beside the one element's.
    for (const double top : {800 - bubble->height() - 3, 0.0}) {
      part("content")->setY(top);
      frame();
      EXPECT_EQ(pixels_unlike_those_right_of_them(400, 800, 400), 0) << "at " << top;
    }
  }
}

TEST_F(MessageFixture, the_records_factory_takes_the_files_names) {
  pane_ui::ChatRecords records;
  const pane_ui::AttachmentChip chip = records.file({{"details", "PDF · 2 KB"},
                                                     {"name", "report"},
                                                     {"extension", ".pdf"},
                                                     {"rejected", true},
                                                     {"has_preview", true},
                                                     {"preview", "chat/sample-photo"},
                                                     {"kind", 1}});
  EXPECT_EQ(chip.detail, QStringLiteral("PDF · 2 KB"));
  EXPECT_EQ(chip.stem, QStringLiteral("report"));
  EXPECT_TRUE(chip.error);
  EXPECT_TRUE(chip.has_thumbnail);
  EXPECT_EQ(chip.thumbnail.size(), QSize(64, 64));
  const ChatMessageRow row =
      records.row({{"from_user", true},
                   {"text", "hi"},
                   {"files", QVariantList{QVariantMap{{"name", "a"}}, QVariant::fromValue(chip)}},
                   {"parts", QVariantList{QVariantMap{{"kind", 3}, {"rich_text", "q"}}}}});
  EXPECT_TRUE(row.from_user);
  ASSERT_EQ(row.files.size(), 2);
  EXPECT_EQ(row.files[0].stem, QStringLiteral("a"));
  EXPECT_EQ(row.files[1], chip);
  ASSERT_EQ(row.parts.size(), 1);
  EXPECT_EQ(row.parts[0].kind, 3);
  EXPECT_EQ(records.answer(QStringLiteral("# T")), pane_ui::answer_row(QStringLiteral("# T")));
}

TEST_F(MessageFixture, rich_text_is_measured_as_the_text_element_lays_it_out) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(13);
  const QFontMetricsF metrics(font);
  const pane_ui::TextExtent extent =
      pane_ui::measure_rich_text(QStringLiteral("a unbreakablelongword b"), 13);
  EXPECT_EQ(extent.min_width, std::ceil(metrics.horizontalAdvance(u"unbreakablelongword"_qs)));
  EXPECT_EQ(extent.natural_width,
            std::ceil(metrics.horizontalAdvance(u"a unbreakablelongword b"_qs)));
  const double one_line = pane_ui::rich_text_height(QStringLiteral("word"), 13, 400);
  EXPECT_EQ(one_line, std::ceil(metrics.height()));
  // Wrapped at its widest word, three words take three lines.
  const double narrow = pane_ui::measure_rich_text(QStringLiteral("word"), 13).natural_width;
  EXPECT_GE(pane_ui::rich_text_height(QStringLiteral("word word word"), 13, narrow),
            3 * one_line - 1);
  EXPECT_EQ(pane_ui::plain_text_width(QStringLiteral("ab\nabcd"), 13),
            std::ceil(metrics.horizontalAdvance(u"abcd"_qs)));
}

// A plain text's width as its widest line measured whole gives it, up to the limit asked for: a
// long line is measured a stretch at a time, one wider than the limit is reported at it, and so
// is a text whose narrower lines hold more characters than asked for.
TEST_F(MessageFixture, a_plain_texts_width_is_measured_up_to_its_limit) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(13);
  const QFontMetricsF metrics(font);
  QString emoji;
  for (int i = 0; i < 1500; ++i)
    emoji += u"\U0001F600"_qs;
  const QString long_words = QString(u"word "_qs).repeated(600);
  struct Case {
    const char* name;
    QString text;
    double limit;
  };
  const Case cases[] = {
      {"short lines", u"ab\nabcd"_qs, pane_ui::wide_width},
      {"long words", long_words, pane_ui::wide_width},
      {"long words, limited", long_words, 300},
      {"emoji after a letter", u"x"_qs + emoji, pane_ui::wide_width},
      {"emoji, limited", emoji, 200},
      {"short after long", long_words + u"\nab"_qs, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double widest = 0;
    for (const QString& line : c.text.split(u'\n'))
      widest = std::max(widest, std::ceil(metrics.horizontalAdvance(line)));
    const double measured = pane_ui::plain_text_width(c.text, 13, {}, c.limit);
    EXPECT_EQ(measured, std::min(widest, c.limit));
  }
  // Narrow lines are measured up to the characters asked for; past them the text is reported at
  // the limit.
  const QString narrow = QString(u"ab\n"_qs).repeated(1000);
  EXPECT_EQ(pane_ui::plain_text_width(narrow, 13, {}, 300, 4096),
            std::ceil(metrics.horizontalAdvance(u"ab"_qs)));
  EXPECT_EQ(pane_ui::plain_text_width(narrow.repeated(3), 13, {}, 300, 4096), 300);
}

// An image named in a text is never loaded, whether remote or local: the measurement sees the
// blank an unloaded image leaves, not a 300 px picture.
TEST_F(MessageFixture, the_measuring_document_loads_no_image) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("big.png"));
  QImage big(300, 300, QImage::Format_ARGB32);
  big.fill(Qt::red);
  ASSERT_TRUE(big.save(file));
  const QString text = QStringLiteral("![x](file://%1)").arg(file);
  EXPECT_LT(pane_ui::rich_text_height(text, 13, 400), 100);
  EXPECT_LT(pane_ui::measure_rich_text(text, 13).natural_width, 100);
}

// Plain-text JSON of about `bytes` bytes, as a model writes it outside a code fence.
std::string json_text(std::size_t bytes) {
  std::string text = "{\n";
  for (int i = 0; text.size() < bytes; ++i) {
    text += "  \"region_" + std::to_string(i) + "\": {\"name\": \"North " + std::to_string(i) +
            "\", \"sales\": [10, 12, 13, 15]},\n";
  }
  return text.substr(0, bytes);
}

// The plain text an escape-dense part is drawn as is what the rich text reader shows for it
// (Qt's own Markdown reader is the judge), and only punctuation-heavy texts are drawn so.
TEST_F(MessageFixture, an_escape_dense_text_is_drawn_as_what_the_reader_shows) {
  struct Case {
    std::string markdown;
    bool dense;
  };
  const Case cases[] = {
      {json_text(2000), true},
      {std::string(10'000, '['), true},
      {"a:b | c:d | [x] | " + std::string(200, '|') + " **bold** `co de` [link](https://x.org)",
       true},
      {"The title fits: the chart sits on the grid, as planned. **One** [link](https://x.org) "
       "and `code` with a\nsoft   break and  two spaces.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown.substr(0, 60));
    const std::vector<MessagePart> parts = pane_ui::markdown_blocks(c.markdown);
    ASSERT_EQ(parts.size(), 1u);
    const QString& rich = parts[0].rich_text;
    EXPECT_EQ(pane_ui::escape_dense(rich), c.dense);
    QTextDocument reader;
    reader.setMarkdown(rich, QTextDocument::MarkdownDialectGitHub);
    EXPECT_EQ(pane_ui::shown_plain(rich), reader.toPlainText());
  }
}

// An escape-dense paragraph streamed in: its plain bands hold its shown text in order, the
// finished ones stay as it grows, and stacked they are as tall as one plain text element.
TEST_F(MessageFixture, an_escape_dense_paragraph_streams_into_plain_bands_of_whole_lines) {
  show(QStringLiteral(R"(Item {
    ParagraphBlock { objectName: "block"; width: 300; measures_widths: false }
    Text { objectName: "whole"; width: 300; textFormat: Text.PlainText; wrapMode: Text.WordWrap
           font.pixelSize: 13 }
})"));
  QQuickItem* block = part("block");
  QQuickItem* whole = part("whole");
  ASSERT_TRUE(block != nullptr && whole != nullptr);
  auto* bands = block->findChild<pane_ui::RichTextBands*>();
  ASSERT_NE(bands, nullptr);
  const std::string text = json_text(6000);
  QVariantList finished;
  for (std::size_t end = 400; end <= text.size(); end += 400) {
    SCOPED_TRACE(end);
    const std::vector<MessagePart> parts = pane_ui::markdown_blocks(text.substr(0, end));
    ASSERT_EQ(parts.size(), 1u);
    block->setProperty("part", QVariant::fromValue(parts[0]));
    const QString shown = pane_ui::shown_plain(parts[0].rich_text);
    whole->setProperty("text", shown);
    frame();
    ASSERT_TRUE(bands->plain());
    const QVariantList now = bands->plain_bands();
    QString joined;
    for (const QVariant& band : now)
      joined += band.toString();
    EXPECT_EQ(joined, shown);
    for (qsizetype i = 0; i < finished.size(); ++i)
      EXPECT_EQ(now[i], finished[i]);
    finished = now.mid(0, now.size() - 1);
    EXPECT_EQ(number(block, "height"), std::ceil(number(whole, "height")));
  }
  EXPECT_GT(finished.size(), 4);
}

// A paragraph whose rich text has no span and no mark left unescaped is drawn as plain text, one
// layout a piece where the rich text element takes two and its reader: pixel for pixel as the
// rich text element draws it, at scale 1 and 1.5, short, banded-long, right to left, with a word
// wider than the text; a paragraph with a span stays rich.
TEST_F(MessageFixture, a_paragraph_without_markup_is_drawn_as_the_rich_text_element_draws_it) {
  std::string long_text;
  while (long_text.size() < 900)
    long_text += "The figures held up in every month, and the legend sits under the plot. ";
  struct Case {
    std::string markdown;
    bool plain;
  };
  const Case cases[] = {
      {"The title now fits on one line and the chart sits on the grid; the template's second "
       "level (as planned): the body text, 3 shapes and www.example.com.",
       true},
      {long_text, true},
      {"\u05d4\u05db\u05d5\u05ea\u05e8\u05ea \u05e0\u05db\u05e0\u05e1\u05ea "
       "\u05e2\u05db\u05e9\u05d9\u05d5 "
       "\u05d1\u05e9\u05d5\u05e8\u05d4 \u05d0\u05d7\u05ea, 3 shapes moved.",
       true},
      {"Short words then averyveryverylongwordthatdoesnotfitonanylineofthisnarrowparagraphatall "
       "and more.",
       true},
      {"Revenue grew **12 %** against the plan.", false},
  };
  for (const double scale : {1.0, 1.5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << scale << " " << c.markdown.substr(0, 40));
      const std::vector<MessagePart> parts = pane_ui::markdown_blocks(c.markdown);
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(pane_ui::without_markup(parts[0].rich_text), c.plain);
      show(QStringLiteral(R"(Item {
        ParagraphBlock { objectName: "block"; width: 300; measures_widths: false }
        Text { objectName: "rich"; x: 320; width: 300; textFormat: Text.MarkdownText
               wrapMode: Text.WordWrap; color: "#242424"; linkColor: "#0F6B66"
               font.pixelSize: 13 }
      })"),
           640, 700);
      resize(640, 700, scale);
      QQuickItem* block = part("block");
      QQuickItem* rich = part("rich");
      block->setProperty("part", QVariant::fromValue(parts[0]));
      rich->setProperty("text", parts[0].rich_text);
      frame();
      auto* bands = block->findChild<pane_ui::RichTextBands*>();
      ASSERT_NE(bands, nullptr);
      EXPECT_EQ(bands->shown_as_plain(), c.plain);
      EXPECT_EQ(number(block, "height"), std::ceil(number(rich, "contentHeight")));
      if (c.markdown.size() > 400) {
        EXPECT_GE(bands->middle().size(), 2);
      }
      const int width = int(std::lround(300 * scale));
      const int height = int(std::lround(680 * scale));
      const int offset = int(std::lround(320 * scale));
      EXPECT_EQ(pixels_unlike_those_right_of_them(width, height, offset), 0);
    }
  }
}

// A heading is bold: one of plain words is drawn as plain text in the bold face, pixel for pixel
// as the rich text element draws its strong span, on one line and wrapped over many (one span
// is one band), at scale 1 and 1.5; one with other markup stays rich and draws alike.
TEST_F(MessageFixture, a_heading_of_plain_words_is_drawn_as_the_rich_text_element_draws_it) {
  std::string long_heading = "## ";
  while (long_heading.size() < 700)
    long_heading += "Where the quarter went and what the regions did with it ";
  struct Case {
    std::string markdown;
    bool plain;
  };
  const Case cases[] = {
      {"## Slide 3", true},
      {"# Q3 figures (draft) for the northern stores", true},
      {long_heading, true},
      {"### The *second* level", false},
      {"## Costs of `freight`", false},
  };
  for (const double scale : {1.0, 1.5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << scale << " " << c.markdown.substr(0, 40));
      const std::vector<MessagePart> parts = pane_ui::markdown_blocks(c.markdown);
      ASSERT_EQ(parts.size(), 1u);
      ASSERT_EQ(parts[0].kind, 1);
      const int pixel_size = parts[0].depth == 1 ? 16 : parts[0].depth == 2 ? 15 : 14;
      show(QStringLiteral(R"(Item {
        HeadingBlock { objectName: "block"; width: 300; measures_widths: false }
        Text { objectName: "rich"; x: 320; y: 2; width: 300; textFormat: Text.MarkdownText
               wrapMode: Text.WordWrap; color: "#242424"; linkColor: "#0F6B66"
               font.pixelSize: %1 }
      })")
               .arg(pixel_size),
           640, 700);
      resize(640, 700, scale);
      QQuickItem* block = part("block");
      QQuickItem* rich = part("rich");
      block->setProperty("part", QVariant::fromValue(parts[0]));
      rich->setProperty("text", parts[0].rich_text);
      frame();
      auto* bands = block->findChild<pane_ui::RichTextBands*>();
      ASSERT_NE(bands, nullptr);
      EXPECT_EQ(bands->shown_as_plain(), c.plain);
      EXPECT_EQ(number(block, "height"), std::ceil(number(rich, "contentHeight")) + 2);
      const int width = int(std::lround(300 * scale));
      const int height = int(std::lround(680 * scale));
      const int offset = int(std::lround(320 * scale));
      EXPECT_EQ(pixels_unlike_those_right_of_them(width, height, offset), 0);
    }
  }
}

// A rich part made with its block (as a part row makes it) is cut once, when the block is
// complete: its element makes its document only then, told to keep its glyphs, so the first
// drawing does not shape the text again; a plain one makes no document. Both draw their text.
TEST_F(MessageFixture, a_block_made_with_its_part_keeps_its_rich_elements_glyphs_from_the_start) {
  const std::vector<MessagePart> rich_parts =
      pane_ui::markdown_blocks("Revenue grew **12 %** against a plan of *9 %* this quarter.");
  const std::vector<MessagePart> plain_parts =
      pane_ui::markdown_blocks("Revenue grew against the plan this quarter.");
  ASSERT_EQ(rich_parts.size(), 1u);
  ASSERT_EQ(plain_parts.size(), 1u);
  struct Case {
    const MessagePart& part;
    bool rich;
  };
  for (const Case& c : {Case{rich_parts[0], true}, Case{plain_parts[0], false}}) {
    SCOPED_TRACE(c.rich);
    show(QStringLiteral("Item { MessagePartsView { objectName: \"row\"; content_width: 300 } }"));
    QQuickItem* row = part("row");
    ASSERT_NE(row, nullptr);
    // A part row made anew, as a group's repeater makes one for a new part.
    row->setProperty("part", QVariant::fromValue(c.part));
    frame();
    auto* block = read(row, "block").value<QQuickItem*>();
    ASSERT_NE(block, nullptr);
    auto* bands = block->findChild<pane_ui::RichTextBands*>();
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands->shown_as_plain(), !c.rich);
    QTextDocument* kept = nullptr;
    for (QTextDocument* document : block->findChildren<QTextDocument*>()) {
      if (document->toPlainText() == pane_ui::shown_plain(c.part.rich_text)) kept = document;
    }
    if (!c.rich) {
      EXPECT_EQ(kept, nullptr);
    } else {
      ASSERT_NE(kept, nullptr);
      ASSERT_TRUE(kept->firstBlock().layout() != nullptr);
      EXPECT_TRUE(kept->firstBlock().layout()->cacheEnabled());
    }
    EXPECT_GT(number(row, "height"), 10);
  }
}

// A block let go with its row waits for the next row of its kind, which takes it with its own
// part and draws that part pixel for pixel as a block made afresh for it: a long paragraph
// after a short one, plain words after rich ones, a deeper item with another marker, a heading
// of another level, a code box after one scrolled down (it starts at its text's top).
TEST_F(MessageFixture, a_block_let_go_is_taken_by_the_next_row_of_its_kind_and_draws_alike) {
  std::string long_paragraph;
  while (long_paragraph.size() < 900)
    long_paragraph +=
        "The figures held up in **every** month, and the legend sits under the plot. ";
  std::string tall_code = "```text\n";
  for (int line = 0; line < 40; ++line)
    tall_code += "slide " + std::to_string(line) + ": 3 shapes moved, 1 resized\n";
  tall_code += "```";
  struct Case {
    std::string before;
    std::string after;
    bool handed_on;
  };
  const Case cases[] = {
      {"Revenue grew **12 %** against the plan.", long_paragraph, true},
      {"Revenue grew **12 %** against the plan.", "Costs rose slower than sales.", true},
      {"- Moved the *legend*", "1. one\n2. two\n    - Cut the subtitle to eight words", true},
      {"# Where the quarter went", "### The *second* level", true},
      {"```text\nslide 1\n```", "```text\nslide 2: 3 shapes moved\n```", true},
      {tall_code, "```text\nslide 2: 3 shapes moved\n```", true},
      {tall_code, tall_code + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.substr(0, 40));
    const std::vector<MessagePart> before = pane_ui::markdown_blocks(c.before);
    const std::vector<MessagePart> after = pane_ui::markdown_blocks(c.after);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    const MessagePart& shown = after.back();
    ASSERT_EQ(before.front().kind, shown.kind);
    show(QStringLiteral(R"(Item {
      Loader { objectName: "first"; sourceComponent: MessagePartsView { content_width: 300 } }
      Loader { objectName: "second"; active: false; x: 320
               sourceComponent: MessagePartsView { content_width: 300 } }
    })"),
         640, 700);
    QQuickItem* first = part("first");
    QQuickItem* second = part("second");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    auto row_of = [this](QQuickItem* loader) { return read(loader, "item").value<QQuickItem*>(); };
    auto block_of = [this](QQuickItem* row) { return read(row, "block").value<QQuickItem*>(); };
    row_of(first)->setProperty("part", QVariant::fromValue(before.front()));
    frame();
    const QPointer<QQuickItem> let_go = block_of(row_of(first));
    ASSERT_NE(let_go, nullptr);
    // A code box that scrolls is scrolled down before it is let go.
    if (QQuickItem* view = part("code_view", let_go)) {
      view->setProperty("contentY", 60.0);
      frame();
    }
    first->setProperty("active", false);
    frame();
    // The row that takes the block, and one made afresh beside it.
    first->setProperty("active", true);
    second->setProperty("active", true);
    row_of(first)->setProperty("part", QVariant::fromValue(shown));
    row_of(second)->setProperty("part", QVariant::fromValue(shown));
    frame();
    EXPECT_EQ(block_of(row_of(first)) == let_go.data(), c.handed_on);
    ASSERT_NE(block_of(row_of(second)), nullptr);
    EXPECT_NE(block_of(row_of(second)), block_of(row_of(first)));
    EXPECT_EQ(number(row_of(first), "height"), number(row_of(second), "height"));
    EXPECT_EQ(pixels_unlike_those_right_of_them(300, 700, 320), 0);
  }
}

}  // namespace
}  // namespace chat_message_test
