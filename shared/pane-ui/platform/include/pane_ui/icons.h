// Icons by id: `image://icon/<id>` in markup draws the SVG drawing of that id at the size the
// image asks for (its sourceSize in physical pixels), cached per thread. Drawings come from the
// library's resources (`:/corvella/icons/<id>.svg`) or are registered at run time. An id ending in
// "?tint=RRGGBB" draws the drawing as a mask in that colour.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace pane_ui {

// Adds or replaces the drawing of `id` (and forgets its cached pictures).
void register_icon(const QString& id, const QByteArray& svg);
// The drawing of `id` at `size` (transparent where nothing is drawn); a null image when there is
// no such drawing or it cannot be read.
QImage icon_image(const QString& id, QSize size);

}  // namespace pane_ui
