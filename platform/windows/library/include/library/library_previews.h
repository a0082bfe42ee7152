// The stand-in catalogue's preview pictures: each look at each count drawn from SVG of our own
// (shapes only, no text, so a picture is the same on every machine), 480 x 216 pixels, and the
// per-window image provider ("image://library/<component>/<look>/<count>") that decodes each
// picture once and keeps it for the window's life.
//
//   auto previews = std::make_shared<PreviewCache>(standin_catalogue());
//   add_library_preview_provider(window.engine(), previews);
//   previews->image("1/0/4");  // kpis as tiles with four figures
#pragma once

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/standin_catalogue.h"

class QQmlEngine;

namespace corvella::windows {

inline constexpr int library_preview_width = 480;
inline constexpr int library_preview_height = 216;

// The SVG text of the look's picture with that many items (none: the look's own).
std::string standin_preview_svg(const StandinLook& look, std::optional<unsigned> count);

// One window's decoded previews. An id that names no look gives an empty image, kept too.
class PreviewCache {
 public:
  explicit PreviewCache(const std::vector<StandinComponent>& catalogue) : catalogue_(catalogue) {}
  QImage image(const QString& id);
  std::size_t decoded() const;

 private:
  const std::vector<StandinComponent>& catalogue_;
  mutable std::mutex lock_;
  std::map<QString, QImage> images_;
};

// Registers the "library" image provider on the window's engine (which owns it).
void add_library_preview_provider(QQmlEngine& engine, std::shared_ptr<PreviewCache> cache);

}  // namespace corvella::windows
