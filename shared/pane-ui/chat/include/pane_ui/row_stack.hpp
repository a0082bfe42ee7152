// `RowStack`: the transcript's rows top to bottom, each as tall as it is, with no gap, hidden
// rows included. A row that is not drawn is hidden, so it leaves the scene graph and the
// software renderer no longer walks it on every frame the transcript moves; yet it keeps its
// place and its height in the stack, which a `Column` (it closes up over hidden children) would
// not. Its implicit height is the rows' sum; its own height stays 0 (it draws and clips
// nothing): when an item's size changes the toolkit tells each of its children of the new
// transform, and a stack that has taken a row since the last such walk walks all its rows, so a
// height that grew with every message visited all of a long chat's rows on every send. The
// rows are placed again at the next polish after a row came, went or changed its height, then
// `placed` is told; only the rows from the first that came or changed are placed again (a row
// that went places them all), so a row added at the end of a long transcript costs what it
// does in a short one.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

#include <vector>

namespace pane_ui {

class RowStack : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // True while the stack places its rows, up to the end of `placed`'s handlers: what the new
  // places set off before then (a following view keeping to its new end) can wait for `placed`.
  Q_PROPERTY(bool placing READ placing)

 public:
  explicit RowStack(QQuickItem* parent = nullptr);

  bool placing() const { return placing_; }

 Q_SIGNALS:
  // Every row stands at its place and the stack's implicit height is their sum.
  void placed();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void updatePolish() override;

 private:
  void note(QQuickItem* row);

  // The rows that came or changed their heights since the last placing, and whether every row
  // is to be placed again (one went, or none is placed yet).
  std::vector<QQuickItem*> changed_;
  bool all_changed_ = true;
  bool placing_ = false;
};

}  // namespace pane_ui
