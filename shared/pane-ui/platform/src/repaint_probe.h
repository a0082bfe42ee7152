// What the software renderer repainted in a frame, learnt from the renderer itself (see
// repaint_probe.cpp).
#pragma once

#include <QRect>
#include <QRegion>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace pane_ui::detail {

// The region one frame painted, in logical pixels of the scene.
struct RepaintRecord {
  QRegion region;
  // Whether the probe has taken part in any frame: until it has, no frame can be trusted to it.
  bool seen = false;
};

// An item that draws nothing, above everything else in `window`. The renderer hands the top
// node of the scene the union of everything it repaints (each blended node gets the dirty
// region of the nodes under it), so the probe's node records the frame's repainted region.
// Answers the record the frames write (read it after a frame has finished).
std::shared_ptr<RepaintRecord> add_repaint_probe(QQuickWindow& window);

}  // namespace pane_ui::detail
