// `TextLines`: a plain text wrapped into lines at a width, each line shaped on its own, so that
// an edit lays out again only the lines it reaches. The toolkit's text edit lays a paragraph out
// whole: one key into a paragraph of 20,000 characters shapes all of them again and rebuilds the
// glyphs of every line. Here a line is laid out from its first character alone (a window of the
// text from there, wide enough to hold the line and the start of the next), and an edit lays out
// lines again from the one before the edit's line until a line starts where a line started
// before: from there on the text and so the lines are the same, moved by the edit's length.
//
//   TextLines lines(font, 344);
//   lines.set_text(text);                          // every line, once
//   TextLines::Change c = lines.replace(120, 0, u"a");  // the lines c.first..c.last are new
//   QRectF caret = lines.cursor_rectangle(121);
//
// The lines break where a text document of the same font, width and wrapping (at a word
// boundary, or anywhere in a word longer than the width; design metrics) breaks them, and stand
// one under the other from y 0 at their own heights. Paragraphs end at U+000A, U+000D and
// U+2029; U+2028 breaks a line within its paragraph.
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace pane_ui {

class TextLines {
 public:
  struct Line {
    // The line's characters: [start, start + length) of the text, its paragraph's end included
    // when it is the paragraph's last line.
    int start = 0;
    int length = 0;
    qreal y = 0;
    qreal height = 0;
    // Told apart from every other line laid out by these lines, so that what is drawn of a line
    // can be kept for as long as the line is.
    quint64 serial = 0;
    // A window of the text from `start`, laid out as one line: its first line is this one.
    std::unique_ptr<QTextLayout> layout;
    QTextLine text_line() const { return layout->lineAt(0); }
  };
  // The lines an edit laid out again, [first, last) in the new lines, and how far the lines after
  // them moved down (the text's height changed by as much).
  struct Change {
    int first = 0;
    int last = 0;
    qreal moved = 0;
    bool operator==(const Change&) const = default;
  };

  TextLines(const QFont& font, qreal width);

  void set_text(const QString& text);
  void set_width(qreal width);
  // Replaces `removed` characters at `position` with `added` and lays out again the lines that
  // change.
  Change replace(int position, int removed, QStringView added);

  const QString& text() const { return text_; }
  qreal width() const { return width_; }
  int line_count() const { return int(lines_.size()); }
  const Line& line(int index) const { return lines_[std::size_t(index)]; }
  // The line that holds the caret at `position` (0 to the text's length).
  int line_for_position(int position) const;
  // The line at height `y`: the first above 0, the last below the text.
  int line_at(qreal y) const;
  qreal height() const;
  // The caret's rectangle at `position`, one pixel wide, as tall as its line.
  QRectF cursor_rectangle(int position) const;
  // The caret position nearest to `point`.
  int position_at(QPointF point) const;

 private:
  bool is_paragraph_end(int position) const;
  int paragraph_end(int from) const;
  // Lays out the line that starts at `start` (at y 0).
  Line lay_out_line(int start);
  // Whether the line is the text's last: it ends at the text's end and no paragraph begins
  // after it.
  bool ends_text(const Line& line) const;
  void lay_out_all();

  QFont font_;
  qreal width_ = 0;
  QTextOption option_;
  QString text_;
  std::vector<Line> lines_;
  // How many characters a line's window holds first: a few lines' worth, grown when a line
  // takes all of it.
  int window_ = 256;
  quint64 serials_ = 0;
  // The paragraph the last line laid out is in, found once for all its lines of one edit (a
  // paragraph of 20,000 characters is otherwise walked to both ends for every line); forgotten
  // whenever the text changes.
  struct Paragraph {
    int start = -1;
    int end = -1;
    Qt::LayoutDirection direction = Qt::LeftToRight;
  };
  Paragraph paragraph_;
  const Paragraph& paragraph_at(int position);
};

}  // namespace pane_ui
