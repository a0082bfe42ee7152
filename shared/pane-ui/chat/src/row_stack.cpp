#include "pane_ui/row_stack.hpp"

namespace pane_ui {

RowStack::RowStack(QQuickItem* parent) : QQuickItem(parent) {}

void RowStack::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemChildAddedChange) {
    connect(value.item, &QQuickItem::heightChanged, this, &QQuickItem::polish);
    polish();
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    polish();
  }
  QQuickItem::itemChange(change, value);
}

// A plain walk over the rows: a pointer and a height each, cheap next to what a frame costs
// even for thousands of rows. The rows stand in their stacking order, which the repeater keeps
// in the model's order.
void RowStack::updatePolish() {
  qreal top = 0;
  for (QQuickItem* row : childItems()) {
    if (row->y() != top) row->setY(top);
    top += row->height();
  }
  setImplicitHeight(top);
  Q_EMIT placed();
}

}  // namespace pane_ui
