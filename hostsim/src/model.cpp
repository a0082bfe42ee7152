// The document model's small operations: tags, lookups, theme colours.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "hostsim/model.h"

namespace hostsim {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::shared_ptr<Shape> find_in(const std::vector<std::shared_ptr<Shape>>& shapes,
                               const auto& matches) {
  for (const auto& shape : shapes) {
    if (matches(*shape)) return shape;
    if (auto inner = find_in(shape->group_items, matches)) return inner;
  }
  return nullptr;
}

}  // namespace

ChartBox NativeChart::plot_inside_in(float area_width, float area_height) const {
  if (plot_inside.width > 0) return plot_inside;
  if (plot_layout) {
    const ChartBox& f = *plot_layout;
    return {f.left * area_width, f.top * area_height, f.width * area_width, f.height * area_height};
  }
  constexpr float margin = 12;
  return {margin, margin, std::max(area_width - 2 * margin, 0.0F),
          std::max(area_height - 2 * margin, 0.0F)};
}

std::string Tags::get(std::string_view name) const {
  std::string key = upper(name);
  for (const auto& [k, v] : items) {
    if (k == key) return v;
  }
  return {};
}

void Tags::set(std::string_view name, std::string_view value) {
  std::string key = upper(name);
  for (auto& [k, v] : items) {
    if (k == key) {
      v = value;
      return;
    }
  }
  items.emplace_back(key, std::string(value));
}

bool Tags::remove(std::string_view name) {
  std::string key = upper(name);
  return std::erase_if(items, [&](const auto& item) { return item.first == key; }) > 0;
}

std::vector<std::pair<float, float>> placed_nodes(const Shape& shape) {
  if (!shape.nodes_frame) return shape.nodes;
  const auto [left, top, width, height] = *shape.nodes_frame;
  const float sx = width > 0 ? shape.width / width : 1;
  const float sy = height > 0 ? shape.height / height : 1;
  std::vector<std::pair<float, float>> out;
  out.reserve(shape.nodes.size());
  for (const auto& [x, y] : shape.nodes)
    out.emplace_back(shape.left + (x - left) * sx, shape.top + (y - top) * sy);
  return out;
}

std::shared_ptr<Shape> Shape::cell(std::int32_t row, std::int32_t column) const {
  if (!table || row < 1 || column < 1 || row > table->rows || column > table->columns) {
    return nullptr;
  }
  return table->cells[static_cast<std::size_t>((row - 1) * table->columns + (column - 1))];
}

std::shared_ptr<Shape> Slide::find(std::int32_t shape_id) const {
  return find_in(shapes, [&](const Shape& s) { return s.id == shape_id; });
}

std::shared_ptr<Shape> Slide::find(std::string_view name) const {
  return find_in(shapes, [&](const Shape& s) { return s.name == name; });
}

std::shared_ptr<Slide> Presentation::find_slide(std::int32_t slide_id) const {
  for (const auto& slide : slides) {
    if (slide->slide_id == slide_id) return slide;
  }
  return nullptr;
}

int Presentation::index_of(const Slide& slide) const {
  for (std::size_t i = 0; i < slides.size(); ++i) {
    if (slides[i].get() == &slide) return static_cast<int>(i + 1);
  }
  return 0;
}

std::optional<std::size_t> Presentation::section_at(std::size_t index) const {
  if (index > 0 && index <= slides.size()) return slides[index - 1]->section;
  for (const auto& slide : slides) {
    if (slide->section) return std::size_t{0};
  }
  return std::nullopt;
}

ThemeColors office_theme_colors() {
  return {rgb(0x00, 0x00, 0x00), rgb(0xFF, 0xFF, 0xFF), rgb(0x44, 0x54, 0x6A),
          rgb(0xE7, 0xE6, 0xE6), rgb(0x44, 0x72, 0xC4), rgb(0xED, 0x7D, 0x31),
          rgb(0xA5, 0xA5, 0xA5), rgb(0xFF, 0xC0, 0x00), rgb(0x5B, 0x9B, 0xD5),
          rgb(0x70, 0xAD, 0x47), rgb(0x05, 0x63, 0xC1), rgb(0x95, 0x4F, 0x72)};
}

std::int32_t resolve_theme_color(const ThemeColors& colors, std::int32_t slot, float brightness) {
  if (slot >= 13 && slot <= 16) slot -= 12;  // Text1, Background1, Text2, Background2
  if (slot < 1 || slot > 12) return 0;
  std::int32_t base = colors[static_cast<std::size_t>(slot - 1)];
  auto channel = [&](int shift) {
    double c = (base >> shift) & 0xFF;
    double b = std::clamp(static_cast<double>(brightness), -1.0, 1.0);
    double v = b >= 0 ? c + (255 - c) * b : c * (1 + b);
    return static_cast<std::int32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  return channel(0) | (channel(8) << 8) | (channel(16) << 16);
}

// An RGB colour (the object model's integer) with its HSL lightness l made l * mod + off and its
// saturation s made s * sat, as DrawingML's lumMod, lumOff and satMod do.
std::int32_t modulated_rgb(std::int32_t color, double mod, double off, double sat) {
  const double r = (color & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0,
               b = ((color >> 16) & 0xFF) / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  double hue = 0, saturation = 0;
  const double lightness = (high + low) / 2;
  if (high > low) {
    const double span = high - low;
    saturation = lightness <= 0.5 ? span / (high + low) : span / (2 - high - low);
    if (high == r) {
      hue = (g - b) / span;
    } else if (high == g) {
      hue = 2 + (b - r) / span;
    } else {
      hue = 4 + (r - g) / span;
    }
    hue /= 6;
  }
  saturation = std::clamp(saturation * sat, 0.0, 1.0);
  const double l = std::clamp(lightness * mod + off, 0.0, 1.0);
  const double upper = l <= 0.5 ? l * (1 + saturation) : l + saturation - l * saturation;
  const double lower = 2 * l - upper;
  auto channel = [&](double h) {
    h -= std::floor(h);
    double v = lower;
    if (h < 1.0 / 6) {
      v = lower + (upper - lower) * h * 6;
    } else if (h < 0.5) {
      v = upper;
    } else if (h < 2.0 / 3) {
      v = lower + (upper - lower) * (2.0 / 3 - h) * 6;
    }
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return rgb(channel(hue + 1.0 / 3), channel(hue), channel(hue - 1.0 / 3));
}

std::int32_t theme_color_shown(const ThemeColors& colors, const ColorFormat& color) {
  if (!color.modulated())
    return resolve_theme_color(colors, color.object_theme_color, color.brightness);
  return modulated_rgb(resolve_theme_color(colors, color.object_theme_color, 0), color.lum_mod,
                       color.lum_off, color.sat_mod);
}

}  // namespace hostsim
