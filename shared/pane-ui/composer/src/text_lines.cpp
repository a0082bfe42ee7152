#include "pane_ui/text_lines.hpp"

#include <QTextOption>

#include <algorithm>

namespace pane_ui {

namespace {

bool is_separator(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// A line that takes its window to within this many characters of the window's end may break
// differently in the whole paragraph (a break opportunity or a glyph's shape can depend on what
// follows), so it is laid out again in a wider window.
constexpr int window_margin = 16;

}  // namespace

TextLines::TextLines(const QFont& font, qreal width) : font_(font), width_(width) {
  option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The toolkit's text edit lays out with the font's design metrics (its default rendering).
  option_.setUseDesignMetrics(true);
  lay_out_all();
}

void TextLines::set_text(const QString& text) {
  text_ = text;
  lay_out_all();
}

void TextLines::set_width(qreal width) {
  if (width == width_) return;
  width_ = width;
  lay_out_all();
}

bool TextLines::is_paragraph_end(int position) const {
  return position < text_.size() && is_separator(text_[position]);
}

int TextLines::paragraph_end(int from) const {
  const auto size = int(text_.size());
  for (int at = from; at < size; ++at)
    if (is_separator(text_[at])) return at;
  return size;
}

bool TextLines::ends_text(const Line& line) const {
  const int end = line.start + line.length;
  return end == text_.size() && !line.preedit_goes_on &&
         !(line.length > 0 && is_separator(text_[end - 1]));
}

const TextLines::Paragraph& TextLines::paragraph_at(int position) {
  if (paragraph_.start <= position && position <= paragraph_.end) return paragraph_;
  paragraph_.start = position;
  while (paragraph_.start > 0 && !is_separator(text_[paragraph_.start - 1]))
    --paragraph_.start;
  paragraph_.end = paragraph_end(position);
  // The paragraph's direction, as the document takes it: from its first strong character.
  paragraph_.direction =
      QStringView(text_).sliced(paragraph_.start, paragraph_.end - paragraph_.start).isRightToLeft()
          ? Qt::RightToLeft
          : Qt::LeftToRight;
  return paragraph_;
}

TextLines::Line TextLines::lay_out_line(int start, int preedit_skip) {
  const Paragraph& paragraph = paragraph_at(start);
  const int end = paragraph.end;
  QTextOption option = option_;
  option.setTextDirection(paragraph.direction);
  // As the document aligns a paragraph: to its start, the right for right to left (a layout's
  // own alignment is to the left either way).
  option.setAlignment((paragraph.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                      Qt::AlignAbsolute);
  Line made;
  made.start = start;
  made.serial = ++serials_;
  const auto shown = int(preedit_.size()) - preedit_skip;
  for (int window = window_;; window *= 2) {
    const int take = std::min(window, end - start);
    made.layout = std::make_unique<QTextLayout>(text_.mid(start, take), font_);
    made.layout->setTextOption(option);
    made.layout->setCacheEnabled(true);
    // The preedit, in every line whose window reaches its position, as the paragraph's layout
    // holds it in the text edit.
    const int area = preedit_at_ - start;
    made.hosts_preedit = shown > 0 && area >= 0 && area <= take;
    if (made.hosts_preedit) {
      made.layout->setPreeditArea(area, preedit_.mid(preedit_skip));
      QList<QTextLayout::FormatRange> formats;
      for (QTextLayout::FormatRange range : preedit_formats_) {
        const int from = std::max(range.start, preedit_skip);
        const int to = std::min(range.start + range.length, int(preedit_.size()));
        if (from >= to) continue;
        range.start = area + from - preedit_skip;
        range.length = to - from;
        formats.push_back(range);
      }
      made.layout->setFormats(formats);
    }
    made.layout->beginLayout();
    QTextLine line = made.layout->createLine();
    line.setLineWidth(width_);
    made.layout->endLayout();
    const int laid = line.textLength();
    made.preedit_skip = preedit_skip;
    made.preedit_taken = made.hosts_preedit ? std::clamp(laid - area, 0, shown) : 0;
    made.length = laid - made.preedit_taken;
    made.height = line.height();
    if (take == end - start || made.length < take - window_margin) break;
  }
  // A line that breaks within the preedit ends at its position; the next starts there too.
  made.preedit_goes_on = made.hosts_preedit && made.preedit_taken > 0 &&
                         made.preedit_taken < shown && start + made.length == preedit_at_;
  if (start + made.length == end && end < text_.size() && !made.preedit_goes_on) ++made.length;
  // The next line's window: a few of this one's length, which lines at one width share.
  window_ = std::max(64, 2 * made.length + 2 * window_margin);
  return made;
}

void TextLines::lay_out_all() {
  paragraph_ = {};
  lines_.clear();
  qreal y = 0;
  int at = 0;
  int skip = 0;
  for (;;) {
    Line line = lay_out_line(at, skip);
    line.y = y;
    y += line.height;
    at = line.start + line.length;
    skip = line.preedit_goes_on ? line.preedit_skip + line.preedit_taken : 0;
    const bool last = ends_text(line);
    lines_.push_back(std::move(line));
    if (last) break;
  }
}

TextLines::Change TextLines::replace(int position, int removed, QStringView added) {
  if (!preedit_.isEmpty()) set_preedit(-1, {});
  const auto size = int(text_.size());
  position = std::clamp(position, 0, size);
  removed = std::clamp(removed, 0, size - position);
  // The line before the edit's may take in what the edit leaves at its line's start, when the
  // two share a paragraph.
  int first = line_for_position(position);
  if (first > 0 && !is_paragraph_end(lines_[std::size_t(first)].start - 1)) --first;
  text_.replace(position, removed, added.data(), added.size());
  paragraph_ = {};
  return lay_out_from(first, position + removed, int(added.size()) - removed, -1);
}

TextLines::Change TextLines::set_preedit(int position, const QString& preedit,
                                         const QList<QTextLayout::FormatRange>& formats) {
  const int before = preedit_.isEmpty() ? -1 : preedit_at_;
  preedit_ = preedit;
  preedit_at_ = preedit.isEmpty() ? -1 : std::clamp(position, 0, int(text_.size()));
  preedit_formats_ = preedit.isEmpty() ? QList<QTextLayout::FormatRange>{} : formats;
  if (before < 0 && preedit_at_ < 0) return {};
  const int from = before < 0        ? preedit_at_
                   : preedit_at_ < 0 ? before
                                     : std::min(before, preedit_at_);
  // The first line that reaches `from`: not one that goes on with a preedit from the line
  // before, and the line before it as an edit has it.
  int first = line_for_position(from);
  while (first > 0 && lines_[std::size_t(first)].preedit_skip > 0)
    --first;
  if (first > 0 && !is_paragraph_end(lines_[std::size_t(first)].start - 1)) --first;
  paragraph_ = {};
  return lay_out_from(first, 0, 0, std::max(before, preedit_at_));
}

TextLines::Change TextLines::lay_out_from(int first, int edit_end, int moved_by, int past) {
  const int start = lines_[std::size_t(first)].start;
  const qreal top = lines_[std::size_t(first)].y;
  // Lines from `start` on, until one starts where an old line after the edit started.
  std::vector<Line> made;
  std::size_t kept = lines_.size();
  std::size_t old = std::size_t(first) + 1;
  qreal y = top;
  int skip = 0;
  for (int at = start;;) {
    Line line = lay_out_line(at, skip);
    line.y = y;
    y += line.height;
    at = line.start + line.length;
    skip = line.preedit_goes_on ? line.preedit_skip + line.preedit_taken : 0;
    const bool last = ends_text(line);
    made.push_back(std::move(line));
    if (last) break;
    if (skip > 0 || at <= past) continue;
    while (old < lines_.size() && (lines_[old].start < edit_end || lines_[old].preedit_skip > 0 ||
                                   lines_[old].start + moved_by < at))
      ++old;
    if (old < lines_.size() && lines_[old].start + moved_by == at) {
      kept = old;
      break;
    }
  }

  Change change;
  change.first = first;
  change.last = first + int(made.size());
  change.moved = kept < lines_.size() ? y - lines_[kept].y : 0;
  std::vector<Line> after;
  after.reserve(lines_.size() - kept);
  for (std::size_t i = kept; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    line.start += moved_by;
    line.y += change.moved;
    after.push_back(std::move(line));
  }
  lines_.resize(std::size_t(first));
  for (Line& line : made)
    lines_.push_back(std::move(line));
  for (Line& line : after)
    lines_.push_back(std::move(line));
  return change;
}

int TextLines::line_for_position(int position) const {
  const auto after = std::upper_bound(lines_.begin(), lines_.end(), position,
                                      [](int at, const Line& line) { return at < line.start; });
  return std::max(int(after - lines_.begin()) - 1, 0);
}

qreal TextLines::height() const {
  return lines_.empty() ? 0 : lines_.back().y + lines_.back().height;
}

int TextLines::in_layout(const Line& line, int position) const {
  const int at = position - line.start;
  if (!line.hosts_preedit || position <= preedit_at_) return at;
  return at + int(preedit_.size()) - line.preedit_skip;
}

QRectF TextLines::cursor_rectangle(int position) const {
  position = std::clamp(position, 0, int(text_.size()));
  int index = line_for_position(position);
  // At the preedit's position, the line that shows the preedit's start.
  while (position == preedit_at_ && index > 0 && lines_[std::size_t(index)].preedit_skip > 0)
    --index;
  const Line& line = lines_[std::size_t(index)];
  const qreal x = line.text_line().cursorToX(in_layout(line, position));
  return {x, line.y, 1, line.height};
}

QRectF TextLines::preedit_cursor_rectangle(int at) const {
  if (preedit_.isEmpty()) return cursor_rectangle(at);
  at = std::clamp(at, 0, int(preedit_.size()));
  int index = line_for_position(preedit_at_);
  while (index > 0 && lines_[std::size_t(index)].preedit_skip > 0)
    --index;
  // The line holding the preedit's character `at`: a caret between two lines of it stands at
  // the next line's start.
  while (std::size_t(index) + 1 < lines_.size() && lines_[std::size_t(index)].preedit_goes_on &&
         at >= lines_[std::size_t(index)].preedit_skip + lines_[std::size_t(index)].preedit_taken)
    ++index;
  const Line& line = lines_[std::size_t(index)];
  const qreal x = line.text_line().cursorToX(preedit_at_ - line.start + at - line.preedit_skip);
  return {x, line.y, 1, line.height};
}

int TextLines::line_at(qreal y) const {
  const auto below = std::upper_bound(lines_.begin(), lines_.end(), y,
                                      [](qreal at, const Line& line) { return at < line.y; });
  return std::max(int(below - lines_.begin()) - 1, 0);
}

int TextLines::position_at(QPointF point) const {
  const Line& line = lines_[std::size_t(line_at(point.y()))];
  int at = line.text_line().xToCursor(point.x());
  // A point over the preedit is at its position.
  if (line.hosts_preedit && at > preedit_at_ - line.start)
    at = std::max(preedit_at_ - line.start, at - (int(preedit_.size()) - line.preedit_skip));
  // A caret after a paragraph's end stands before it; one after a wrapped line's last
  // character stands at the next line's start, which is this line's end.
  const int end = line.start + line.length;
  if (line.length > 0 && is_separator(text_[end - 1])) at = std::min(at, line.length - 1);
  return line.start + std::clamp(at, 0, line.length);
}

}  // namespace pane_ui
