#include "pane_ui/text_lines_item.hpp"

#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTransformNode>

#include <algorithm>
#include <unordered_map>

namespace pane_ui {

namespace {

// One line's glyphs, drawn by the software renderer's painter as its own glyph nodes draw
// theirs (a glyph run at a time, in the pen's colour), at the line's place in its parent.
class LineNode : public QSGRenderNode {
 public:
  LineNode(QQuickWindow* window, const TextLines::Line& line, qreal width, QColor color)
      : window_(window), runs_(line.text_line().glyphRuns()), color_(color) {
    rect_ = QRectF(0, 0, std::max(width, line.text_line().naturalTextWidth()), line.height);
  }
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return rect_; }
  void render(const RenderState* state) override {
    QSGRendererInterface* renderer = window_->rendererInterface();
    auto* painter = static_cast<QPainter*>(
        renderer->getResource(window_, QSGRendererInterface::PainterResource));
    if (painter == nullptr) return;
    // The clip is in the window's coordinates: it goes before the node's transform.
    if (const QRegion* clip = state->clipRegion(); clip != nullptr && !clip->isEmpty())
      painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    painter->setPen(color_);
    for (const QGlyphRun& run : runs_)
      painter->drawGlyphRun(QPointF(0, 0), run);
  }

 private:
  QQuickWindow* window_;
  QList<QGlyphRun> runs_;
  QColor color_;
  QRectF rect_;
};

}  // namespace

// The root's children: the caret first, then a transform node a line in view, each with its
// line's glyphs, found by the line's serial. The root is a transform node (of none) because the
// software renderer places a subtree added later by the nearest transform, clip or opacity node
// above it that it has seen: under a plain node a line added after the first frame would be
// placed at the window's origin.
class TextLinesItem::Nodes : public QSGTransformNode {
 public:
  QSGRectangleNode* caret = nullptr;
  std::unordered_map<quint64, QSGTransformNode*> shown;
};

TextLinesItem::TextLinesItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  setFlag(ItemIsFocusScope, false);
  setAcceptedMouseButtons(Qt::NoButton);
  setActiveFocusOnTab(true);
  lines_.emplace(font_, width());
}

TextLinesItem::~TextLinesItem() = default;

void TextLinesItem::set_text(const QString& text) {
  if (text == lines().text()) return;
  const qreal old_height = content_height();
  lines_->set_text(text);
  cursor_ = std::min(cursor_, length());
  redraw_all_ = true;
  text_replaced(old_height);
}

void TextLinesItem::set_font(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  const qreal old_height = content_height();
  const QString text = lines().text();
  lines_.emplace(font_, width());
  lines_->set_text(text);
  redraw_all_ = true;
  Q_EMIT font_changed();
  text_replaced(old_height);
}

void TextLinesItem::set_color(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  redraw_all_ = true;
  Q_EMIT color_changed();
  update();
}

void TextLinesItem::set_cursor_position(int position) {
  position = std::clamp(position, 0, length());
  if (position == cursor_) return;
  cursor_ = position;
  Q_EMIT cursor_position_changed();
  Q_EMIT cursor_rectangle_changed();
  update();
}

QRectF TextLinesItem::cursor_rectangle() const {
  return lines().cursor_rectangle(cursor_);
}

QRectF TextLinesItem::position_to_rectangle(int position) const {
  return lines().cursor_rectangle(position);
}

void TextLinesItem::set_view_top(qreal top) {
  if (top == view_top_) return;
  view_top_ = top;
  Q_EMIT view_changed();
  update();
}

void TextLinesItem::set_view_height(qreal height) {
  if (height == view_height_) return;
  view_height_ = height;
  Q_EMIT view_changed();
  update();
}

void TextLinesItem::replace(int position, int removed, const QString& added) {
  position = std::clamp(position, 0, length());
  removed = std::clamp(removed, 0, length() - position);
  if (removed == 0 && added.isEmpty()) return;
  const qreal old_height = content_height();
  lines_->replace(position, removed, added);
  cursor_ = position + int(added.size());
  Q_EMIT cursor_position_changed();
  text_replaced(old_height);
}

void TextLinesItem::text_replaced(qreal old_height) {
  Q_EMIT text_changed();
  Q_EMIT cursor_rectangle_changed();
  if (content_height() != old_height) Q_EMIT content_height_changed();
  update();
}

void TextLinesItem::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Backspace:
      if (cursor_ > 0) replace(cursor_ - 1, 1, {});
      return;
    case Qt::Key_Delete:
      if (cursor_ < length()) {
        const int at = cursor_;
        replace(at, 1, {});
        set_cursor_position(at);
      }
      return;
    case Qt::Key_Left:
      set_cursor_position(cursor_ - 1);
      return;
    case Qt::Key_Right:
      set_cursor_position(cursor_ + 1);
      return;
    default:
      break;
  }
  const QString typed = event->text();
  if (typed.isEmpty() || !typed.front().isPrint() ||
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    event->ignore();
    return;
  }
  replace(cursor_, 0, typed);
}

void TextLinesItem::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  QQuickItem::geometryChange(new_geometry, old_geometry);
  if (new_geometry.width() == old_geometry.width()) return;
  const qreal old_height = content_height();
  lines_->set_width(new_geometry.width());
  redraw_all_ = true;
  Q_EMIT cursor_rectangle_changed();
  if (content_height() != old_height) Q_EMIT content_height_changed();
  update();
}

void TextLinesItem::itemChange(ItemChange change, const ItemChangeData& value) {
  // The caret shows only with the keys.
  if (change == ItemActiveFocusHasChanged) update();
  QQuickItem::itemChange(change, value);
}

QSGNode* TextLinesItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* nodes = static_cast<Nodes*>(old);
  if (nodes == nullptr) {
    nodes = new Nodes;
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
      nodes->appendChildNode(node);
    }
    shown.emplace(line.serial, node);
  }
  for (auto& [serial, node] : nodes->shown)
    delete node;
  nodes->shown = std::move(shown);

  const QRectF caret = cursor_rectangle();
  nodes->caret->setRect(hasActiveFocus() ? caret : QRectF());
  nodes->caret->setColor(color_);
  return nodes;
}

}  // namespace pane_ui
