// The icon image provider.
#include "pane_ui/icons.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QSvgRenderer>

#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace pane_ui {

namespace {

// Drawings registered at run time, shared by all threads.
std::mutex registered_lock;
QHash<QString, QByteArray> registered;

struct CacheKey {
  QString id;
  int width;
  int height;
  bool operator<(const CacheKey& other) const {
    return std::tie(id, width, height) < std::tie(other.id, other.width, other.height);
  }
};
// Pictures drawn on this thread; the toolkit asks for images on the thread that shows them.
thread_local std::map<CacheKey, QImage> cache;
thread_local unsigned cache_generation = 0;
std::atomic<unsigned> generation{0};

QByteArray drawing(const QString& id) {
  {
    std::lock_guard lock(registered_lock);
    const auto found = registered.constFind(id);
    if (found != registered.constEnd()) return *found;
  }
  // Ids are names like "fluent/send": no way out of the icon folder.
  if (id.isEmpty() || id.contains(u"..") || id.startsWith(u'/')) return {};
  QFile file(QStringLiteral(":/corvella/icons/") + id + QStringLiteral(".svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// "name?tint=RRGGBB": the drawing's name and the colour it is drawn in; an id without a valid
// tint is the name alone, drawn in its own colours.
std::pair<QString, QColor> tinted_name(const QString& id) {
  const qsizetype query = id.indexOf(u'?');
  if (query < 0) return {id, QColor()};
  const QString tint = id.mid(query + 1);
  QColor colour;
  if (tint.startsWith(u"tint=") && tint.size() == 11)
    colour = QColor::fromString(QStringLiteral("#") + tint.mid(5));
  return {id.left(query), colour};
}

class IconProvider final : public QQuickImageProvider {
 public:
  IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    QImage image = icon_image(id, requested);
    if (size != nullptr) *size = image.size();
    return image;
  }
};

}  // namespace

void register_icon(const QString& id, const QByteArray& svg) {
  std::lock_guard lock(registered_lock);
  registered.insert(id, svg);
  ++generation;
}

QImage icon_image(const QString& id, QSize size) {
  if (cache_generation != generation.load()) {
    cache.clear();
    cache_generation = generation.load();
  }
  const bool sized = size.width() > 0 && size.height() > 0;
  if (sized) {
    const auto found = cache.find(CacheKey{id, size.width(), size.height()});
    if (found != cache.end()) return found->second;
  }
  const auto [name, tint] = tinted_name(id);
  const QByteArray svg = drawing(name);
  if (svg.isEmpty()) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  if (!sized) size = renderer.defaultSize();
  if (size.isEmpty()) return {};
  const CacheKey key{id, size.width(), size.height()};
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  if (tint.isValid()) {
    // The drawing is a mask: what it covers takes the colour, with the drawing's coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
  }
  painter.end();
  cache.emplace(key, image);
  return image;
}

namespace detail {
void add_icon_provider(QQmlEngine& engine) {
  engine.addImageProvider(QStringLiteral("icon"), new IconProvider());
}
}  // namespace detail

}  // namespace pane_ui
