#include "library/library_previews.h"

#include <QByteArray>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QStringList>
#include <QSvgRenderer>

#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace corvella::windows {
namespace {

// The pictures' colours: the accent, a lighter accent, the neutral fills and the text bars.
constexpr const char* accent = "#0F6B66";
constexpr const char* accent_light = "#7FB5B2";
constexpr const char* panel = "#E6EFEE";
constexpr const char* text_bar = "#A8AEB3";

struct Svg {
  std::string body;

  void rect(double x, double y, double w, double h, const char* fill, double radius = 4) {
    body += fmt::format(
        R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" rx="{}" fill="{}"/>)", x, y,
        w, h, radius, fill);
  }
  void circle(double cx, double cy, double r, const char* fill) {
    body +=
        fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="{}"/>)", cx, cy, r, fill);
  }
  void ring(double cx, double cy, double r, const char* stroke, double width) {
    body += fmt::format(
        R"(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="none" stroke="{}" stroke-width="{}"/>)",
        cx, cy, r, stroke, width);
  }
  void path(const std::string& d, const char* fill) {
    body += fmt::format(R"(<path d="{}" fill="{}"/>)", d, fill);
  }
  void line(double x1, double y1, double x2, double y2, const char* stroke, double width) {
    body += fmt::format(
        R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="{}" stroke-width="{}"/>)",
        x1, y1, x2, y2, stroke, width);
  }
  // A text stand-in: a bar the height of a line.
  void text(double x, double y, double w, double h = 8) { rect(x, y, w, h, text_bar, h / 2); }

  std::string finish() const {
    return fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}">)"
        R"(<rect width="{0}" height="{1}" fill="#FFFFFF"/>{2}</svg>)",
        library_preview_width, library_preview_height, body);
  }
};

constexpr double margin = 24;
constexpr double inner_width = library_preview_width - 2 * margin;

// n cells side by side across the picture, `gap` apart: the left edge and width of cell i.
std::pair<double, double> cell(unsigned n, unsigned i, double gap) {
  const double width = (inner_width - gap * (n - 1)) / n;
  return {margin + i * (width + gap), width};
}

void draw_list(Svg& svg, unsigned n, bool stressed) {
  const double row = (library_preview_height - 2 * margin) / n;
  for (unsigned i = 0; i < n; ++i) {
    const double y = margin + i * row;
    const bool lit = stressed && i == 1;
    if (lit) svg.rect(margin - 8, y, inner_width + 16, row - 4, panel);
    svg.circle(margin + 12, y + row / 2 - 2, std::min(12.0, row / 2 - 4),
               lit ? accent : accent_light);
    svg.text(margin + 36, y + row / 2 - 6, 160 + 30 * (i % 3));
  }
}

void draw_tiles(Svg& svg, unsigned n, bool cards) {
  const unsigned columns = n <= 4 ? n : (n + 1) / 2;
  const unsigned rows = n <= 4 ? 1 : 2;
  const double height = (library_preview_height - 2 * margin - 12 * (rows - 1)) / rows;
  for (unsigned i = 0; i < n; ++i) {
    const auto [x, w] = cell(columns, i % columns, 12);
    const double y = margin + (i / columns) * (height + 12);
    svg.rect(x, y, w, height, panel);
    if (cards) svg.circle(x + w / 2, y + height * 0.3, std::min(w, height) * 0.14, accent);
    svg.rect(x + 10, y + height * (cards ? 0.5 : 0.25), w * 0.55, height * 0.18, accent, 3);
    svg.text(x + 10, y + height * 0.75, w * 0.7, 7);
  }
}

void draw_ledger(Svg& svg, unsigned n) {
  const double row = (library_preview_height - 2 * margin) / n;
  for (unsigned i = 0; i < n; ++i) {
    const double y = margin + i * row;
    svg.text(margin, y + row / 2 - 4, 150);
    svg.rect(margin + inner_width - 120, y + row / 2 - 9, 120, 18, accent, 3);
    if (i + 1 < n) svg.line(margin, y + row - 1, margin + inner_width, y + row - 1, panel, 2);
  }
}

