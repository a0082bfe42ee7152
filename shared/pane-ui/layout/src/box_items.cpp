// BoxRow / BoxColumn: the solver applied to Qt Quick children. A box recomputes the constraint it
// reports as soon as a child's constraint changes, and places its children in the polish pass.
#include "pane_ui/box_items.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pane_ui {
namespace {

using layout::Constraint;

// QQuickText's value for "no elision".
constexpr int text_elide_none = 3;

// A width of 41.2 becomes 42, so a text given its preferred size is not short by a fraction of a
// pixel.
float rounded_up(qreal value) {
  return static_cast<float>(std::ceil(value));
}

// Reads the text item's properties by name through the meta-object, because QQuickText is not a
// public Qt class. Only min and preferred are filled in; the maximum stays unbounded and the
// stretch 0.
Constraint text_width(const QQuickItem& text) {
  QFontMetricsF metrics(text.property("font").value<QFont>());
  QString content = text.property("text").toString();
  qreal natural = 0;
  // The natural width is that of the longest line, so the content is split at newlines and at
  // U+2028, the line separator. Empty content gives one empty line and a width of 0.
  for (const QString& line : content.split(QRegularExpression("[\\n\\x{2028}]"))) {
    natural = std::max(natural, metrics.horizontalAdvance(line));
  }
  Constraint c{.preferred = rounded_up(natural)};
  c.min = c.preferred;
  // Elision is tested before wrapping, so a text that does both takes the ellipsis width as its
  // minimum. The std::min keeps the minimum from passing the preferred width when the content is
  // narrower than the ellipsis itself.
  if (text.property("elide").toInt() != text_elide_none) {
    c.min = std::min(c.preferred, static_cast<float>(metrics.horizontalAdvance(QString(u'…'))));
  } else if (text.property("wrapMode").toInt() != 0) {
    qreal widest_word = 0;
    // Whitespace of any kind separates words and empty parts are dropped, so a blank wrapping text
    // ends with a minimum of 0.
    for (const QString& word : content.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
      widest_word = std::max(widest_word, metrics.horizontalAdvance(word));
    }
    c.min = rounded_up(widest_word);
  }
  return c;
}

// NaN marks an unset field, so 0 counts as a real override. The fields are not reconciled with
// each other here: a minimum of 50 over a derived preferred size of 20 leaves the preferred size
// at 20.
void override_with(Constraint& c, qreal min, qreal preferred, qreal max, qreal stretch) {
  if (!std::isnan(min)) c.min = static_cast<float>(min);
  if (!std::isnan(preferred)) c.preferred = static_cast<float>(preferred);
  if (!std::isnan(max)) c.max = static_cast<float>(max);
  if (!std::isnan(stretch)) c.stretch = static_cast<float>(stretch);
}

// Maps the QML-visible enum to the solver's, which is kept free of toolkit types. There is no
// default label, so a compiler can warn when an enumerator is added without a case.
layout::Alignment solver_alignment(BoxLayoutItem::Alignment alignment) {
  switch (alignment) {
    case BoxLayoutItem::Start:
      return layout::Alignment::start;
    case BoxLayoutItem::Center:
      return layout::Alignment::center;
    case BoxLayoutItem::End:
      return layout::Alignment::end;
    case BoxLayoutItem::Stretch:
      break;
  }
  return layout::Alignment::stretch;
}

// A side set to 0 stays 0; only an unset side follows the shared padding. With padding 12 and
// padding_left 0 the box has 0 on the left and 12 on the right.
qreal or_padding(qreal side, qreal padding) {
  return std::isnan(side) ? padding : side;
}

}  // namespace

// Must run before QML that imports the module is loaded. BoxCell is registered as uncreatable so
// that QML can use its attached properties but cannot instantiate it.
void register_layout_types(const char* uri) {
  qmlRegisterUncreatableType<BoxCell>(uri, 1, 0, "BoxCell",
                                      "BoxCell is attached to the children of a box");
  qmlRegisterType<BoxRow>(uri, 1, 0, "BoxRow");
  qmlRegisterType<BoxColumn>(uri, 1, 0, "BoxColumn");
  qmlRegisterType<BoxFlow>(uri, 1, 0, "BoxFlow");
}

BoxLayoutItem::BoxLayoutItem(Qt::Orientation direction, QQuickItem* parent)
    : QQuickItem(parent), direction_(direction) {
  // Gives the getters the values of an empty box until componentComplete, and gives invalidate
  // something to compare its first measurement with.
  horizontal_ = layout::combine_along({}, 0, 0, layout::Alignment::stretch);
  vertical_ = horizontal_;
}

