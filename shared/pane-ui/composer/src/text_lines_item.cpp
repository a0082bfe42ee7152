#include "pane_ui/text_lines_item.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRawFont>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTransformNode>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "pane_ui/window_surface.h"

namespace pane_ui {

namespace {

// How the text edit's glyphs reach the software renderer, which the drawing here follows pixel
// for pixel: a paragraph's glyphs are nodes, one a font for its unselected glyphs and one a font
// for each stretch of selected glyphs on a line; each node is drawn only within the union of its
// glyphs' boxes (at the font's own size, on whole pixels of the window), which cuts the edges
// that its glyphs take at the window's scale. Over them come the selection's rectangles, then
// the selected glyphs again in the selected text's colour, clipped to their stretch. Glyphs in a
// colour of their own (an input method's preedit asks for some) are nodes of their own, as the
// text edit makes one a font and a colour.

// A glyph run drawn from the top of its line (`y`, in its parent), within `clip` if given, in
// `color` (invalid: the text's).
struct Placed {
  qreal y = 0;
  QGlyphRun run;
  std::optional<QRectF> clip;
  QColor color;
  bool operator==(const Placed&) const = default;
};
using Glyphs = std::vector<Placed>;

// The union of glyphs' boxes, a font and a colour (invalid: the text's).
struct FontBox {
  QRawFont font;
  QColor color;
  QRectF box;
  bool operator==(const FontBox&) const = default;
};
using FontBoxes = std::vector<FontBox>;

// The smallest rectangle holding `a` and `b`, empty ones too (the renderer takes each glyph's
// box's corners, a space's empty box at its place among them).
QRectF spanning(const QRectF& a, const QRectF& b) {
  return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

std::optional<QRectF> run_box(const QGlyphRun& run) {
  const QRawFont font = run.rawFont();
  const QList<quint32> glyphs = run.glyphIndexes();
  const QList<QPointF> positions = run.positions();
  std::optional<QRectF> box;
  for (qsizetype i = 0; i < std::min(glyphs.size(), positions.size()); ++i) {
    const QRectF glyph = font.boundingRect(glyphs[i]).translated(positions[i]);
    box = box ? spanning(*box, glyph) : glyph;
  }
  return box;
}

void unite(FontBoxes& boxes, const QRawFont& font, const QColor& color,
           const std::optional<QRectF>& box) {
  if (!box) return;
  for (FontBox& kept : boxes)
    if (kept.font == font && kept.color == color) return void(kept.box = spanning(kept.box, *box));
  boxes.push_back({font, color, *box});
}

std::optional<QRectF> box_of(const FontBoxes& boxes, const QRawFont& font, const QColor& color,
                             qreal dy = 0) {
  for (const FontBox& kept : boxes)
    if (kept.font == font && kept.color == color) return kept.box.translated(0, dy);
  return std::nullopt;
}

// Of the boxes `paragraph`, those that confine glyphs with the boxes `own` (both in one place):
// each only near the glyphs, as far as their edges at the window's scale can reach; a box that
// holds them with that reach confines nothing. A line is then drawn again only when a box comes
// near it, not whenever its paragraph's boxes change.
FontBoxes confining(const FontBoxes& paragraph, const FontBoxes& own) {
  constexpr qreal reach = 2;
  FontBoxes kept;
  for (const FontBox& mine : own) {
    const QRectF around = mine.box.adjusted(-reach, -reach, reach, reach);
    const std::optional<QRectF> box = box_of(paragraph, mine.font, mine.color);
    if (!box || box->contains(around)) continue;
    kept.push_back({mine.font, mine.color, box->intersected(around)});
  }
  return kept;
}

// Draws glyph runs at `to_window`, each within its clip and the renderer's region `clip`, in
// their own colours with `own_colours` (else all in the painter's pen). Clips are in the
// window's coordinates: each is set with no transform.
void draw_glyphs(QPainter* painter, const Glyphs& glyphs, const QTransform& to_window,
                 const QRegion* clip, bool own_colours) {
  const bool clipped = clip != nullptr && !clip->isEmpty();
  const QPen pen = painter->pen();
  for (const Placed& placed : glyphs) {
    if (own_colours) painter->setPen(placed.color.isValid() ? QPen(placed.color) : pen);
    painter->setTransform(QTransform());
    if (placed.clip) {
      QRegion region(to_window.mapRect(*placed.clip).toAlignedRect());
      if (clipped) region &= *clip;
      painter->setClipRegion(region, Qt::ReplaceClip);
    } else if (clipped) {
      painter->setClipRegion(*clip, Qt::ReplaceClip);
    } else {
      painter->setClipping(false);
    }
    painter->setTransform(to_window);
    painter->drawGlyphRun(QPointF(0, placed.y), placed.run);
  }
}

QPainter* painter_of(QQuickWindow* window) {
  return static_cast<QPainter*>(
      window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
}

// One line's glyphs, drawn by the software renderer's painter as its own glyph nodes draw
// theirs (a glyph run at a time, in the pen's colour), at the line's place in its parent.
class LineNode : public QSGRenderNode {
 public:
  LineNode(QQuickWindow* window, const TextLines::Line& line, qreal width, QColor color)
      : window_(window), color_(color) {
    rect_ = QRectF(0, 0, std::max(width, line.text_line().naturalTextWidth()), line.height);
  }
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return rect_; }
  // The line's glyphs as the selection [from, to) (in the line's characters) cuts them, their
  // unselected glyphs within their paragraph's boxes `unselected` (in the line).
  void cut(int from, int to, const FontBoxes& unselected, const std::function<Glyphs()>& glyphs) {
    Key key{from, to, unselected};
    if (key_ && key == *key_) return;
    key_ = std::move(key);
    glyphs_ = glyphs();
    markDirty(DirtyMaterial);
  }
  void render(const RenderState* state) override {
    QPainter* painter = painter_of(window_);
    if (painter == nullptr) return;
    painter->setOpacity(inheritedOpacity());
    painter->setPen(color_);
    draw_glyphs(painter, glyphs_, matrix()->toTransform(), state->clipRegion(), true);
  }

 private:
  struct Key {
    int from = 0;
    int to = 0;
    FontBoxes unselected;
    bool operator==(const Key&) const = default;
  };
  QQuickWindow* window_;
  QColor color_;
  QRectF rect_;
  Glyphs glyphs_;
  std::optional<Key> key_;
};

// A rectangle drawn with a line's glyphs, in a colour (invalid: the text's).
struct Rule {
  QRectF rect;
  QColor color;
  bool operator==(const Rule&) const = default;
};

// Rectangles filled on whole pixels of the item without antialiasing, as the text edit fills its
// backgrounds.
class FillNode : public QSGRenderNode {
 public:
  FillNode(QQuickWindow* window, std::vector<Rule> rules)
      : window_(window), rules_(std::move(rules)) {
    for (const Rule& rule : rules_)
      bounds_ = bounds_.united(QRectF(rule.rect.toAlignedRect()));
  }
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds_; }
  void render(const RenderState* state) override {
    QPainter* painter = painter_of(window_);
    if (painter == nullptr) return;
    const QRegion* clip = state->clipRegion();
    painter->setTransform(QTransform());
    if (clip != nullptr && !clip->isEmpty())
      painter->setClipRegion(*clip, Qt::ReplaceClip);
    else
      painter->setClipping(false);
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    const QPainter::RenderHints hints = painter->renderHints();
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const Rule& rule : rules_)
      painter->fillRect(QRectF(rule.rect.toAlignedRect()), rule.color);
    painter->setRenderHints(hints);
  }

