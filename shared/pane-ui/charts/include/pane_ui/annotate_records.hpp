// Records of the annotate menu's lists as the toolbar window's markup reads them, one role per
// field: the series chips (`measure_choices`), the preview's hit zones (`preview_bars`), its
// coloured rectangles (`preview_rects`) and its labels (`preview_labels`). The choice rows and
// the rows of the annotations on the chart are the controls' `ToolbarMenuEntry` and
// `OnChartItem`.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace pane_ui {

// One series chip: the series' colour and name.
struct MeasureChoice {
  Q_GADGET
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(QString label MEMBER label)

 public:
  QColor color;
  QString label;
  friend bool operator==(const MeasureChoice&, const MeasureChoice&) = default;
};

// One hit zone of the preview: a category's band, `picked` at an end of the span.
struct PreviewBarData {
  Q_GADGET
  Q_PROPERTY(QString category MEMBER category)
  Q_PROPERTY(double x MEMBER x)
  Q_PROPERTY(double y MEMBER y)
  Q_PROPERTY(double width MEMBER width)
  Q_PROPERTY(double height MEMBER height)
  Q_PROPERTY(bool picked MEMBER picked)

 public:
  QString category;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool picked = false;
  friend bool operator==(const PreviewBarData&, const PreviewBarData&) = default;
};

// One bar of the preview, in its series' colour at its opacity.
struct PreviewRectData {
  Q_GADGET
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(double opacity MEMBER opacity)
  Q_PROPERTY(double x MEMBER x)
  Q_PROPERTY(double y MEMBER y)
  Q_PROPERTY(double width MEMBER width)
  Q_PROPERTY(double height MEMBER height)

 public:
  QColor color;
  double opacity = 1;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const PreviewRectData&, const PreviewRectData&) = default;
};

// One label of the preview, centred on (x, y); `boxed` draws it as a pill.
struct PreviewLabelData {
  Q_GADGET
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(double x MEMBER x)
  Q_PROPERTY(double y MEMBER y)
  Q_PROPERTY(bool boxed MEMBER boxed)

 public:
  QString text;
  double x = 0;
  double y = 0;
  bool boxed = false;
  friend bool operator==(const PreviewLabelData&, const PreviewLabelData&) = default;
};

}  // namespace pane_ui