BoxLayoutItem::~BoxLayoutItem() {
  for (QQuickItem* child : childItems()) {
    disconnect(child, nullptr, this, nullptr);
    // The attached cell is a sender of its own, so disconnecting the child does not cover it.
    // Passing false looks the cell up without creating one for a child that has none.
    if (auto* cell = qobject_cast<BoxCell*>(qmlAttachedPropertiesObject<BoxCell>(child, false)))
      disconnect(cell, nullptr, this, nullptr);
  }
}

// Computes the constraint afresh on each call. Both invalidate and updatePolish use it, so the
// size a box reports and the places it gives its children follow the same rules.
Constraint BoxLayoutItem::cell_constraint(QQuickItem* child, Qt::Orientation axis) {
  bool along_x = axis == Qt::Horizontal;
  Constraint c;
  if (auto* box = qobject_cast<BoxLayoutItem*>(child)) {
    // Capping keeps a nested box from outweighing its siblings: a row of three cells with stretch
    // 1 reports 3 but enters its parent with 1.
    c = layout::capped(along_x ? box->horizontal() : box->vertical());
  } else if (child->inherits("QQuickText") && along_x) {
    c = text_width(*child);
  } else {
    qreal implicit = along_x ? child->implicitWidth() : child->implicitHeight();
    c.preferred = static_cast<float>(implicit);
    // A text is not squeezed below its implicit height. For a wrapping text that height depends on
    // the width it was given, so it may change after the polish pass has sized the text.
    if (child->inherits("QQuickText")) c.min = c.preferred;
  }
  // Applied last, so a BoxCell value wins over whatever was derived. It also comes after the
  // capping, so a stretch of 5 stated here on a nested box stays 5.
  if (auto* cell = qobject_cast<BoxCell*>(qmlAttachedPropertiesObject<BoxCell>(child, false))) {
    if (along_x) {
      override_with(c, cell->min_width, cell->preferred_width, cell->max_width,
                    cell->horizontal_stretch);
    } else {
      override_with(c, cell->min_height, cell->preferred_height, cell->max_height,
                    cell->vertical_stretch);
    }
  }
  return c;
}

// The equality test avoids a needless signal and measurement. Setting the shared padding also
// moves the sides that are unset, because their getters resolve it on each read, and the shared
// layout_changed signal makes bindings to those sides read again.
#define PANE_BOX_SETTER(name, member)           \
  void BoxLayoutItem::set_##name(qreal value) { \
    if (member == value) return;                \
    member = value;                             \
    emit layout_changed();                      \
    invalidate();                               \
  }
PANE_BOX_SETTER(spacing, spacing_)
PANE_BOX_SETTER(padding, padding_)
PANE_BOX_SETTER(padding_left, padding_left_)
PANE_BOX_SETTER(padding_right, padding_right_)
PANE_BOX_SETTER(padding_top, padding_top_)
PANE_BOX_SETTER(padding_bottom, padding_bottom_)
#undef PANE_BOX_SETTER

qreal BoxLayoutItem::padding_left() const {
  return or_padding(padding_left_, padding_);
}
qreal BoxLayoutItem::padding_right() const {
  return or_padding(padding_right_, padding_);
}
qreal BoxLayoutItem::padding_top() const {
  return or_padding(padding_top_, padding_);
}
qreal BoxLayoutItem::padding_bottom() const {
  return or_padding(padding_bottom_, padding_);
}

void BoxLayoutItem::set_alignment(Alignment value) {
  if (alignment_ == value) return;
  alignment_ = value;
  emit layout_changed();
  invalidate();
}

// The order of childItems is the order of the cells. A repeater is skipped because it is itself a
// child item, next to the delegates it creates. isVisible gives the effective visibility, so it is
// also false while an ancestor is hidden.
QList<QQuickItem*> BoxLayoutItem::cells() const {
  QList<QQuickItem*> items;
  for (QQuickItem* child : childItems()) {
    if (!child->isVisible() || child->inherits("QQuickRepeater")) continue;
    items.push_back(child);
  }
  return items;
}

// Can run twice for one child, on its arrival and again in componentComplete; UniqueConnection
// keeps the second run from doubling the connections. The second run is what picks up an attached
// cell created in between.
void BoxLayoutItem::watch(QQuickItem* child) {
  connect(child, &QQuickItem::implicitWidthChanged, this, &BoxLayoutItem::invalidate,
          Qt::UniqueConnection);
  connect(child, &QQuickItem::implicitHeightChanged, this, &BoxLayoutItem::invalidate,
          Qt::UniqueConnection);
  connect(child, &QQuickItem::visibleChanged, this, &BoxLayoutItem::invalidate,
          Qt::UniqueConnection);
  if (auto* box = qobject_cast<BoxLayoutItem*>(child)) {
    connect(box, &BoxLayoutItem::constraints_changed, this, &BoxLayoutItem::invalidate,
            Qt::UniqueConnection);
  }
  if (auto* cell = qobject_cast<BoxCell*>(qmlAttachedPropertiesObject<BoxCell>(child, false))) {
    connect(cell, &BoxCell::changed, this, &BoxLayoutItem::invalidate, Qt::UniqueConnection);
  }
}