 private:
  QQuickWindow* window_;
  std::vector<Rule> rules_;
  QRectF bounds_;
};

// The selection over the lines in view: each stretch filled with the selection's colour on whole
// pixels of the item (without antialiasing), then glyphs drawn again over it in the selected
// text's colour, clipped to it. It comes after every line in view, so that a glyph of one line
// reaching into the selection on the next is covered, as in the text edit.
class SelectionNode : public QSGRenderNode {
 public:
  struct Stretch {
    QRectF rect;  // in the item, as tall as its line
    Glyphs glyphs;
    bool operator==(const Stretch&) const = default;
  };
  explicit SelectionNode(QQuickWindow* window) : window_(window) {}
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds_; }
  // Marks the node dirty only when what it draws changes.
  void set(std::vector<Stretch> stretches, QColor fill, QColor text) {
    if (stretches == stretches_ && fill == fill_ && text == text_) return;
    stretches_ = std::move(stretches);
    fill_ = fill;
    text_ = text;
    bounds_ = {};
    for (const Stretch& stretch : stretches_)
      bounds_ = bounds_.united(QRectF(stretch.rect.toAlignedRect()));
    markDirty(DirtyMaterial);
  }
  void render(const RenderState* state) override {
    QPainter* painter = painter_of(window_);
    if (painter == nullptr || stretches_.empty()) return;
    const QTransform to_window = matrix()->toTransform();
    const QRegion* clip = state->clipRegion();
    const bool clipped = clip != nullptr && !clip->isEmpty();
    painter->setTransform(QTransform());
    if (clipped) painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(to_window);
    painter->setOpacity(inheritedOpacity());
    const QPainter::RenderHints hints = painter->renderHints();
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const Stretch& stretch : stretches_)
      painter->fillRect(QRectF(stretch.rect.toAlignedRect()), fill_);
    painter->setRenderHints(hints);
    painter->setPen(text_);
    for (const Stretch& stretch : stretches_) {
      QRegion within = to_window.map(QRegion(stretch.rect.toRect()));
      if (clipped) within &= *clip;
      draw_glyphs(painter, stretch.glyphs, to_window, &within, false);
    }
  }

 private:
  QQuickWindow* window_;
  std::vector<Stretch> stretches_;
  QColor fill_;
  QColor text_;
  QRectF bounds_;
};

// A stretch [start, start + length) of a line's layout in the colours its formats give it (an
// input method's preedit asks for some): invalid ones leave the text's colour or no background.
struct Coloured {
  int start = 0;
  int length = 0;
  QColor text;
  QColor background;
};

