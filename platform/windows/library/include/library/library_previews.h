// The library window's preview pictures: the catalogue's built-in PNGs (480 x 216 pixels) served
// to the window's engine by a per-window image provider ("image://library/<component>/<look>/<size>",
// places in `agent::library_components()`), each decoded once and kept for the window's life.
//
//   auto previews = std::make_shared<PreviewCache>();
//   add_library_preview_provider(window.engine(), previews);
//   previews->image("6/0/2");  // kpis, its first look, at its third size
#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "agent/library/catalogue.h"
#include "library/library_panel.h"

class QQmlEngine;

namespace corvella::windows {

inline constexpr int library_preview_width = 480;
inline constexpr int library_preview_height = 216;

// The provider's id of a size of a look of a component.
std::string library_preview_id(std::size_t component, std::size_t look, std::size_t size);
// The id of the size that `agent::nearest_library_size` shows for the look at that count.
std::string library_preview_id(std::size_t component, std::size_t look,
                               std::optional<std::uint64_t> count);

// One window's decoded previews. An id that names no size, or a picture that does not decode,
// gives an empty image, kept too.
class PreviewCache {
 public:
  QImage image(const QString& id);
  std::size_t decoded() const { return images_.decoded(); }
  // The decoded pictures by their bytes, shared with the panel's answers.
  library_panel::PreviewImages& images() { return images_; }

 private:
  library_panel::PreviewImages images_;
};

// Registers the "library" image provider on the window's engine (which owns it).
void add_library_preview_provider(QQmlEngine& engine, std::shared_ptr<PreviewCache> cache);

}  // namespace corvella::windows