// Measures at once but leaves moving the children to the polish pass, so parents see current
// constraints without waiting for a frame.
void BoxLayoutItem::invalidate() {
  // While QML builds the box, children arrive one by one; componentComplete measures them once.
  if (!isComponentComplete()) return;
  QList<QQuickItem*> items = cells();
  std::vector<Constraint> widths;
  std::vector<Constraint> heights;
  for (QQuickItem* item : items) {
    widths.push_back(cell_constraint(item, Qt::Horizontal));
    heights.push_back(cell_constraint(item, Qt::Vertical));
  }
  auto spacing = static_cast<float>(spacing_);
  auto across_x = static_cast<float>(padding_left() + padding_right());
  auto across_y = static_cast<float>(padding_top() + padding_bottom());
  layout::Alignment alignment = solver_alignment(alignment_);
  // Paddings count on both axes, but cells add up only along the direction. With 12 on each side,
  // cells preferring 3 and 40 give a row 43 + 24 = 67 plus spacing, and a column 40 + 24 = 64.
  Constraint horizontal = direction_ == Qt::Horizontal
                              ? layout::combine_along(widths, across_x, spacing, alignment)
                              : layout::combine_across(widths, across_x);
  Constraint vertical = direction_ == Qt::Vertical
                            ? layout::combine_along(heights, across_y, spacing, alignment)
                            : layout::combine_across(heights, across_y);
  // Signalling only on a real change stops the cascade: a parent box listens to
  // constraints_changed and would otherwise measure again for nothing. The members are stored
  // first because handlers run synchronously and may read the getters.
  if (horizontal != horizontal_ || vertical != vertical_) {
    horizontal_ = horizontal;
    vertical_ = vertical;
    setImplicitSize(horizontal_.preferred, vertical_.preferred);
    emit constraints_changed();
  }
  // Needed even when the reported constraints are unchanged: two children that swap preferred
  // widths of 10 and 20 keep the sum but have to move.
  polish();
}

void BoxLayoutItem::componentComplete() {
  // The base call comes first because it makes isComponentComplete true; before that, invalidate
  // returns without measuring.
  QQuickItem::componentComplete();
  // Attached constraints exist only once the children's properties are set.
  for (QQuickItem* child : childItems())
    watch(child);
  invalidate();
}

void BoxLayoutItem::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemChildAddedChange) {
    watch(data.item);
    invalidate();
  } else if (change == ItemChildRemovedChange) {
    // A removed child may live on under another parent, so its connections are cut before the
    // remaining cells are measured.
    disconnect(data.item, nullptr, this, nullptr);
    if (auto* cell =
            qobject_cast<BoxCell*>(qmlAttachedPropertiesObject<BoxCell>(data.item, false))) {
      disconnect(cell, nullptr, this, nullptr);
    }
    invalidate();
  }
}

void BoxLayoutItem::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  QQuickItem::geometryChange(new_geometry, old_geometry);
  // The reported constraints do not depend on the box's own size, so a resize needs only a new
  // placement. A mere move needs nothing, as child positions are relative to the box.
  if (new_geometry.size() != old_geometry.size()) polish();
}

// Along the direction the cells share the space and are solved together; across it each is solved
// alone. Resizing a child can change its implicit size, which comes back through invalidate and
// asks for another pass.
void BoxLayoutItem::updatePolish() {
  QList<QQuickItem*> items = cells();
  bool row = direction_ == Qt::Horizontal;
  std::vector<Constraint> along;
  for (QQuickItem* item : items)
    along.push_back(cell_constraint(item, direction_));
  layout::Box box{
      .size = static_cast<float>(row ? width() : height()),
      .padding_start = static_cast<float>(row ? padding_left() : padding_top()),
      .padding_end = static_cast<float>(row ? padding_right() : padding_bottom()),
      .spacing = static_cast<float>(spacing_),
      .alignment = solver_alignment(alignment_),
  };
  std::vector<layout::Slot> placed = layout::solve(along, box);

  Qt::Orientation across_axis = row ? Qt::Vertical : Qt::Horizontal;
  auto across_size = static_cast<float>(row ? height() : width());
  auto across_start = static_cast<float>(row ? padding_top() : padding_left());
  auto across_end = static_cast<float>(row ? padding_bottom() : padding_right());
  for (qsizetype i = 0; i < items.size(); ++i) {
    // In a column 278 wide with 12 on both sides, an unbounded cell gets x 12 and width 254; one
    // with a maximum of 100 gets x 12 and width 100.
    layout::Slot across = layout::solve_across(cell_constraint(items[i], across_axis), across_size,
                                               across_start, across_end);
    // The solver returns slots in cell order, so index i pairs a slot with its item as long as
    // both come from the same list.
    const layout::Slot& slot = placed[static_cast<std::size_t>(i)];
    if (row) {
      items[i]->setPosition({slot.position, across.position});
      items[i]->setSize({slot.size, across.size});
    } else {
      items[i]->setPosition({across.position, slot.position});
      items[i]->setSize({across.size, slot.size});
    }
  }
}