// The stretches of [at, at + count) of a line's layout, in order, each in its formats' colours.
// As in the text edit, only formats with a colour count, and where they overlap the first holds.
std::vector<Coloured> coloured(const TextLines::Line& line, int at, int count) {
  std::vector<Coloured> stretches;
  if (count <= 0) return stretches;
  QList<QTextLayout::FormatRange> formats;
  if (line.hosts_preedit) formats = line.layout->formats();
  std::stable_sort(formats.begin(), formats.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  const int end = at + count;
  int next = at;
  for (const QTextLayout::FormatRange& range : formats) {
    const bool text = range.format.hasProperty(QTextFormat::ForegroundBrush);
    const bool background = range.format.hasProperty(QTextFormat::BackgroundBrush);
    if (!text && !background) continue;
    const int from = std::max(range.start, next);
    const int to = std::min(range.start + range.length, end);
    if (from >= to) continue;
    if (from > next) stretches.push_back({next, from - next, {}, {}});
    stretches.push_back({from, to - from, text ? range.format.foreground().color() : QColor(),
                         background ? range.format.background().color() : QColor()});
    next = to;
  }
  if (next < end) stretches.push_back({next, end - next, {}, {}});
  return stretches;
}

// A line's glyph runs cut at the selection's ends and where their colours change (runs of no
// width left out), in order from the left, as the text edit finds them.
struct Piece {
  QGlyphRun run;
  bool selected;
  QColor color;
  QColor background;
};
std::vector<Piece> pieces(const TextLines::Line& line, int from, int to) {
  const QTextLine text_line = line.text_line();
  // The line's characters in its layout, its trailing spaces included, its paragraph's end not.
  const int length = text_line.textLength();
  const int start = std::clamp(from - line.start, 0, length);
  const int end = std::clamp(to - line.start, 0, length);
  std::vector<Piece> found;
  const auto add = [&](int at, int count, bool selected) {
    for (const Coloured& stretch : coloured(line, at, count))
      for (const QGlyphRun& run : text_line.glyphRuns(stretch.start, stretch.length)) {
        const QRectF bounds = run.boundingRect();
        if (qFuzzyIsNull(bounds.width()) || qFuzzyIsNull(bounds.height())) continue;
        found.push_back({run, selected, stretch.text, stretch.background});
      }
  };
  add(0, start, false);
  add(start, end - start, true);
  add(end, length - end, false);
  std::stable_sort(found.begin(), found.end(), [](const Piece& a, const Piece& b) {
    return a.run.boundingRect().left() < b.run.boundingRect().left();
  });
  return found;
}

// The boxes of a line's glyphs that the selection [from, to) leaves, in the line.
FontBoxes unselected_boxes(const TextLines::Line& line, int from, int to) {
  FontBoxes boxes;
  for (const Piece& piece : pieces(line, from, to))
    if (!piece.selected) unite(boxes, piece.run.rawFont(), piece.color, run_box(piece.run));
  return boxes;
}

// A stretch of consecutive selected pieces [first, last) of a line: its rectangle (from the
// leftmost's left to the rightmost's right, as tall as the line) and its glyphs, each within the
// union of its font's boxes in the stretch. `dy` places the line in its parent.
std::pair<QRectF, Glyphs> selected_stretch(const std::vector<Piece>& found, std::size_t first,
                                           std::size_t last, const TextLines::Line& line,
                                           qreal dy) {
  QRectF rect;
  FontBoxes boxes;
  for (std::size_t at = first; at < last; ++at) {
    rect = rect.united(found[at].run.boundingRect());
    unite(boxes, found[at].run.rawFont(), found[at].color, run_box(found[at].run));
  }
  Glyphs glyphs;
  for (std::size_t at = first; at < last; ++at) {
    const Piece& piece = found[at];
    glyphs.push_back(
        {dy, piece.run, box_of(boxes, piece.run.rawFont(), piece.color, dy), piece.color});
  }
  return {QRectF(rect.x(), line.y, rect.width(), line.height), std::move(glyphs)};
}

// A line's glyphs as the text edit's nodes hold them with the selection [from, to): unselected
// runs within their paragraph's boxes `unselected` (in the line), selected ones within their
// stretch's.
Glyphs cut_glyphs(const TextLines::Line& line, int from, int to, const FontBoxes& unselected) {
  const std::vector<Piece> found = pieces(line, from, to);
  Glyphs glyphs;
  for (std::size_t at = 0; at < found.size();) {
    if (!found[at].selected) {
      const Piece& piece = found[at];
      glyphs.push_back(
          {0, piece.run, box_of(unselected, piece.run.rawFont(), piece.color), piece.color});
      ++at;
      continue;
    }
    std::size_t last = at;
    while (last < found.size() && found[last].selected)
      ++last;
    auto [rect, selected] = selected_stretch(found, at, last, line, 0);
    for (Placed& placed : selected)
      glyphs.push_back(std::move(placed));
    at = last;
  }
  return glyphs;
}

bool ends_paragraph(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// The paragraph around `position` in `text`: from after the break before it to its own break or
// the text's end, the break not included.
std::pair<int, int> paragraph_around(const QString& text, int position) {
  int start = position;
  while (start > 0 && !ends_paragraph(text[start - 1]))
    --start;
  int end = position;
  while (end < text.size() && !ends_paragraph(text[end]))
    ++end;
  return {start, end};
}

// The characters the toolkit's text cursor takes as a word of their own when it moves by words.
bool is_word_separator(QChar c) {
  return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

// The unselected runs of the paragraph [paragraph_start, paragraph_end) on the lines around line
// `i`, the only ones that reach into a stretch on it, within the paragraph's boxes `unselected`
// (in the item).
Glyphs unselected_around(const TextLines& text, int i, int paragraph_start, int paragraph_end,
                         int from, int to, const FontBoxes& unselected) {
  Glyphs glyphs;
  for (int j = std::max(i - 1, 0); j < std::min(i + 2, text.line_count()); ++j) {
    const TextLines::Line& near = text.line(j);
    if (near.start + near.text_line().textLength() <= paragraph_start ||
        near.start >= paragraph_end)
      continue;
    for (const Piece& piece : pieces(near, from, to))
      if (!piece.selected)
        glyphs.push_back(
            {near.y, piece.run, box_of(unselected, piece.run.rawFont(), piece.color), piece.color});
  }
  return glyphs;
}

// The selection [from, to) over the lines [first, last), as the text edit draws it: a stretch
// for each run of consecutive selected pieces of a line, its glyphs drawn again within it. The
// text edit draws the node of a paragraph's unselected glyphs again too, within one stretch: the
// paragraph's first when unselected text comes before the selection in it, else its last (when
// unselected text follows). `unselected(i)`: the boxes of the unselected glyphs of line i's
// paragraph, in the item.
std::vector<SelectionNode::Stretch> selection_stretches(
    const TextLines& text, int first, int last, int from, int to,
    const std::function<const FontBoxes&(int)>& unselected) {
  std::vector<SelectionNode::Stretch> stretches;
  const QString& chars = text.text();
  for (int i = first; i < last; ++i) {
    const TextLines::Line& line = text.line(i);
    const int line_end = line.start + line.text_line().textLength();
    if (to <= line.start || from >= line_end) continue;
    const std::vector<Piece> found = pieces(line, from, to);
    std::vector<SelectionNode::Stretch> on_line;
    for (std::size_t at = 0; at < found.size();) {
      if (!found[at].selected) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < found.size() && found[end].selected)
        ++end;
      auto [rect, glyphs] = selected_stretch(found, at, end, line, line.y);
      on_line.push_back({rect, std::move(glyphs)});
      at = end;
    }
    if (on_line.empty()) continue;
    int paragraph_start = line.start;
    while (paragraph_start > 0 && !ends_paragraph(chars[paragraph_start - 1]))
      --paragraph_start;
    int paragraph_end = line_end;
    while (paragraph_end < chars.size() && !ends_paragraph(chars[paragraph_end]))
      ++paragraph_end;
    SelectionNode::Stretch* host = nullptr;
    if (from > paragraph_start) {
      if (from >= line.start) host = &on_line.front();
    } else if (to < paragraph_end && to <= line_end) {
      host = &on_line.back();
    }
    if (host != nullptr) {
      Glyphs around =
          unselected_around(text, i, paragraph_start, paragraph_end, from, to, unselected(i));
      host->glyphs.insert(host->glyphs.begin(), around.begin(), around.end());
    }
    for (SelectionNode::Stretch& stretch : on_line)
      stretches.push_back(std::move(stretch));
  }
  return stretches;
}

// A line's underlines (an input method's, over its preedit), where the text edit puts them: under
// each underlined glyph run, from its left to the next run's, the font's thickness at its
// underline position under the baseline, rounded to a whole pixel of the text; in the run's
// colour. In the line.
std::vector<Rule> underlines(const TextLines::Line& line) {
  std::vector<Rule> rules;
  const std::vector<Piece> runs = pieces(line, 0, 0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].run.underline()) continue;
    const QRectF bounds = runs[i].run.boundingRect();
    const qreal right =
        i + 1 < runs.size() ? runs[i + 1].run.boundingRect().left() : bounds.right();
    const QRawFont font = runs[i].run.rawFont();
    const qreal y = qRound(line.y + line.text_line().ascent() + font.underlinePosition()) - line.y;
    if (!rules.empty() && std::abs(rules.back().rect.right() - bounds.left()) < 0.5 &&
        rules.back().rect.y() == y && rules.back().color == runs[i].color) {
      rules.back().rect.setRight(right);
      continue;
    }
    rules.push_back(
        {QRectF(bounds.left(), y, right - bounds.left(), font.lineThickness()), runs[i].color});
  }
  return rules;
}

// A line's backgrounds (of an input method's clauses), where the text edit puts them: behind
// each glyph run with a background, from its left to the next run's, as tall as the line. In the
// item.
std::vector<Rule> backgrounds(const TextLines::Line& line) {
  std::vector<Rule> rules;
  const std::vector<Piece> runs = pieces(line, 0, 0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].background.isValid()) continue;
    const QRectF bounds = runs[i].run.boundingRect();
    const qreal right =
        i + 1 < runs.size() ? runs[i + 1].run.boundingRect().left() : bounds.right();
    rules.push_back(
        {QRectF(bounds.left(), line.y, right - bounds.left(), line.height), runs[i].background});
  }
  return rules;
}

