#include "library/library_previews.h"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QStringList>

#include <fmt/format.h>

#include "agent/library/sizes.h"

namespace corvella::windows {
namespace {

class LibraryPreviewProvider final : public QQuickImageProvider {
 public:
  explicit LibraryPreviewProvider(std::shared_ptr<PreviewCache> cache)
      : QQuickImageProvider(QQuickImageProvider::Image), cache_(std::move(cache)) {}

  QImage requestImage(const QString& id, QSize* size, const QSize&) override {
    QImage image = cache_->image(id);
    if (size != nullptr) *size = image.size();
    return image;
  }

 private:
  std::shared_ptr<PreviewCache> cache_;
};

}  // namespace

std::string library_preview_id(std::size_t component, std::size_t look, std::size_t size) {
  return fmt::format("{}/{}/{}", component, look, size);
}

std::string library_preview_id(std::size_t component, std::size_t look,
                               std::optional<std::uint64_t> count) {
  const agent::LibraryLook& shown = agent::library_components().at(component).looks.at(look);
  const agent::LibrarySize& size = agent::nearest_library_size(shown, count);
  return library_preview_id(component, look, static_cast<std::size_t>(&size - shown.sizes.data()));
}

QImage PreviewCache::image(const QString& id) {
  const QStringList parts = id.split(u'/');
  if (parts.size() != 3) return {};
  bool ok[3] = {false, false, false};
  const std::size_t component = parts[0].toULongLong(&ok[0]);
  const std::size_t look = parts[1].toULongLong(&ok[1]);
  const std::size_t size = parts[2].toULongLong(&ok[2]);
  const auto& components = agent::library_components();
  if (!ok[0] || !ok[1] || !ok[2] || component >= components.size() ||
      look >= components[component].looks.size() ||
      size >= components[component].looks[look].sizes.size())
    return {};
  return images_.image(components[component].looks[look].sizes[size].preview);
}

void add_library_preview_provider(QQmlEngine& engine, std::shared_ptr<PreviewCache> cache) {
  engine.addImageProvider(QStringLiteral("library"), new LibraryPreviewProvider(std::move(cache)));
}

}  // namespace corvella::windows