BoxFlow::BoxFlow(QQuickItem* parent) : QQuickItem(parent) {}

BoxFlow::~BoxFlow() {
  for (QQuickItem* child : childItems())
    disconnect(child, nullptr, this, nullptr);
}

void BoxFlow::set_spacing(qreal value) {
  if (spacing_ == value) return;
  spacing_ = value;
  Q_EMIT layout_changed();
  relayout();
}

void BoxFlow::set_line_spacing(qreal value) {
  if (line_spacing_ == value) return;
  line_spacing_ = value;
  Q_EMIT layout_changed();
  relayout();
}

// relayout and updatePolish pair items with placements by index, so both have to use this same
// filter and order.
QList<QQuickItem*> BoxFlow::pieces() const {
  QList<QQuickItem*> items;
  for (QQuickItem* child : childItems()) {
    if (!child->isVisible() || child->inherits("QQuickRepeater")) continue;
    items.push_back(child);
  }
  return items;
}

// Listens to implicit sizes and visibility, not to the actual size, so the setSize calls in
// updatePolish do not themselves trigger a new flow. BoxCell values play no part here.
void BoxFlow::watch(QQuickItem* child) {
  connect(child, &QQuickItem::implicitWidthChanged, this, &BoxFlow::relayout, Qt::UniqueConnection);
  connect(child, &QQuickItem::implicitHeightChanged, this, &BoxFlow::relayout,
          Qt::UniqueConnection);
  connect(child, &QQuickItem::visibleChanged, this, &BoxFlow::relayout, Qt::UniqueConnection);
}

// The flow is solved at once, so that the implicit height a parent binds to is current as soon as
// a width or a child changes; the children are moved in the polish pass.
void BoxFlow::relayout() {
  if (!isComponentComplete()) return;
  std::vector<layout::FlowPiece> sizes;
  for (QQuickItem* item : pieces()) {
    sizes.push_back(
        {static_cast<float>(item->implicitWidth()), static_cast<float>(item->implicitHeight())});
  }
  // At width 278 with spacing 12, pieces 150 and 120 wide would need 282, so the second starts a
  // new line. If both are 16 high and line_spacing is 2, the flow's height is 34.
  layout::Flow flow =
      layout::solve_flow(sizes, static_cast<float>(width()), static_cast<float>(spacing_),
                         static_cast<float>(line_spacing_));
  // Compared before flow_ is replaced. Pieces that shift while height, minimum width and line
  // count stay the same raise no signal, but the polish below still moves them.
  const bool changed =
      flow.height != flow_.height || flow.min_width != flow_.min_width || flow.lines != flow_.lines;
  flow_ = std::move(flow);
  setImplicitHeight(flow_.height);
  if (changed) Q_EMIT flow_changed();
  polish();
}

void BoxFlow::componentComplete() {
  QQuickItem::componentComplete();
  for (QQuickItem* child : childItems())
    watch(child);
  relayout();
}

void BoxFlow::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemChildAddedChange) {
    watch(data.item);
    relayout();
  } else if (change == ItemChildRemovedChange) {
    disconnect(data.item, nullptr, this, nullptr);
    relayout();
  }
}

void BoxFlow::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  QQuickItem::geometryChange(new_geometry, old_geometry);
  // Height is a result of the flow, not an input. Ignoring height changes keeps setImplicitHeight,
  // which can resize the item, from starting another round.
  if (new_geometry.width() != old_geometry.width()) relayout();
}

void BoxFlow::updatePolish() {
  QList<QQuickItem*> items = pieces();
  // The stored placements may belong to a different set of visible children, so a differing count
  // solves the flow again before anything is moved. The loop checks both lengths, so neither list
  // is read past its end.
  if (static_cast<std::size_t>(items.size()) != flow_.pieces.size()) {
    relayout();
    items = pieces();
  }
  for (qsizetype i = 0; i < items.size() && i < qsizetype(flow_.pieces.size()); ++i) {
    const layout::FlowPlacement& at = flow_.pieces[static_cast<std::size_t>(i)];
    items[i]->setPosition({at.x, at.y});
    items[i]->setSize({items[i]->implicitWidth(), items[i]->implicitHeight()});
  }
}

}  // namespace pane_ui