void draw_hero(Svg& svg, unsigned n) {
  const double height = library_preview_height - 2 * margin;
  svg.rect(margin, margin, 170, height, accent);
  svg.rect(margin + 16, margin + 24, 100, 30, "#FFFFFF", 3);
  const unsigned rest = n - 1;
  const unsigned columns = rest <= 3 ? rest : (rest + 1) / 2;
  const unsigned rows = rest <= 3 ? 1 : 2;
  const double left = margin + 182;
  const double width = (margin + inner_width - left - 10 * (columns - 1)) / columns;
  const double cell_height = (height - 10 * (rows - 1)) / rows;
  for (unsigned i = 0; i < rest; ++i) {
    const double x = left + (i % columns) * (width + 10);
    const double y = margin + (i / columns) * (cell_height + 10);
    svg.rect(x, y, width, cell_height, panel);
    svg.rect(x + 8, y + 10, width * 0.5, 14, accent, 3);
  }
}

void draw_chevrons(Svg& svg, unsigned n) {
  const double top = 60;
  const double height = 56;
  for (unsigned i = 0; i < n; ++i) {
    const auto [x, w] = cell(n, i, 4);
    const double tip = std::min(18.0, w / 3);
    svg.path(fmt::format("M{:.1f} {:.1f} H{:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} H{:.1f} L{:.1f} "
                         "{:.1f} Z",
                         x, top, x + w - tip, x + w, top + height / 2, x + w - tip, top + height, x,
                         i == 0 ? x : x + tip, top + height / 2),
             i % 2 == 0 ? accent : accent_light);
    svg.text(x + 4, top + height + 20, w * 0.7);
  }
}

void draw_circles(Svg& svg, unsigned n) {
  const double r = std::min(34.0, inner_width / n / 2);
  for (unsigned i = 0; i < n; ++i) {
    const auto [x, w] = cell(n, i, 0);
    svg.ring(x + w / 2, 88, r - 3, i % 2 == 0 ? accent : accent_light, 6);
    svg.circle(x + w / 2, 88, r * 0.35, accent);
    svg.text(x + w / 2 - r, 150, 2 * r);
  }
}

void draw_ring(Svg& svg, unsigned n) {
  const double cx = 150;
  const double cy = library_preview_height / 2.0;
  svg.ring(cx, cy, 70, panel, 14);
  for (unsigned i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n - std::numbers::pi / 2;
    svg.circle(cx + 70 * std::cos(angle), cy + 70 * std::sin(angle), 16,
               i % 2 == 0 ? accent : accent_light);
    svg.text(270, margin + 8 + i * (library_preview_height - 2 * margin) / n, 150);
  }
}

void draw_shutter(Svg& svg, unsigned n) {
  const double cx = 150;
  const double cy = library_preview_height / 2.0;
  const double r = 84;
  for (unsigned i = 0; i < n; ++i) {
    const double from = 2 * std::numbers::pi * i / n;
    const double to = 2 * std::numbers::pi * (i + 1) / n - 0.06;
    svg.path(fmt::format("M{:.1f} {:.1f} L{:.1f} {:.1f} A{} {} 0 0 1 {:.1f} {:.1f} Z", cx, cy,
                         cx + r * std::cos(from), cy + r * std::sin(from), r, r,
                         cx + r * std::cos(to), cy + r * std::sin(to)),
             i % 2 == 0 ? accent : accent_light);
    svg.text(270, margin + 8 + i * (library_preview_height - 2 * margin) / n, 150);
  }
  svg.circle(cx, cy, 30, "#FFFFFF");
}

