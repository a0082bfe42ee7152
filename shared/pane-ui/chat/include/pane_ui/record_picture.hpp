// `RecordPicture`: an attached file's preview picture, drawn to cover its item.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>

class QPainter;

namespace pane_ui {

// A picture scaled to cover the item (keeping its aspect ratio, centred, the rest cut off).
class RecordPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)

 public:
  explicit RecordPicture(QQuickItem* parent = nullptr);
  const QImage& image() const { return image_; }
  void set_image(const QImage& image);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void image_changed();

 private:
  QImage image_;
};

}  // namespace pane_ui
