// TextLines against the toolkit's own document layout (as the composer's text edit sets it up:
// its font, width, wrapping and design metrics, no margin): after every edit of a sequence the
// lines start and stand where the document's do, and an edit lays out again only lines near it.
#include "pane_ui/text_lines.hpp"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

#include "pane_ui/pane_platform.h"

namespace pane_ui {
namespace {

struct Placed {
  int start = 0;
  qreal y = 0;
  bool operator==(const Placed&) const = default;
};

QFont composer_font() {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(13);
  return font;
}
constexpr qreal width = 344;

std::vector<Placed> document_lines(const QString& text) {
  QTextDocument document;
  document.setDefaultFont(composer_font());
  document.setUseDesignMetrics(true);
  document.setDocumentMargin(0);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  document.setTextWidth(width);
  document.setPlainText(text);
  std::vector<Placed> lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const qreal top = document.documentLayout()->blockBoundingRect(block).top();
    QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
      lines.push_back(
          {block.position() + layout->lineAt(i).textStart(), top + layout->lineAt(i).y()});
  }
  return lines;
}

std::vector<Placed> own_lines(const TextLines& lines) {
  std::vector<Placed> placed;
  for (int i = 0; i < lines.line_count(); ++i)
    placed.push_back({lines.line(i).start, lines.line(i).y});
  return placed;
}

void expect_document_lines(const TextLines& lines) {
  const std::vector<Placed> want = document_lines(lines.text());
  const std::vector<Placed> have = own_lines(lines);
  ASSERT_EQ(have.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(have[i].start, want[i].start) << "line " << i;
    EXPECT_NEAR(have[i].y, want[i].y, 0.01) << "line " << i;
  }
}

QString words(int length) {
  QString text;
  while (text.size() < length)
    text += QStringLiteral("and more words ");
  text.truncate(length);
  return text;
}

class TextLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { install_pane_platform(); }
};

TEST_F(TextLinesTest, the_lines_break_where_the_documents_do_after_every_edit) {
  const QString nbsp = QString(QChar(0x00A0)).repeated(16);
  struct Case {
    const char* name;
    int position;
    int removed;
    QString added;
  };
  // Applied one after the other to 3,000 characters of words. A negative position is the start
  // of that line (counted from 1) and a negative count of removed characters the rest of its
  // first word: what is left of the word goes up to the line before.
  const Case cases[] = {
      {"a letter in the middle", 1500, 0, QStringLiteral("x")},
      {"a line's first word cut to a letter", -5, -1, {}},
      {"a word at a line's start grows", 0, 0, QStringLiteral("Longer")},
      {"a deletion lets the next line's first word up", 56, 4, {}},
      {"a run of no-break spaces", 700, 0, nbsp + QStringLiteral(" ")},
      {"a word longer than the line", 900, 0, QString(QChar(u'm')).repeated(120)},
      {"a paragraph break", 1200, 0, QStringLiteral("\n")},
      {"an empty paragraph", 1201, 0, QStringLiteral("\n\n")},
      {"a paragraph break removed", 1200, 1, {}},
      {"a soft line break", 300, 0, QString(QChar::LineSeparator)},
      {"a paste over two paragraphs", 2000, 0, words(700) + QStringLiteral("\n") + words(90)},
      {"a right-to-left paragraph", 1000, 0,
       QStringLiteral("\n") +
           QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ")
               .repeated(30) +
           QStringLiteral("end\n")},
      {"a letter into it", 1100, 0, QString::fromUtf8("\xD7\x90")},
      {"spaces past the line's end", 2500, 0, QString(u' ').repeated(80)},
      {"a text that ends with a break", 99999, 0, QStringLiteral("\n")},
      {"a letter after it", 99999, 0, QStringLiteral("y")},
      {"half the text gone", 400, 1700, {}},
      {"all of it gone", 0, 99999, {}},
      {"a letter into nothing", 0, 0, QStringLiteral("z")},
  };
  TextLines lines(composer_font(), width);
  lines.set_text(words(3000));
  expect_document_lines(lines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int position = c.position;
    int removed = c.removed;
    if (position < 0) {
      position = lines.line(-position - 1).start + 1;
      removed = int(lines.text().indexOf(u' ', position)) - position;
    }
    lines.replace(position, removed, c.added);
    expect_document_lines(lines);
  }
}

TEST_F(TextLinesTest, a_key_lays_out_again_only_the_lines_around_it) {
  TextLines lines(composer_font(), width);
  lines.set_text(words(20000));
  const int count = lines.line_count();
  ASSERT_GT(count, 300);
  // A letter in a line's first word, which may go up to the line before, and one at the end.
  const int middle = lines.line(count / 2).start + 1;
  const TextLines::Change inside = lines.replace(middle, 0, QStringLiteral("a"));
  EXPECT_LE(inside.last - inside.first, 3);
  EXPECT_GE(inside.first, count / 2 - 1);
  const TextLines::Change at_end = lines.replace(int(lines.text().size()), 0, u"b");
  EXPECT_LE(at_end.last - at_end.first, 2);
  EXPECT_EQ(at_end.last, lines.line_count());
  expect_document_lines(lines);
}

TEST_F(TextLinesTest, the_caret_and_a_point_find_each_other) {
  TextLines lines(composer_font(), width);
  lines.set_text(words(500) + QStringLiteral("\n\nend"));
  for (const int position : {0, 1, 57, 130, 499, 500, 501, 502, 505}) {
    SCOPED_TRACE(position);
    const QRectF caret = lines.cursor_rectangle(position);
    EXPECT_EQ(lines.position_at(caret.center() - QPointF(0.4, 0)), position);
  }
  // Past a paragraph's end the caret stands before its break.
  EXPECT_EQ(lines.position_at({width + 50, lines.cursor_rectangle(500).center().y()}), 500);
}

}  // namespace
}  // namespace pane_ui