void draw_timeline(Svg& svg, unsigned n, bool alternating) {
  const double y = alternating ? library_preview_height / 2.0 : 70;
  svg.line(margin, y, margin + inner_width, y, accent_light, 4);
  for (unsigned i = 0; i < n; ++i) {
    const auto [x, w] = cell(n, i, 8);
    const double cx = x + w / 2;
    svg.circle(cx, y, 9, i <= 1 ? accent : accent_light);
    const bool up = alternating && i % 2 == 1;
    svg.text(cx - w * 0.35, up ? y - 44 : y + 24, w * 0.7);
    svg.text(cx - w * 0.25, up ? y - 30 : y + 38, w * 0.5, 6);
  }
}

void draw_road(Svg& svg, unsigned n) {
  svg.body += fmt::format(
      R"(<path d="M{} 170 C140 60 300 200 {} 60" fill="none" stroke="{}" stroke-width="18" stroke-linecap="round"/>)",
      margin, margin + inner_width, panel);
  for (unsigned i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    const double x = margin + t * inner_width;
    const double y = 170 - t * 110 + 40 * std::sin(t * std::numbers::pi * 2);
    svg.circle(x, y - 18, 10, i <= 1 ? accent : accent_light);
    svg.path(fmt::format("M{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} Z", x - 7, y - 14, x + 7,
                         y - 14, x, y),
             i <= 1 ? accent : accent_light);
  }
}

void draw_swot(Svg& svg, const std::string& drawing) {
  const char* fills[4] = {accent, accent_light, "#5E8C89", "#B7D3D1"};
  const double cx = library_preview_width / 2.0;
  const double cy = library_preview_height / 2.0;
  if (drawing == "petals") {
    for (int i = 0; i < 4; ++i) {
      const double dx = i % 2 == 0 ? -44 : 44;
      const double dy = i < 2 ? -40 : 40;
      svg.body += fmt::format(R"(<ellipse cx="{}" cy="{}" rx="62" ry="44" fill="{}"/>)", cx + dx,
                              cy + dy, fills[i]);
    }
    svg.circle(cx, cy, 22, "#FFFFFF");
    return;
  }
  if (drawing == "wheel") {
    const double r = 88;
    for (int i = 0; i < 4; ++i) {
      const double from = std::numbers::pi / 2 * i;
      const double to = std::numbers::pi / 2 * (i + 1) - 0.05;
      svg.path(fmt::format("M{:.1f} {:.1f} L{:.1f} {:.1f} A{} {} 0 0 1 {:.1f} {:.1f} Z", cx, cy,
                           cx + r * std::cos(from), cy + r * std::sin(from), r, r,
                           cx + r * std::cos(to), cy + r * std::sin(to)),
               fills[i]);
    }
    svg.circle(cx, cy, 30, "#FFFFFF");
    return;
  }
  const bool labeled = drawing == "labeled";
  const double left = labeled ? margin + 40 : margin;
  const double top = labeled ? margin + 24 : margin - 8;
  const double width = (margin + inner_width - left - 8) / 2;
  const double height = (library_preview_height - top - margin + 8 - 8) / 2;
  if (labeled) {
    svg.text(left + width / 2 - 30, margin, 60);
    svg.text(left + width * 1.5 - 30, margin, 60);
    svg.rect(margin, top + height / 2 - 20, 14, 40, text_bar, 4);
    svg.rect(margin, top + height * 1.5 - 12, 14, 40, text_bar, 4);
  }
  for (int i = 0; i < 4; ++i) {
    const double x = left + (i % 2) * (width + 8);
    const double y = top + (i / 2) * (height + 8);
    svg.rect(x, y, width, height, fills[i]);
    svg.rect(x + 12, y + 12, 60, 10, "#FFFFFF", 3);
  }
}