// The layout of the document behind `text_document`: none. The document is read (its text, its
// blocks), never drawn, and a real layout would shape the whole paragraph on every edit, as the
// text edit does.
class NoLayout : public QAbstractTextDocumentLayout {
 public:
  using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
  void draw(QPainter*, const PaintContext&) override {}
  int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override { return {}; }
  QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
  QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

 protected:
  void documentChanged(int, int, int) override {}
};

// A stretch of the text as the toolkit's text edit reads it out (its `text`, its
// `selectedText`): line breaks within a paragraph as U+000A, no-break spaces as spaces.
QString as_read(QString plain) {
  for (QChar& c : plain) {
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u'\n';
    else if (c == QChar::Nbsp)
      c = u' ';
  }
  return plain;
}

}  // namespace

// The root's children: a transform node (of none) holding a transform node a line in view, each
// with its line's glyphs, found by the line's serial; the selection, over them; the caret. The
// root and the lines' holder are transform nodes (of none) because the software renderer places
// a subtree added later by the nearest transform, clip or opacity node above it that it has
// seen: under a plain node a line added after the first frame would be placed at the window's
// origin.
class TextLinesItem::Nodes : public QSGTransformNode {
 public:
  // The backgrounds of the lines in view (an input method's clauses), under every line's glyphs
  // as in the text edit, and the rectangles they are.
  QSGTransformNode* backgrounds = nullptr;
  std::vector<Rule> shown_backgrounds;
  QSGTransformNode* lines = nullptr;
  SelectionNode* selection = nullptr;
  QSGRectangleNode* caret = nullptr;
  std::unordered_map<quint64, QSGTransformNode*> shown;
  // The glyph boxes of lines (a font), by serial, made as they are needed.
  std::unordered_map<quint64, FontBoxes> boxes;
};

bool typed_text_kept(QStringView typed) {
  if (typed.isEmpty()) return false;
  for (qsizetype at = 0; at < typed.size(); ++at) {
    const QChar unit = typed[at];
    if (unit.isHighSurrogate()) {
      if (at + 1 == typed.size() || !typed[at + 1].isLowSurrogate()) return false;
      ++at;
      continue;
    }
    if (unit.isLowSurrogate() || unit.category() == QChar::Other_Control) return false;
  }
  return true;
}

QString written_form(QStringView text) {
  QString made;
  made.reserve(text.size());
  for (qsizetype at = 0; at < text.size(); ++at) {
    const QChar unit = text[at];
    if (unit == u'\r') {
      made.append(u'\n');
      if (at + 1 < text.size() && text[at + 1] == u'\n') ++at;
    } else if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      made.append(unit);
      made.append(text[++at]);
    } else if (unit.isSurrogate()) {
      made.append(QChar::ReplacementCharacter);
    } else {
      made.append(unit);
    }
  }
  return made;
}

TextLinesItem::TextLinesItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  setFlag(ItemIsFocusScope, false);
  setAcceptedMouseButtons(Qt::LeftButton);
  setFlag(ItemAcceptsInputMethod);
  lines_.emplace(font_, width());
}

TextLinesItem::~TextLinesItem() = default;

QString TextLinesItem::text() const {
  return as_read(lines().text());
}

void TextLinesItem::set_text(const QString& given) {
  const QString text = written_form(given);
  if (text == lines().text()) return;
  const qreal old_height = content_height();
  const bool had_selection = anchor_ != cursor_;
  drop_preedit();
  lines_->set_text(text);
  if (document_ != nullptr) {
    QTextCursor whole(document_);
    whole.beginEditBlock();
    whole.select(QTextCursor::Document);
    whole.insertText(text);
    whole.endEditBlock();
  }
  // A text set whole is no step to undo; the steps before it no longer apply, nor does the word
  // or paragraph last pressed.
  pressed_ = {};
  undo_.clear();
  undone_ = 0;
  typing_ = false;
  kept_x_.reset();
  const int cursor = std::min(cursor_, length());
  const bool moved = cursor != cursor_;
  cursor_ = anchor_ = cursor;
  redraw_all_ = true;
  if (moved) Q_EMIT cursorPositionChanged();
  if (had_selection) Q_EMIT selectionChanged();
  text_replaced(old_height);
}

void TextLinesItem::set_font(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  const qreal old_height = content_height();
  const QString text = lines().text();
  const QString preedit = lines().preedit();
  const int preedit_at = lines().preedit_position();
  lines_.emplace(font_, width());
  lines_->set_text(text);
  if (!preedit.isEmpty()) lines_->set_preedit(preedit_at, preedit);
  redraw_all_ = true;
  Q_EMIT fontChanged();
  text_replaced(old_height);
}

void TextLinesItem::set_color(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  redraw_all_ = true;
  Q_EMIT colorChanged();
  update();
}

void TextLinesItem::set_cursor_position(int position) {
  kept_x_.reset();
  typing_ = false;
  pressed_ = {};
  move_to(position, false);
}

void TextLinesItem::move_to(int position, bool keep_anchor) {
  position = std::clamp(position, 0, length());
  const int anchor = keep_anchor ? anchor_ : position;
  if (position == cursor_ && anchor == anchor_) return;
  const bool selection = anchor_ != cursor_ || anchor != position;
  const bool moved = position != cursor_;
  cursor_ = position;
  anchor_ = anchor;
  if (moved) {
    Q_EMIT cursorPositionChanged();
    Q_EMIT cursorRectangleChanged();
  }
  if (selection) Q_EMIT selectionChanged();
  update();
}

QRectF TextLinesItem::cursor_rectangle() const {
  // While an input method composes, the caret is at its place in the preedit.
  if (!lines().preedit().isEmpty()) return lines().preedit_cursor_rectangle(preedit_cursor_);
  return lines().cursor_rectangle(cursor_);
}

void TextLinesItem::drop_preedit() {
  if (lines().preedit().isEmpty()) return;
  lines_->set_preedit(-1, {});
  preedit_cursor_ = 0;
  preedit_hides_caret_ = false;
}

QRectF TextLinesItem::position_to_rectangle(int position) const {
  return lines().cursor_rectangle(position);
}

QString TextLinesItem::selected_text() const {
  return as_read(lines().text().mid(selection_start(), selection_end() - selection_start()));
}

void TextLinesItem::set_selection_color(const QColor& color) {
  if (color == selection_color_) return;
  selection_color_ = color;
  Q_EMIT colorChanged();
  update();
}

