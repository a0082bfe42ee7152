// BoxRow and BoxColumn: Qt Quick items that place their children with the box-layout solver
// (box_layout.hpp), and BoxCell, the constraints a child states for itself.
//
//   BoxRow {
//     padding: 12; spacing: 8
//     Item { BoxCell.min_width: 3; BoxCell.max_width: 3; BoxCell.horizontal_stretch: 1 }
//     Text { text: "No selection"; elide: Text.ElideRight }
//   }
//
// A child's constraint is derived from what it is, then overridden field by field by its BoxCell:
// a nested box reports its combined constraint (capped: percentages at 100, stretch at 1); a text
// reports its one-line width rounded up as minimum and preferred, an eliding text
// min(one-line width, width of "…") as minimum, a wrapping one its widest word; any other item
// its implicit size as preferred, minimum 0 and no maximum. Hidden children and repeaters take no
// cell. The box's own implicit size is its preferred size.
#pragma once

#include <QtQml/qqml.h>
#include <QObject>
#include <QQuickItem>

#include <limits>

#include "pane_ui/box_layout.hpp"
#include "pane_ui/flow_layout.hpp"

namespace pane_ui {

// Register BoxRow, BoxColumn, BoxFlow and the BoxCell attached type in QML module `uri` (version 1.0).
void register_layout_types(const char* uri);

class BoxCell : public QObject {
  Q_OBJECT
  QML_ATTACHED(BoxCell)
  Q_PROPERTY(qreal min_width MEMBER min_width NOTIFY changed)
  Q_PROPERTY(qreal preferred_width MEMBER preferred_width NOTIFY changed)
  Q_PROPERTY(qreal max_width MEMBER max_width NOTIFY changed)
  Q_PROPERTY(qreal min_height MEMBER min_height NOTIFY changed)
  Q_PROPERTY(qreal preferred_height MEMBER preferred_height NOTIFY changed)
  Q_PROPERTY(qreal max_height MEMBER max_height NOTIFY changed)
  Q_PROPERTY(qreal horizontal_stretch MEMBER horizontal_stretch NOTIFY changed)
  Q_PROPERTY(qreal vertical_stretch MEMBER vertical_stretch NOTIFY changed)

 public:
  using QObject::QObject;
  static BoxCell* qmlAttachedProperties(QObject* object) { return new BoxCell(object); }

  // Unset fields (NaN) keep the derived value.
  static constexpr qreal unset = std::numeric_limits<qreal>::quiet_NaN();
  qreal min_width = unset;
  qreal preferred_width = unset;
  qreal max_width = unset;
  qreal min_height = unset;
  qreal preferred_height = unset;
  qreal max_height = unset;
  qreal horizontal_stretch = unset;
  qreal vertical_stretch = unset;

 signals:
  void changed();
};

class BoxLayoutItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(qreal spacing READ spacing WRITE set_spacing NOTIFY layout_changed)
  Q_PROPERTY(qreal padding READ padding WRITE set_padding NOTIFY layout_changed)
  Q_PROPERTY(qreal padding_left READ padding_left WRITE set_padding_left NOTIFY layout_changed)
  Q_PROPERTY(qreal padding_right READ padding_right WRITE set_padding_right NOTIFY layout_changed)
  Q_PROPERTY(qreal padding_top READ padding_top WRITE set_padding_top NOTIFY layout_changed)
  Q_PROPERTY(
      qreal padding_bottom READ padding_bottom WRITE set_padding_bottom NOTIFY layout_changed)
  Q_PROPERTY(Alignment alignment READ alignment WRITE set_alignment NOTIFY layout_changed)
  Q_PROPERTY(qreal min_width READ min_width NOTIFY constraints_changed)
  Q_PROPERTY(qreal preferred_width READ preferred_width NOTIFY constraints_changed)
  Q_PROPERTY(qreal max_width READ max_width NOTIFY constraints_changed)
  Q_PROPERTY(qreal min_height READ min_height NOTIFY constraints_changed)
  Q_PROPERTY(qreal preferred_height READ preferred_height NOTIFY constraints_changed)
  Q_PROPERTY(qreal max_height READ max_height NOTIFY constraints_changed)
  Q_PROPERTY(qreal horizontal_stretch READ horizontal_stretch NOTIFY constraints_changed)
  Q_PROPERTY(qreal vertical_stretch READ vertical_stretch NOTIFY constraints_changed)

