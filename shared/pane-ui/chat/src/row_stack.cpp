#include "pane_ui/row_stack.hpp"

#include <algorithm>

namespace pane_ui {

RowStack::RowStack(QQuickItem* parent) : QQuickItem(parent) {
  // An explicit height: the implicit one (the rows' sum) then leaves the item's size alone.
  setHeight(0);
}

void RowStack::note(QQuickItem* row) {
  if (!all_changed_) changed_.push_back(row);
  polish();
}

void RowStack::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemChildAddedChange) {
    QQuickItem* row = value.item;
    connect(row, &QQuickItem::heightChanged, this, [this, row] { note(row); });
    note(row);
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    // Where it stood is gone with it: every row is placed again.
    all_changed_ = true;
    changed_.clear();
    polish();
  }
  QQuickItem::itemChange(change, value);
}

// The rows stand in their stacking order, which the repeater keeps in the model's order (a row
// made in the middle is stacked into its place before the polish). The rows before the first
// that came or changed stand where they stood, so the walk starts there; those rows are found
// from the end, where a chat's rows come and grow. Then a pointer and a height each, cheap next
// to what a frame costs even for thousands of rows.
void RowStack::updatePolish() {
  const QList<QQuickItem*> rows = childItems();
  qsizetype start = 0;
  if (!all_changed_) {
    start = rows.size();
    for (QQuickItem* row : changed_) {
      for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (rows[i] == row) {
          start = std::min(start, i);
          break;
        }
      }
    }
  }
  changed_.clear();
  all_changed_ = false;
  qreal top = start > 0 ? rows[start - 1]->y() + rows[start - 1]->height() : 0;
  placing_ = true;
  for (qsizetype i = start; i < rows.size(); ++i) {
    QQuickItem* row = rows[i];
    if (row->y() != top) row->setY(top);
    top += row->height();
  }
  setImplicitHeight(top);
  Q_EMIT placed();
  placing_ = false;
}

}  // namespace pane_ui