void TextLinesItem::set_selected_text_color(const QColor& color) {
  if (color == selected_text_color_) return;
  selected_text_color_ = color;
  Q_EMIT colorChanged();
  update();
}

void TextLinesItem::select(int start, int end) {
  kept_x_.reset();
  typing_ = false;
  start = std::clamp(start, 0, length());
  move_to(start, false);
  move_to(end, true);
}

void TextLinesItem::copy() const {
  if (selection_start() == selection_end()) return;
  // The characters as written, no-break spaces kept: pasted back, they are the same text.
  QGuiApplication::clipboard()->setText(
      lines().text().mid(selection_start(), selection_end() - selection_start()));
}

void TextLinesItem::cut() {
  if (selection_start() == selection_end()) return;
  copy();
  write({}, false);
}

void TextLinesItem::paste() {
  const QString pasted = QGuiApplication::clipboard()->text();
  if (!pasted.isEmpty()) write(pasted, false);
}

void TextLinesItem::drop_text(const QString& dropped, QPointF scene_at) {
  if (dropped.isEmpty()) return;
  // Over the text in view: inside this item and inside every clipping item around it (the
  // composer's scrolling area shows only part of a long text).
  bool over_text = true;
  for (QQuickItem* item = this; item != nullptr && over_text; item = item->parentItem()) {
    if (item == this || item->clip()) over_text = item->contains(item->mapFromScene(scene_at));
  }
  // As a press does, the drop ends the input method's composing: what it commits goes in first.
  end_composing();
  if (over_text) {
    move_to(lines().position_at(mapFromScene(scene_at)), false);
  } else if (anchor_ != cursor_) {
    move_to(cursor_, false);
  }
  typing_ = false;
  write(dropped, false);
}

void TextLinesItem::undo() {
  if (undone_ == undo_.size()) return;
  ++undone_;
  const Edit& edit = undo_[undo_.size() - undone_];
  apply(edit.position, int(edit.added.size()), edit.removed);
  typing_ = false;
  move_to(edit.anchor_before, false);
  move_to(edit.cursor_before, true);
}

void TextLinesItem::redo() {
  if (undone_ == 0) return;
  const Edit& edit = undo_[undo_.size() - undone_];
  --undone_;
  apply(edit.position, int(edit.removed.size()), edit.added);
  typing_ = false;
}

void TextLinesItem::write(const QString& given, bool typed) {
  const QString added = written_form(given);
  const int start = selection_start();
  const int removed = selection_end() - start;
  if (removed == 0 && added.isEmpty()) return;
  undo_.resize(undo_.size() - undone_);
  undone_ = 0;
  // Characters typed one after the other, with nothing selected, are one step.
  if (typed && typing_ && removed == 0 && !undo_.empty() &&
      undo_.back().position + undo_.back().added.size() == start) {
    undo_.back().added += added;
  } else {
    undo_.push_back({start, lines().text().mid(start, removed), added, cursor_, anchor_});
  }
  typing_ = typed;
  apply(start, removed, added);
}

QObject* TextLinesItem::text_document() {
  if (quick_document_ != nullptr) return quick_document_;
  QQmlEngine* engine = qmlEngine(this);
  if (engine == nullptr) return nullptr;
  QQmlComponent holder(engine);
  holder.setData("import QtQuick\nTextEdit { visible: false; textFormat: TextEdit.PlainText }",
                 QUrl());
  document_holder_ = qobject_cast<QQuickItem*>(holder.create(qmlContext(this)));
  if (document_holder_ == nullptr) return nullptr;
  document_holder_->setParent(this);
  quick_document_ = document_holder_->property("textDocument").value<QObject*>();
  document_ = qobject_cast<QQuickTextDocument*>(quick_document_)->textDocument();
  document_->setDocumentLayout(new NoLayout(document_));
  document_->setUndoRedoEnabled(false);
  QTextCursor(document_).insertText(lines().text());
  return quick_document_;
}

void TextLinesItem::apply(int position, int removed, const QString& added) {
  const qreal old_height = content_height();
  const bool had_selection = anchor_ != cursor_;
  drop_preedit();
  lines_->replace(position, removed, added);
  if (document_ != nullptr) {
    // Within an edit block the cursor does not place itself on a line afterwards: that would lay
    // out (itemize) the whole paragraph of the unlaid document on every key.
    QTextCursor edit(document_);
    edit.beginEditBlock();
    edit.setPosition(position);
    edit.setPosition(position + removed, QTextCursor::KeepAnchor);
    edit.insertText(added);
    edit.endEditBlock();
  }
  cursor_ = anchor_ = position + int(added.size());
  kept_x_.reset();
  pressed_ = {};
  Q_EMIT cursorPositionChanged();
  if (had_selection) Q_EMIT selectionChanged();
  text_replaced(old_height);
}

void TextLinesItem::set_view_top(qreal top) {
  if (top == view_top_) return;
  view_top_ = top;
  Q_EMIT viewChanged();
  update();
}

void TextLinesItem::set_view_height(qreal height) {
  if (height == view_height_) return;
  view_height_ = height;
  Q_EMIT viewChanged();
  update();
}

void TextLinesItem::replace(int position, int removed, const QString& added) {
  position = std::clamp(position, 0, length());
  removed = std::clamp(removed, 0, length() - position);
  if (removed == 0 && added.isEmpty()) return;
  typing_ = false;
  move_to(position, false);
  move_to(position + removed, true);
  write(added, false);
}

void TextLinesItem::text_replaced(qreal old_height) {
  Q_EMIT textChanged();
  Q_EMIT cursorRectangleChanged();
  if (content_height() != old_height) Q_EMIT contentHeightChanged();
  update();
}

int TextLinesItem::line_end(int index) const {
  // As the toolkit's cursor: a wrapped line ends before the space it broke at, a paragraph's
  // last line before its break.
  const TextLines::Line& line = lines().line(index);
  int end = line.start + line.length;
  const QString& text = lines().text();
  if (index + 1 < lines().line_count() && end > line.start && text[end - 1].isSpace()) --end;
  return end;
}

int TextLinesItem::word_step(int from, bool forward) const {
  const QString& text = lines().text();
  const auto [start, end] = paragraph_around(text, from);
  // At a paragraph's edge the step goes over its break.
  if (forward && from >= end) return std::min(end + 1, length());
  if (!forward && from <= start) return std::max(start - 1, 0);
  // Only the paragraph's character attributes are read, which takes no shaping.
  QTextLayout paragraph(text.mid(start, end - start), font_);
  return start + (forward ? paragraph.nextCursorPosition(from - start, QTextLayout::SkipWords)
                          : paragraph.previousCursorPosition(from - start, QTextLayout::SkipWords));
}

