// The row records of the chart overlay window's lists (`ChartOverlayWindow.qml`): plain values
// with ==, one role per field in a `RecordListModel`, fields in alphabetical order.
//
//   pane_ui::RecordListModel<pane_ui::HandleRow> handles;
//   handles.assign({{.active = true, .kind = 0, .x = 40, .y = 60}});
//   root->setProperty("handle_rows", QVariant::fromValue(&handles));
//
// The window's single boxes (`selection_box`, `feedback_box`, ...) are the toolkit's `rect`
// (QRectF) with the same four fields as `OverlayRect`.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QString>

namespace pane_ui {

// A box in window pixels: a row of `guide_rows`, `highlight_rows`, `slot_rows` and
// `warning_rows` (the badges are centred on `x`, `y`).
struct OverlayRect {
  Q_GADGET
  Q_PROPERTY(double height MEMBER height)
  Q_PROPERTY(double width MEMBER width)
  Q_PROPERTY(double x MEMBER x)
  Q_PROPERTY(double y MEMBER y)

 public:
  double height = 0;
  double width = 0;
  double x = 0;
  double y = 0;

  QRectF rect() const { return {x, y, width, height}; }
  static OverlayRect of(const QRectF& box) {
    return {.height = box.height(), .width = box.width(), .x = box.x(), .y = box.y()};
  }
  friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

// One drag handle of the selected element: `kind` 0..5 is its size and shape, `flip` turns the
// bar-shaped kinds a quarter turn, `active` is the handle under the pointer or being dragged.
struct HandleRow {
  Q_GADGET
  Q_PROPERTY(bool active MEMBER active)
  Q_PROPERTY(bool flip MEMBER flip)
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(double x MEMBER x)
  Q_PROPERTY(double y MEMBER y)

 public:
  bool active = false;
  bool flip = false;
  int kind = 0;
  double x = 0;
  double y = 0;

  friend bool operator==(const HandleRow&, const HandleRow&) = default;
};

// One outline of a part of the selected element: a box, or a path (`draws_path`, SVG path data
// in window pixels in `commands`).
struct OutlineRow {
  Q_GADGET
  Q_PROPERTY(QString commands MEMBER commands)
  Q_PROPERTY(bool draws_path MEMBER draws_path)
  Q_PROPERTY(bool emphasized MEMBER emphasized)
  Q_PROPERTY(double height MEMBER height)
  Q_PROPERTY(bool unfilled MEMBER unfilled)
  Q_PROPERTY(double width MEMBER width)
  Q_PROPERTY(double x MEMBER x)
  Q_PROPERTY(double y MEMBER y)

 public:
  QString commands;
  bool draws_path = false;
  bool emphasized = false;
  double height = 0;
  bool unfilled = false;
  double width = 0;
  double x = 0;
  double y = 0;

  friend bool operator==(const OutlineRow&, const OutlineRow&) = default;
};

}  // namespace pane_ui

Q_DECLARE_METATYPE(pane_ui::OverlayRect)
Q_DECLARE_METATYPE(pane_ui::HandleRow)
Q_DECLARE_METATYPE(pane_ui::OutlineRow)