 public:
  enum Alignment { Stretch, Start, Center, End };
  Q_ENUM(Alignment)

  qreal spacing() const { return spacing_; }
  void set_spacing(qreal value);
  qreal padding() const { return padding_; }
  void set_padding(qreal value);
  qreal padding_left() const;
  void set_padding_left(qreal value);
  qreal padding_right() const;
  void set_padding_right(qreal value);
  qreal padding_top() const;
  void set_padding_top(qreal value);
  qreal padding_bottom() const;
  void set_padding_bottom(qreal value);
  Alignment alignment() const { return alignment_; }
  void set_alignment(Alignment value);

  // What the box reports to its parent, per axis.
  const layout::Constraint& horizontal() const { return horizontal_; }
  const layout::Constraint& vertical() const { return vertical_; }
  qreal min_width() const { return horizontal_.min; }
  qreal preferred_width() const { return horizontal_.preferred; }
  qreal max_width() const { return horizontal_.max; }
  qreal min_height() const { return vertical_.min; }
  qreal preferred_height() const { return vertical_.preferred; }
  qreal max_height() const { return vertical_.max; }
  qreal horizontal_stretch() const { return horizontal_.stretch; }
  qreal vertical_stretch() const { return vertical_.stretch; }

  // The constraints a child brings into a box, per axis.
  static layout::Constraint cell_constraint(QQuickItem* child, Qt::Orientation axis);

 signals:
  void layout_changed();
  void constraints_changed();

 protected:
  BoxLayoutItem(Qt::Orientation direction, QQuickItem* parent);
  // Children outlive the box's own part while the toolkit tears the item down: they are cut
  // loose first, so that their last changes never reach a half-destroyed box.
  ~BoxLayoutItem() override;
  void componentComplete() override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
  void updatePolish() override;

 private:
  void watch(QQuickItem* child);
  void invalidate();
  QList<QQuickItem*> cells() const;

  Qt::Orientation direction_;
  qreal spacing_ = 0;
  qreal padding_ = 0;
  qreal padding_left_ = BoxCell::unset;
  qreal padding_right_ = BoxCell::unset;
  qreal padding_top_ = BoxCell::unset;
  qreal padding_bottom_ = BoxCell::unset;
  Alignment alignment_ = Stretch;
  layout::Constraint horizontal_;
  layout::Constraint vertical_;
};

class BoxRow : public BoxLayoutItem {
  Q_OBJECT

 public:
  explicit BoxRow(QQuickItem* parent = nullptr) : BoxLayoutItem(Qt::Horizontal, parent) {}
};

class BoxColumn : public BoxLayoutItem {
  Q_OBJECT

 public:
  explicit BoxColumn(QQuickItem* parent = nullptr) : BoxLayoutItem(Qt::Vertical, parent) {}
};

// BoxFlow: its visible children, each at its implicit size, flowed left to right `spacing` apart
// and wrapped onto lines `line_spacing` apart (flow_layout.hpp). Its implicit height is what the
// flow needs at its current width; `min_width` is its widest child.
//
//   BoxFlow { width: 278; spacing: 12; line_spacing: 2; Row { ... } Row { ... } }
class BoxFlow : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(qreal spacing READ spacing WRITE set_spacing NOTIFY layout_changed)
  Q_PROPERTY(qreal line_spacing READ line_spacing WRITE set_line_spacing NOTIFY layout_changed)
  Q_PROPERTY(qreal min_width READ min_width NOTIFY flow_changed)
  Q_PROPERTY(int lines READ lines NOTIFY flow_changed)

 public:
  explicit BoxFlow(QQuickItem* parent = nullptr);
  ~BoxFlow() override;

  qreal spacing() const { return spacing_; }
  void set_spacing(qreal value);
  qreal line_spacing() const { return line_spacing_; }
  void set_line_spacing(qreal value);
  qreal min_width() const { return flow_.min_width; }
  int lines() const { return flow_.lines; }

  Q_SIGNAL void layout_changed();
  Q_SIGNAL void flow_changed();

 protected:
  void componentComplete() override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
  void updatePolish() override;

 private:
  void watch(QQuickItem* child);
  void relayout();
  QList<QQuickItem*> pieces() const;

  qreal spacing_ = 0;
  qreal line_spacing_ = 0;
  layout::Flow flow_;
};

}  // namespace pane_ui