void draw_pillars(Svg& svg, unsigned n) {
  svg.path(fmt::format("M{} 56 L{} 20 L{} 56 Z", margin, library_preview_width / 2,
                       margin + inner_width),
           accent);
  for (unsigned i = 0; i < n; ++i) {
    const auto [x, w] = cell(n, i, 18);
    svg.rect(x + 6, 64, w - 12, 104, panel, 2);
    svg.text(x + 14, 80, w - 28);
  }
  svg.rect(margin, 176, inner_width, 18, accent_light, 2);
}

void draw_columns(Svg& svg, unsigned n, bool split) {
  for (unsigned i = 0; i < n; ++i) {
    const auto [x, w] = cell(n, i, split ? 28 : 12);
    if (split) {
      svg.rect(x, margin, w, 10, accent, 3);
      if (i + 1 < n)
        svg.path(
            fmt::format("M{:.1f} 98 L{:.1f} 108 L{:.1f} 118 Z", x + w + 8, x + w + 20, x + w + 8),
            accent_light);
    } else {
      svg.rect(x, margin, w, library_preview_height - 2 * margin, panel);
      svg.rect(x, margin, w, 34, accent);
    }
    for (int line = 0; line < 3; ++line)
      svg.text(x + 10, 80 + line * 22, w * (0.75 - 0.12 * line));
  }
}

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

QImage render_svg(const std::string& svg) {
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  if (!renderer.isValid()) return {};
  QImage image(library_preview_width, library_preview_height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return image;
}

}  // namespace

std::string standin_preview_svg(const StandinLook& look, std::optional<unsigned> count) {
  const unsigned n = std::max(1u, count.value_or(look.default_count.value_or(4)));
  Svg svg;
  const std::string& drawing = look.drawing;
  if (drawing == "list" || drawing == "list-stressed")
    draw_list(svg, n, drawing != "list");
  else if (drawing == "tiles" || drawing == "cards")
    draw_tiles(svg, n, drawing == "cards");
  else if (drawing == "ledger")
    draw_ledger(svg, n);
  else if (drawing == "hero")
    draw_hero(svg, std::max(2u, n));
  else if (drawing == "chevrons")
    draw_chevrons(svg, n);
  else if (drawing == "circles")
    draw_circles(svg, n);
  else if (drawing == "ring")
    draw_ring(svg, n);
  else if (drawing == "shutter")
    draw_shutter(svg, n);
  else if (drawing == "line" || drawing == "alternating")
    draw_timeline(svg, n, drawing == "alternating");
  else if (drawing == "road")
    draw_road(svg, n);
  else if (drawing == "pillars")
    draw_pillars(svg, n);
  else if (drawing == "columns" || drawing == "split")
    draw_columns(svg, n, drawing == "split");
  else
    draw_swot(svg, drawing);
  return svg.finish();
}

QImage PreviewCache::image(const QString& id) {
  std::lock_guard hold(lock_);
  if (auto found = images_.find(id); found != images_.end()) return found->second;
  QImage image;
  const QStringList parts = id.split(u'/');
  bool ok[3] = {false, false, false};
  if (parts.size() == 3) {
    const std::size_t component = parts[0].toULongLong(&ok[0]);
    const std::size_t look = parts[1].toULongLong(&ok[1]);
    const unsigned count = parts[2].toUInt(&ok[2]);
    if (ok[0] && ok[1] && ok[2] && component < catalogue_.size() &&
        look < catalogue_[component].looks.size()) {
      image = render_svg(standin_preview_svg(catalogue_[component].looks[look],
                                             count == 0 ? std::nullopt : std::optional(count)));
    }
  }
  images_.emplace(id, image);
  return image;
}

std::size_t PreviewCache::decoded() const {
  std::lock_guard hold(lock_);
  return images_.size();
}

void add_library_preview_provider(QQmlEngine& engine, std::shared_ptr<PreviewCache> cache) {
  engine.addImageProvider(QStringLiteral("library"), new LibraryPreviewProvider(std::move(cache)));
}

}  // namespace corvella::windows
