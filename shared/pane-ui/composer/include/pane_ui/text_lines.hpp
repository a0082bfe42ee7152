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
    // With an input method's preedit shown: whether the line's layout holds it (at the preedit's
    // position, from its character `preedit_skip` on), how many of its characters the line
    // takes, and whether the rest goes on to the next line, which then starts at the same
    // position of the text.
    bool hosts_preedit = false;
    int preedit_skip = 0;
    int preedit_taken = 0;
    bool preedit_goes_on = false;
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
  // The preedit goes first: the text edit drops it when the text changes.
  Change replace(int position, int removed, QStringView added);
  // An input method's preedit shown at `position`, laid out within its line as the text edit
  // lays it out within its paragraph, with `formats` (from the preedit's start) over it; an
  // empty `preedit` shows none. It is no part of the text.
  Change set_preedit(int position, const QString& preedit,
                     const QList<QTextLayout::FormatRange>& formats = {});
  const QString& preedit() const { return preedit_; }
  int preedit_position() const { return preedit_at_; }
  // The rectangle of the caret at the preedit's character `at` (0 to its length).
  QRectF preedit_cursor_rectangle(int at) const;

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
  Line lay_out_line(int start, int preedit_skip = 0);
  // Lays out again from line `first` (the text already changed: the old lines' characters from
  // `edit_end` on moved by `moved_by`) until a line starts where an old line started, after
  // `past`.
  Change lay_out_from(int first, int edit_end, int moved_by, int past);
  // Where `position` of the text is in a line's layout (after the preedit it holds, if after its
  // position).
  int in_layout(const Line& line, int position) const;
  // Whether the line is the text's last: it ends at the text's end and no paragraph begins
  // after it.
  bool ends_text(const Line& line) const;
  void lay_out_all();

  QFont font_;
  qreal width_ = 0;
  QTextOption option_;
  QString text_;
  std::vector<Line> lines_;
  QString preedit_;
  int preedit_at_ = -1;
  QList<QTextLayout::FormatRange> preedit_formats_;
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
