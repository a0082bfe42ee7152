// The repaint probe. The software scene graph paints each frame only where nodes changed: a
// changed node's bounds, the bounds it had before, a removed node's bounds, and wherever those
// overlap a blended node. Before it paints, it hands every blended node the union of the dirty
// regions under it; the topmost node therefore gets the union of all of them, which is exactly
// the area the frame paints. The probe is that topmost node: a render node over the whole
// window that paints nothing and records the region it is handed. Outside that region no pixel
// of the target can change, so the window compares only those rows with the previous frame
// instead of the whole image.
#include "repaint_probe.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRenderNode>

#include <limits>

namespace pane_ui::detail {
namespace {

class RepaintProbeNode final : public QSGRenderNode {
 public:
  explicit RepaintProbeNode(std::shared_ptr<RepaintRecord> record) : record_(std::move(record)) {}

  void render(const RenderState* state) override {
    record_->seen = true;
    if (state != nullptr && state->clipRegion() != nullptr) record_->region += *state->clipRegion();
  }
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds_; }
  void set_bounds(const QRectF& bounds) { bounds_ = bounds; }

 private:
  std::shared_ptr<RepaintRecord> record_;
  QRectF bounds_;
};

class RepaintProbeItem final : public QQuickItem {
 public:
  RepaintProbeItem(QQuickItem* parent, std::shared_ptr<RepaintRecord> record)
      : QQuickItem(parent), record_(std::move(record)) {
    setFlag(ItemHasContents, true);
    setZ(std::numeric_limits<float>::max());
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
  }

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override {
    QQuickItem::geometryChange(now, before);
    update();
  }
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    auto* node = static_cast<RepaintProbeNode*>(old);
    if (node == nullptr) node = new RepaintProbeNode(record_);
    const QRectF bounds(0, 0, width(), height());
    if (node->rect() != bounds) {
      node->set_bounds(bounds);
      node->markDirty(QSGNode::DirtyMaterial);
    }
    return node;
  }

 private:
  std::shared_ptr<RepaintRecord> record_;
};

void follow_content_size(QQuickItem* probe, QQuickItem* content) {
  probe->setSize(content->size());
  QObject::connect(content, &QQuickItem::widthChanged, probe,
                   [probe, content] { probe->setWidth(content->width()); });
  QObject::connect(content, &QQuickItem::heightChanged, probe,
                   [probe, content] { probe->setHeight(content->height()); });
}

}  // namespace

std::shared_ptr<RepaintRecord> add_repaint_probe(QQuickWindow& window) {
  auto record = std::make_shared<RepaintRecord>();
  QQuickItem* content = window.contentItem();
  auto* probe = new RepaintProbeItem(content, record);
  follow_content_size(probe, content);
  return record;
}

}  // namespace pane_ui::detail