bool TextLinesItem::move_key(QKeyEvent* event) {
  struct ByKeys {
    QKeySequence::StandardKey key;
    bool extend;
    int forward;  // 1: a word on, 0: a word back, -1: the text's start, 2: its end
  };
  static constexpr ByKeys by_keys[] = {
      {QKeySequence::MoveToNextWord, false, 1},
      {QKeySequence::MoveToPreviousWord, false, 0},
      {QKeySequence::SelectNextWord, true, 1},
      {QKeySequence::SelectPreviousWord, true, 0},
      {QKeySequence::MoveToStartOfDocument, false, -1},
      {QKeySequence::MoveToEndOfDocument, false, 2},
      {QKeySequence::SelectStartOfDocument, true, -1},
      {QKeySequence::SelectEndOfDocument, true, 2},
  };
  for (const ByKeys& by : by_keys) {
    if (!event->matches(by.key)) continue;
    kept_x_.reset();
    const int to = by.forward == -1  ? 0
                   : by.forward == 2 ? length()
                                     : word_step(cursor_, by.forward == 1);
    move_to(to, by.extend);
    return true;
  }
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool selected = anchor_ != cursor_;
  const int line = lines().line_for_position(cursor_);
  const auto vertical = [&](int to) {
    const qreal x = kept_x_ ? *kept_x_ : cursor_rectangle().x();
    if (to < 0 || to >= lines().line_count()) return;
    const TextLines::Line& target = lines().line(to);
    int at = lines().position_at({x, target.y + target.height / 2});
    at = std::min(at, line_end(to));
    move_to(at, extend);
    kept_x_ = x;
  };
  switch (event->key()) {
    case Qt::Key_Left: {
      kept_x_.reset();
      if (selected && !extend) return move_to(selection_start(), false), true;
      int to = cursor_ - 1;
      if (to > 0 && lines().text()[to].isLowSurrogate()) --to;
      move_to(to, extend);
      return true;
    }
    case Qt::Key_Right: {
      kept_x_.reset();
      if (selected && !extend) return move_to(selection_end(), false), true;
      int to = cursor_ + 1;
      if (to < length() && lines().text()[to].isLowSurrogate()) ++to;
      move_to(to, extend);
      return true;
    }
    case Qt::Key_Up:
      vertical(line - 1);
      return true;
    case Qt::Key_Down:
      vertical(line + 1);
      return true;
    case Qt::Key_Home:
      kept_x_.reset();
      move_to(lines().line(line).start, extend);
      return true;
    case Qt::Key_End:
      kept_x_.reset();
      move_to(line_end(line), extend);
      return true;
    default:
      return false;
  }
}

bool TextLinesItem::edit_key(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) return select_all(), true;
  if (event->matches(QKeySequence::Copy)) return copy(), true;
  if (event->matches(QKeySequence::Cut)) return cut(), true;
  if (event->matches(QKeySequence::Paste)) return paste(), true;
  if (event->matches(QKeySequence::Undo)) return undo(), true;
  if (event->matches(QKeySequence::Redo)) return redo(), true;
  if (event->matches(QKeySequence::DeleteStartOfWord) ||
      event->matches(QKeySequence::DeleteEndOfWord)) {
    if (anchor_ == cursor_)
      move_to(word_step(cursor_, event->matches(QKeySequence::DeleteEndOfWord)), true);
    write({}, false);
    return true;
  }
  switch (event->key()) {
    case Qt::Key_Backspace:
      if (anchor_ == cursor_ && cursor_ > 0) {
        const bool pair = cursor_ > 1 && lines().text()[cursor_ - 1].isLowSurrogate();
        move_to(cursor_ - (pair ? 2 : 1), true);
      }
      write({}, false);
      return true;
    case Qt::Key_Delete:
      if (anchor_ == cursor_ && cursor_ < length()) {
        const bool pair = cursor_ + 1 < length() && lines().text()[cursor_].isHighSurrogate();
        move_to(cursor_ + (pair ? 2 : 1), true);
      }
      write({}, false);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A line feed, with Shift too: the line break that is sent (the toolkit's text edit writes
      // U+2028 for Shift+Return, a character of its own that the text would then hold).
      write(QStringLiteral("\n"), false);
      return true;
    default:
      return false;
  }
}

void TextLinesItem::keyPressEvent(QKeyEvent* event) {
  if (move_key(event)) {
    typing_ = false;
    return;
  }
  if (edit_key(event)) return;
  const QString typed = event->text();
  const Qt::KeyboardModifiers held = event->modifiers();
  if (!typed_text_kept(typed) || !modifiers_type_text({.ctrl = held.testFlag(Qt::ControlModifier),
                                                       .alt = held.testFlag(Qt::AltModifier)})) {
    event->ignore();
    return;
  }
  write(typed, true);
}

// Ends the input method's composing, as a press in the text edit does: what it commits goes in,
// and a preedit it leaves goes.
void TextLinesItem::end_composing() {
  if (lines().preedit().isEmpty()) return;
  QGuiApplication::inputMethod()->commit();
  if (lines().preedit().isEmpty()) return;
  drop_preedit();
  redraw_all_ = true;
  Q_EMIT cursorRectangleChanged();
}

void TextLinesItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  forceActiveFocus(Qt::MouseFocusReason);
  end_composing();
  kept_x_.reset();
  typing_ = false;
  const QStyleHints* hints = QGuiApplication::styleHints();
  if (event->timestamp() < triple_press_until_ &&
      (event->position() - triple_press_at_).manhattanLength() < hints->startDragDistance()) {
    // A third press selects the paragraph under it and its break, as in the text edit.
    triple_press_until_ = 0;
    const auto [start, end] =
        paragraph_around(lines().text(), lines().position_at(event->position()));
    select(start, std::min(end + 1, length()));
    pressed_ = {Pressed::Unit::paragraphs, selection_start(), selection_end()};
    return;
  }
  const int at = lines().position_at(event->position());
  if (event->modifiers() & Qt::ShiftModifier) return extend_to(at, event->position().x());
  pressed_ = {};
  move_to(at, false);
}

void TextLinesItem::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return event->ignore();
  extend_to(lines().position_at(event->position()), event->position().x());
}

void TextLinesItem::extend_to(int position, qreal x) {
  switch (pressed_.unit) {
    case Pressed::Unit::characters:
      return move_to(position, true);
    case Pressed::Unit::words:
      return extend_by_words(position, x);
    case Pressed::Unit::paragraphs:
      return extend_by_paragraphs(position);
  }
}

