// An attached file's preview picture, drawn to cover its item.
#include "pane_ui/record_picture.hpp"

#include <QPainter>

#include <algorithm>

namespace pane_ui {

RecordPicture::RecordPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void RecordPicture::set_image(const QImage& image) {
  if (image == image_) return;
  image_ = image;
  update();
  Q_EMIT image_changed();
}

void RecordPicture::paint(QPainter* painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  // Cover: the picture's smaller side fills the item, centred; the rest is cut off.
  const double scale =
      std::max(width() / double(image_.width()), height() / double(image_.height()));
  const QSizeF drawn(image_.width() * scale, image_.height() * scale);
  const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                      drawn.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_);
}

}  // namespace pane_ui