// The word or paragraph pressed stays selected while the pointer is within it.
void TextLinesItem::extend_by_words(int position, qreal x) {
  if (position >= pressed_.start && position <= pressed_.end)
    return select(pressed_.start, pressed_.end);
  // The word at the pointer, as the text edit's cursor finds its start and end; where it finds
  // none, or the word does not lie on one line under the pointer, the selection stays.
  const std::optional<int> start = start_of_word(position);
  if (!start) return;
  const std::optional<int> end = end_of_word(*start);
  if (!end || lines().line_for_position(*end) != lines().line_for_position(*start)) return;
  const qreal start_x = lines().cursor_rectangle(*start).x();
  const qreal end_x = lines().cursor_rectangle(*end).x();
  if (x < start_x || x > end_x) return;
  // From the far end of the pressed word to the far end of the word at the pointer.
  if (position < pressed_.end) return select(pressed_.end, *start);
  select(pressed_.start, *end);
}

void TextLinesItem::extend_by_paragraphs(int position) {
  if (position >= pressed_.start && position <= pressed_.end)
    return select(pressed_.start, pressed_.end);
  const auto [start, end] = paragraph_around(lines().text(), position);
  if (position < pressed_.start) return select(pressed_.end, start);
  select(pressed_.start, std::min(end + 1, length()));
}

// As the toolkit's text cursor moves to the start of a word: from the character after
// `position` back over spaces, then over a run of word separators or of other characters; not
// from a paragraph's start, nor from its end after a space or a separator.
std::optional<int> TextLinesItem::start_of_word(int position) const {
  const QString& text = lines().text();
  const auto [start, end] = paragraph_around(text, position);
  if (position == start) return std::nullopt;
  const QChar before = text[position - 1];
  if (position == end && (before.isSpace() || is_word_separator(before))) return std::nullopt;
  QTextLayout paragraph(text.mid(start, end - start), font_);
  const int from = position - start + (position < end ? 1 : 0);
  return start + paragraph.previousCursorPosition(from, QTextLayout::SkipWords);
}

// As the toolkit's text cursor moves to the end of a word: over a run of word separators, or of
// characters that are neither spaces nor separators; none where it would not move.
std::optional<int> TextLinesItem::end_of_word(int position) const {
  const QString& text = lines().text();
  int end = position;
  if (end < length() && is_word_separator(text[end])) {
    while (end < length() && is_word_separator(text[end]))
      ++end;
  } else {
    while (end < length() && !ends_paragraph(text[end]) && !text[end].isSpace() &&
           !is_word_separator(text[end]))
      ++end;
  }
  if (end == position) return std::nullopt;
  return end;
}

void TextLinesItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
}

void TextLinesItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  // The word under the pointer: from the word boundary before the point to the one after.
  const int at = lines().position_at(event->position());
  const TextLines::Line& line = lines().line(lines().line_for_position(at));
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, lines().text());
  words.setPosition(at);
  int start =
      words.isAtBoundary() && at < line.start + line.length ? at : int(words.toPreviousBoundary());
  words.setPosition(start);
  int end = int(words.toNextBoundary());
  if (start < 0) start = at;
  if (end < 0) end = at;
  select(start, end);
  pressed_ = {start < end ? Pressed::Unit::words : Pressed::Unit::characters, start, end};
  triple_press_at_ = event->position();
  triple_press_until_ =
      event->timestamp() + quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void TextLinesItem::inputMethodEvent(QInputMethodEvent* event) {
  const qreal old_height = content_height();
  const QRectF old_caret = cursor_rectangle();
  const bool had_preedit = !lines().preedit().isEmpty();
  // As the text edit: new input (a commit, a replacement or another preedit) takes the
  // selection away first, and the preedit shown so far goes.
  const bool input = !event->commitString().isEmpty() || event->replacementLength() > 0 ||
                     event->preeditString() != lines().preedit();
  drop_preedit();
  if (event->replacementLength() != 0) {
    const int from = std::clamp(cursor_ + event->replacementStart(), 0, length());
    move_to(from, false);
    move_to(from + event->replacementLength(), true);
  }
  if (!event->commitString().isEmpty() || event->replacementLength() != 0 ||
      (input && anchor_ != cursor_))
    write(event->commitString(), false);
  const QString preedit = event->preeditString();
  if (!preedit.isEmpty()) {
    preedit_cursor_ = int(preedit.size());
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
      if (a.type == QInputMethodEvent::Cursor) {
        preedit_cursor_ = std::clamp(a.start, 0, int(preedit.size()));
        preedit_hides_caret_ = a.length == 0;
      } else if (a.type == QInputMethodEvent::TextFormat) {
        const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
        if (format.isValid()) formats.push_back({a.start, a.length, format});
      }
    }
    lines_->set_preedit(cursor_, preedit, formats);
  }
  event->accept();
  if (!had_preedit && preedit.isEmpty()) return;
  redraw_all_ = true;
  if (cursor_rectangle() != old_caret) Q_EMIT cursorRectangleChanged();
  if (content_height() != old_height) Q_EMIT contentHeightChanged();
  update();
}

QVariant TextLinesItem::inputMethodQuery(Qt::InputMethodQuery query) const {
  // As the text edit answers: positions and the surrounding text within the caret's paragraph.
  const QString& text = lines().text();
  const auto [start, end] = paragraph_around(text, cursor_);
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return cursor_rectangle();
    case Qt::ImFont:
      return font_;
    case Qt::ImCursorPosition:
      return cursor_ - start;
    case Qt::ImAnchorPosition:
      return anchor_ - start;
    case Qt::ImAbsolutePosition:
      return cursor_;
    case Qt::ImSurroundingText:
      return text.mid(start, end - start);
    case Qt::ImTextBeforeCursor:
      return text.mid(start, cursor_ - start);
    case Qt::ImTextAfterCursor:
      return text.mid(cursor_, end - cursor_);
    case Qt::ImCurrentSelection:
      return selected_text();
    case Qt::ImHints:
      return int(Qt::ImhMultiLine);
    default:
      return QQuickItem::inputMethodQuery(query);
  }
}

void TextLinesItem::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  QQuickItem::geometryChange(new_geometry, old_geometry);
  if (new_geometry.width() == old_geometry.width()) return;
  const qreal old_height = content_height();
  lines_->set_width(new_geometry.width());
  redraw_all_ = true;
  Q_EMIT cursorRectangleChanged();
  if (content_height() != old_height) Q_EMIT contentHeightChanged();
  update();
}

void TextLinesItem::focusOutEvent(QFocusEvent* event) {
  // As the text edit: the selection goes with the keys, but for the window's or a popup's.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
      anchor_ != cursor_)
    move_to(cursor_, false);
  QQuickItem::focusOutEvent(event);
}

void TextLinesItem::itemChange(ItemChange change, const ItemChangeData& value) {
  // The caret shows only with the keys.
  if (change == ItemActiveFocusHasChanged) update();
  QQuickItem::itemChange(change, value);
}

void TextLinesItem::show_backgrounds(Nodes& nodes, qreal top, qreal bottom) {
  // Only a line that holds the preedit has formats, and so backgrounds.
  std::vector<Rule> rules;
  const TextLines& text = lines();
  if (!text.preedit().isEmpty())
    for (int i = text.line_at(top); i < text.line_count() && text.line(i).y < bottom; ++i)
      if (text.line(i).hosts_preedit)
        for (Rule& rule : backgrounds(text.line(i)))
          rules.push_back(std::move(rule));
  if (rules == nodes.shown_backgrounds) return;
  while (QSGNode* child = nodes.backgrounds->firstChild())
    delete child;
  if (!rules.empty()) nodes.backgrounds->appendChildNode(new FillNode(window(), rules));
  nodes.shown_backgrounds = std::move(rules);
}

QSGNode* TextLinesItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* nodes = static_cast<Nodes*>(old);
  if (nodes == nullptr) {
    nodes = new Nodes;
    nodes->backgrounds = new QSGTransformNode;
    nodes->appendChildNode(nodes->backgrounds);
    nodes->lines = new QSGTransformNode;
    nodes->appendChildNode(nodes->lines);
    nodes->selection = new SelectionNode(window());
    nodes->appendChildNode(nodes->selection);
    nodes->caret = window()->createRectangleNode();
    nodes->appendChildNode(nodes->caret);
  }
  if (redraw_all_) {
    for (auto& [serial, node] : nodes->shown)
      delete node;
    nodes->shown.clear();
    redraw_all_ = false;
  }
  // The lines in view; a line laid out again has a new serial, so its old node goes.
  const TextLines& text = lines();
  const qreal top = view_top_;
  const qreal bottom = view_height_ < 0 ? text.height() : view_top_ + view_height_;
  // The boxes of the unselected glyphs of the paragraph holding line `i`, in the item.
  // Boxes of lines laid out again go now and then, those of lines still there kept.
  if (nodes->boxes.size() > std::size_t(2 * text.line_count() + 64)) {
    std::unordered_map<quint64, FontBoxes> kept;
    for (int i = 0; i < text.line_count(); ++i)
      if (auto found = nodes->boxes.find(text.line(i).serial); found != nodes->boxes.end())
        kept.emplace(found->first, std::move(found->second));
    nodes->boxes = std::move(kept);
  }
  const QString& chars = text.text();
  // The selection, none while an input method's preedit is shown; without one, no line is cut
  // at the caret.
  const bool selected = selection_start() != selection_end() && lines().preedit().isEmpty();
  const int from = selected ? selection_start() : 0;
  const int to = selected ? selection_end() : 0;
  const auto ends_its_paragraph = [&](int i) {
    const TextLines::Line& line = text.line(i);
    return i + 1 == text.line_count() ||
           (line.length > 0 && ends_paragraph(chars[line.start + line.length - 1]));
  };
  int paragraph_first = -1, paragraph_last = -1;
  FontBoxes paragraph;
  const auto unselected = [&](int i) -> const FontBoxes& {
    if (i >= paragraph_first && i <= paragraph_last) return paragraph;
    paragraph_first = paragraph_last = i;
    while (paragraph_first > 0 && !ends_its_paragraph(paragraph_first - 1))
      --paragraph_first;
    while (!ends_its_paragraph(paragraph_last))
      ++paragraph_last;
    paragraph.clear();
    for (int j = paragraph_first; j <= paragraph_last; ++j) {
      const TextLines::Line& line = text.line(j);
      const int end = line.start + line.text_line().textLength();
      const bool untouched = to <= line.start || from >= end || from == to;
      if (!untouched && from <= line.start && to >= end) continue;
      FontBoxes cut;
      const FontBoxes* boxes = &cut;
      if (untouched) {
        auto [kept, made] = nodes->boxes.try_emplace(line.serial);
        if (made) kept->second = unselected_boxes(line, 0, 0);
        boxes = &kept->second;
      } else {
        cut = unselected_boxes(line, from, to);
      }
      for (const FontBox& box : *boxes)
        unite(paragraph, box.font, box.color, std::optional<QRectF>(box.box.translated(0, line.y)));
    }
    return paragraph;
  };
  std::unordered_map<quint64, QSGTransformNode*> shown;
  for (int i = text.line_at(top); i < text.line_count() && text.line(i).y < bottom; ++i) {
    const TextLines::Line& line = text.line(i);
    if (line.y + line.height <= top) continue;
    QMatrix4x4 place;
    place.translate(0, float(line.y));
    QSGTransformNode* node = nullptr;
    if (auto found = nodes->shown.find(line.serial); found != nodes->shown.end()) {
      node = found->second;
      nodes->shown.erase(found);
      if (node->matrix() != place) node->setMatrix(place);
    } else {
      node = new QSGTransformNode;
      node->setMatrix(place);
      node->appendChildNode(new LineNode(window(), line, width(), color_));
      for (const Rule& underline : underlines(line)) {
        QSGRectangleNode* rule = window()->createRectangleNode();
        // On whole pixels of the item, as the text edit's rectangles are drawn.
        rule->setRect(
            QRectF(underline.rect.translated(0, line.y).toAlignedRect()).translated(0, -line.y));
        rule->setColor(underline.color.isValid() ? underline.color : color_);
        node->appendChildNode(rule);
      }
      nodes->lines->appendChildNode(node);
    }
    shown.emplace(line.serial, node);
    auto* glyphs = static_cast<LineNode*>(node->firstChild());
    const int length = line.text_line().textLength();
    FontBoxes in_paragraph = unselected(i);
    for (FontBox& box : in_paragraph)
      box.box.translate(0, -line.y);
    const bool untouched = to <= line.start || from >= line.start + length || from == to;
    const FontBoxes in_line = confining(
        in_paragraph, untouched ? nodes->boxes[line.serial] : unselected_boxes(line, from, to));
    glyphs->cut(std::clamp(from - line.start, 0, length), std::clamp(to - line.start, 0, length),
                in_line, [&] { return cut_glyphs(line, from, to, in_line); });
  }
  for (auto& [serial, node] : nodes->shown)
    delete node;
  nodes->shown = std::move(shown);
  show_backgrounds(*nodes, top, bottom);

  std::vector<SelectionNode::Stretch> stretches;
  if (selected) {
    int first = text.line_at(top);
    if (first < text.line_count() && text.line(first).y + text.line(first).height <= top) ++first;
    int last = first;
    while (last < text.line_count() && text.line(last).y < bottom)
      ++last;
    stretches = selection_stretches(text, first, last, from, to, unselected);
  }
  nodes->selection->set(std::move(stretches), selection_color_, selected_text_color_);

  const QRectF caret = cursor_rectangle();
  nodes->caret->setRect(hasActiveFocus() && !preedit_hides_caret_ ? caret : QRectF());
  nodes->caret->setColor(color_);
  return nodes;
}

}  // namespace pane_ui
