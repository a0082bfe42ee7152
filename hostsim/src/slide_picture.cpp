// The slide picture of `Slide.Export` drawn with cairo, and the slide members that answer with
// it and with the slide's design.
#include "hostsim/slide_picture.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "chart_picture.h"
#include "fonts/fonts.h"
#include "impl.h"
#include "jpeg_image.h"
#include "json/utf8.h"
#include "members.h"
#include "pptx_source.h"
#include "preset_geometry.h"
#include "system/private_files.h"

namespace hostsim {
namespace {

constexpr std::int32_t freeform_shape_type = 5;  // msoFreeform
constexpr std::int32_t light_1 = 1;              // its index among the twelve scheme colours
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

void set_color(cairo_t* cr, std::int32_t rgb, double transparency = 0) {
  cairo_set_source_rgba(cr, (rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        ((rgb >> 16) & 0xFF) / 255.0, 1.0 - std::clamp(transparency, 0.0, 1.0));
}

// Rotation and flips of a shape about its centre.
void transform_for(cairo_t* cr, const Shape& shape) {
  const double cx = shape.left + shape.width / 2.0, cy = shape.top + shape.height / 2.0;
  cairo_translate(cr, cx, cy);
  if (shape.rotation != 0) cairo_rotate(cr, shape.rotation * std::numbers::pi / 180.0);
  cairo_scale(cr, shape.flip_horizontal ? -1 : 1, shape.flip_vertical ? -1 : 1);
  cairo_translate(cr, -cx, -cy);
}

void outline_path(cairo_t* cr, const Shape& shape) {
  const double x = shape.left, y = shape.top, w = shape.width, h = shape.height;
  switch (shape.auto_shape_type) {
    case mso::ShapeOval:
      if (w <= 0 || h <= 0) break;
      cairo_save(cr);
      cairo_translate(cr, x + w / 2, y + h / 2);
      cairo_scale(cr, w / 2, h / 2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
      cairo_restore(cr);
      return;
    case mso::ShapeRoundedRectangle: {
      const double adjustment = shape.adjustments.empty() ? 0.16667 : shape.adjustments[0];
      const double r = std::clamp(adjustment, 0.0, 0.5) * std::min(w, h);
      cairo_new_sub_path(cr);
      cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
      cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
      cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
      cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
      cairo_close_path(cr);
      return;
    }
    default:
      break;
  }
  cairo_rectangle(cr, x, y, w, h);
}

// A custom geometry's paths over the shape's box, each filled and stroked as it says (even-odd,
// so an outline's holes stay open).
void draw_custom_geometry(cairo_t* cr, const Shape& shape, const CustomGeometry& geometry);

// The outline of a preset other than the rectangle, the oval and the rounded rectangle (which
// outline_path draws), from the format's definition; nothing for those and for presets not
// defined here.
std::optional<CustomGeometry> preset_outline(const Shape& shape) {
  if (shape.type == mso::TextBox || shape.auto_shape_type == mso::ShapeRectangle ||
      shape.auto_shape_type == mso::ShapeOval ||
      shape.auto_shape_type == mso::ShapeRoundedRectangle) {
    return std::nullopt;
  }
  std::string_view name = shape.preset_geometry;
  if (shape.auto_shape_type != mso::ShapeNotPrimitive || name.empty()) {
    name = {};
    for (const auto& preset : pptx::names::presets) {
      if (preset.auto_shape_type == shape.auto_shape_type) name = preset.name;
    }
  }
  constexpr double emu = 12700;
  auto paths = detail::preset_paths(name, shape.width * emu, shape.height * emu, shape.adjustments);
  if (!paths) return std::nullopt;
  CustomGeometry geometry;
  geometry.paths = std::move(*paths);
  return geometry;
}

void stroke_line(cairo_t* cr, const LineFormat& line) {
  if (!line.visible || line.weight <= 0) {
    cairo_new_path(cr);
    return;
  }
  set_color(cr, line.fore.rgb);
  cairo_set_line_width(cr, line.weight);
  cairo_stroke(cr);
}

void fill_path(cairo_t* cr, const Shape& shape);

void fill_and_stroke(cairo_t* cr, const Shape& shape) {
  if (shape.fill.visible) fill_path(cr, shape);
  stroke_line(cr, shape.line);
}

void draw_custom_geometry(cairo_t* cr, const Shape& shape, const CustomGeometry& geometry) {
  constexpr double emu = 12700;  // per point
  for (const auto& path : geometry.paths) {
    const double w = path.width > 0 ? path.width : shape.width * emu;
    const double h = path.height > 0 ? path.height : shape.height * emu;
    const double sx = w > 0 ? shape.width / w : 0, sy = h > 0 ? shape.height / h : 0;
    auto x = [&](double v) { return shape.left + v * sx; };
    auto y = [&](double v) { return shape.top + v * sy; };
    cairo_new_path(cr);
    double at_x = 0, at_y = 0;  // the pen, in the path's space
    for (const auto& segment : path.segments) {
      const auto& v = segment.values;
      switch (segment.step) {
        case GeometryPath::Step::move:
          cairo_move_to(cr, x(v[0]), y(v[1]));
          at_x = v[0], at_y = v[1];
          break;
        case GeometryPath::Step::line:
          cairo_line_to(cr, x(v[0]), y(v[1]));
          at_x = v[0], at_y = v[1];
          break;
        case GeometryPath::Step::quad: {
          // The quadratic curve raised to the cubic one cairo draws.
          const double c1x = at_x + 2.0 / 3.0 * (v[0] - at_x),
                       c1y = at_y + 2.0 / 3.0 * (v[1] - at_y);
          const double c2x = v[2] + 2.0 / 3.0 * (v[0] - v[2]),
                       c2y = v[3] + 2.0 / 3.0 * (v[1] - v[3]);
          cairo_curve_to(cr, x(c1x), y(c1y), x(c2x), y(c2y), x(v[2]), y(v[3]));
          at_x = v[2], at_y = v[3];
          break;
        }
        case GeometryPath::Step::cubic:
          cairo_curve_to(cr, x(v[0]), y(v[1]), x(v[2]), y(v[3]), x(v[4]), y(v[5]));
          at_x = v[4], at_y = v[5];
          break;
        case GeometryPath::Step::arc: {
          // An arc of the ellipse of radii wR, hR from the pen, angles in 60,000ths of a degree.
          const double rx = v[0], ry = v[1];
          const double start = v[2] / 60000 * std::numbers::pi / 180;
          const double sweep = v[3] / 60000 * std::numbers::pi / 180;
          const double cx = at_x - rx * std::cos(start), cy = at_y - ry * std::sin(start);
          // A step a tenth of a radian, at most 720 (a file may claim any sweep).
          const double wanted = std::abs(sweep) / 0.1 + 1;
          const int steps = wanted < 720 ? static_cast<int>(wanted) : 720;
          for (int i = 1; i <= steps; ++i) {
            const double a = start + sweep * i / steps;
            at_x = cx + rx * std::cos(a), at_y = cy + ry * std::sin(a);
            cairo_line_to(cr, x(at_x), y(at_y));
          }
          break;
        }
        case GeometryPath::Step::close:
          cairo_close_path(cr);
          break;
      }
    }
    if (path.filled && shape.fill.visible) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      fill_path(cr, shape);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    if (path.stroked) {
      stroke_line(cr, shape.line);
    } else {
      cairo_new_path(cr);
    }
  }
}

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* rest = static_cast<std::string_view*>(closure);
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, rest->data(), length);
  rest->remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

// A PNG or JPEG image stretched over a box.
void paint_image(cairo_t* cr, const PackagePart& part, double x, double y, double width,
                 double height) {
  cairo_surface_t* image = nullptr;
  if (part.data.starts_with(png_signature)) {
    std::string_view rest = part.data;
    image = cairo_image_surface_create_from_png_stream(read_png_bytes, &rest);
  } else if (is_jpeg(part.data)) {
    image = jpeg_surface(part.data);
  }
  if (image == nullptr) return;
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && w > 0 && h > 0 && width > 0 &&
      height > 0) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / w, height / h);
    cairo_set_source_surface(cr, image, 0, 0);
    // Stretched, its edge pixels reach the box's edges rather than fading out.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(image);
}

void draw_picture(cairo_t* cr, const Shape& shape) {
  if (shape.part) paint_image(cr, *shape.part, shape.left, shape.top, shape.width, shape.height);
}

// The slide's background over the whole slide: a colour, a gradient along its angle, a picture.
void paint_background(cairo_t* cr, const Background& background, double width, double height) {
  set_color(cr, background.rgb);
  cairo_paint(cr);
  if (background.stops.size() >= 2) {
    cairo_pattern_t* gradient = nullptr;
    if (background.circles) {
      const double cx = background.centre_x * width, cy = background.centre_y * height;
      const double far_x = std::max(cx, width - cx), far_y = std::max(cy, height - cy);
      gradient = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::hypot(far_x, far_y));
    } else {
      const double a = background.angle * std::numbers::pi / 180;
      const double dx = std::cos(a), dy = std::sin(a);
      // The gradient's line through the centre, long enough to cover the corners.
      const double half = (std::abs(dx) * width + std::abs(dy) * height) / 2;
      gradient = cairo_pattern_create_linear(width / 2 - dx * half, height / 2 - dy * half,
                                             width / 2 + dx * half, height / 2 + dy * half);
    }
    for (const auto& [at, rgb] : background.stops) {
      cairo_pattern_add_color_stop_rgb(gradient, at, (rgb & 0xFF) / 255.0,
                                       ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0);
    }
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
  }
  if (background.image) paint_image(cr, *background.image, 0, 0, width, height);
}

// The shape's fill over the current path, which stays: its colour, or the gradient or picture
// it was read with while its fill is the one read with it.
void fill_path(cairo_t* cr, const Shape& shape) {
  const FillLook* look = shape.fill_look.get();
  if (look == nullptr || look->as_read != shape.fill) {
    set_color(cr, shape.fill.fore.rgb, shape.fill.transparency);
    cairo_fill_preserve(cr);
    return;
  }
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_clip(cr);
  cairo_translate(cr, shape.left, shape.top);
  paint_background(cr, look->look, shape.width, shape.height);
  cairo_restore(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

// ---- text ----

// The theme faces of the deck being drawn: a run naming a theme font ("+mn-lt") is drawn in it.
struct ThemeFaces {
  const std::string* major = nullptr;
  const std::string* minor = nullptr;
};
thread_local ThemeFaces drawing_faces_of_theme;

// The font of the run that holds UTF-16 position `at` of the frame's text, a theme font
// reference ("+mj-lt", "+mn-ea", ...) named by the theme's face it stands for.
Font font_at(const TextFrame& frame, std::size_t at) {
  static const Font fallback;
  const Font* found = frame.runs.empty() ? &fallback : &frame.runs.back().font;
  std::size_t start = 0;
  for (const TextRun& run : frame.runs) {
    if (at < start + run.length) {
      found = &run.font;
      break;
    }
    start += run.length;
  }
  Font font = *found;
  const ThemeFaces& theme = drawing_faces_of_theme;
  if (font.name.starts_with("+mj-") && theme.major != nullptr) font.name = *theme.major;
  if (font.name.starts_with("+mn-") && theme.minor != nullptr) font.name = *theme.minor;
  return font;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The faces text is drawn with, kept per thread for its life: for a run's font, fontconfig's
// match in the project's configuration (the face the measurer reads, so a line ends where the
// library measured it to); for a character that face lacks, the best match that has it, as the
// presentation program falls back (none when no face has it: the run's face draws its box).
class DrawingFaces {
 public:
  DrawingFaces() = default;
  DrawingFaces(const DrawingFaces&) = delete;
  DrawingFaces& operator=(const DrawingFaces&) = delete;
  ~DrawingFaces() {
    for (auto& [key, family] : families_) {
      release(family.own);
      for (auto& [index, face] : family.fallbacks)
        release(face);
      if (family.sorted != nullptr) FcFontSetDestroy(family.sorted);
      if (family.pattern != nullptr) FcPatternDestroy(family.pattern);
    }
  }

  // The run's own face; none when fontconfig found no face.
  cairo_font_face_t* primary(const Font& font) { return family(font).own.face; }

  // The face that draws `c` in the run's font: its own when it has the character.
  cairo_font_face_t* for_character(const Font& font, char32_t c) {
    Family& found = family(font);
    if (found.own.charset == nullptr || FcCharSetHasChar(found.own.charset, c))
      return found.own.face;
    auto known = found.by_character.find(c);
    if (known != found.by_character.end()) return known->second;
    cairo_font_face_t* face = found.own.face;
    // The faces in fontconfig's order of preference for the font, sorted once per font; a face
    // made once per font of that list, however many characters it draws.
    if (found.sorted == nullptr) {
      FcResult result = FcResultNoMatch;
      found.sorted = FcFontSort(nullptr, found.pattern, FcFalse, nullptr, &result);
    }
    for (int i = 0; found.sorted != nullptr && i < found.sorted->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(found.sorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, c))
        continue;
      auto made = found.fallbacks.find(i);
      if (made == found.fallbacks.end()) {
        made =
            found.fallbacks
                .emplace(
                    i, face_of(FcFontRenderPrepare(nullptr, found.pattern, found.sorted->fonts[i])))
                .first;
      }
      if (made->second.face != nullptr) face = made->second.face;
      break;
    }
    found.by_character.emplace(c, face);
    return face;
  }

 private:
  struct Face {
    cairo_font_face_t* face = nullptr;
    FcPattern* match = nullptr;  // owns `charset`
    const FcCharSet* charset = nullptr;
  };
  struct Family {
    FcPattern* pattern = nullptr;  // what was asked for, substituted
    Face own;
    FcFontSet* sorted = nullptr;  // made when a character the own face lacks is first met
    std::unordered_map<int, Face> fallbacks;  // by place in `sorted`
    std::unordered_map<char32_t, cairo_font_face_t*> by_character;
  };

  static void release(Face& face) {
    if (face.face != nullptr) cairo_font_face_destroy(face.face);
    if (face.match != nullptr) FcPatternDestroy(face.match);
  }

  // The face of a matched pattern, which it takes.
  static Face face_of(FcPattern* match) {
    Face out{.match = match};
    if (match == nullptr) return out;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch) out.charset = charset;
    out.face = cairo_ft_font_face_create_for_pattern(match);
    return out;
  }

  Family& family(const Font& font) {
    std::string key = fmt::format("{}\x01{:d}{:d}", font.name, font.bold, font.italic);
    auto found = families_.find(key);
    if (found != families_.end()) return found->second;
    corvella::fonts::use_project_fonts();
    Family made;
    made.pattern = FcPatternCreate();
    FcPatternAddString(made.pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(font.name.c_str()));
    FcPatternAddInteger(made.pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(made.pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, made.pattern, FcMatchPattern);
    FcDefaultSubstitute(made.pattern);
    FcResult result = FcResultNoMatch;
    made.own = face_of(FcFontMatch(nullptr, made.pattern, &result));
    return families_.emplace(std::move(key), std::move(made)).first->second;
  }

  std::unordered_map<std::string, Family> families_;
};

DrawingFaces& drawing_faces() {
  thread_local DrawingFaces faces;
  return faces;
}

// The text cut where the face drawing it changes.
std::vector<std::pair<std::string, cairo_font_face_t*>> face_pieces(const std::string& text,
                                                                    const Font& font) {
  std::vector<std::pair<std::string, cairo_font_face_t*>> pieces;
  DrawingFaces& faces = drawing_faces();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    cairo_font_face_t* face = faces.for_character(font, json::utf8::next_code_point(text, at));
    if (pieces.empty() || pieces.back().second != face) pieces.emplace_back("", face);
    pieces.back().first.append(text, start, at - start);
  }
  return pieces;
}

// Makes the run's face (cairo's own choice when fontconfig found none) and size current.
void select_face(cairo_t* cr, const Font& font, cairo_font_face_t* face = nullptr) {
  if (face == nullptr) face = drawing_faces().primary(font);
  if (face != nullptr) {
    cairo_set_font_face(cr, face);
  } else {
    cairo_select_font_face(cr, font.name.c_str(),
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_size(cr, font.size);
}

// The width of a text in points, of the faces that draw it, advances unhinted as the measurer's.
double text_width(cairo_t* cr, const std::string& text, const Font& font) {
  double width = 0;
  for (const auto& [piece, face] : face_pieces(text, font)) {
    select_face(cr, font, face);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, piece.c_str(), &extents);
    width += extents.x_advance;
  }
  select_face(cr, font);
  return width;
}

// Draws a text from the current point, each piece in the face that has its characters.
void show_text(cairo_t* cr, const std::string& text, const Font& font) {
  for (const auto& [piece, face] : face_pieces(text, font)) {
    select_face(cr, font, face);
    cairo_show_text(cr, piece.c_str());  // moves the current point past the piece
  }
  select_face(cr, font);
}

struct TextLine {
  std::string text;
  Font font;
  std::int32_t alignment = mso::AlignLeft;
  double width = 0;
  double indent = 0;   // where the text starts, from the frame's left margin
  std::string bullet;  // on a paragraph's first line: its bullet, drawn at `bullet_at`
  double bullet_at = 0;
};

// A numbered bullet's text: the number in the style's letters or figures with its marks.
std::string numbered_bullet(std::int32_t style, std::int32_t number) {
  auto letters = [](std::int32_t n, bool upper) {
    std::string out;
    for (n = std::max(n, 1); n > 0; n = (n - 1) / 26)
      out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26));
    return out;
  };
  auto roman = [](std::int32_t n, bool upper) {
    static constexpr std::pair<int, const char*> digits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (n = std::clamp(n, 1, 3999); const auto& [value, text] : digits) {
      for (; n >= value; n -= value)
        out += text;
    }
    if (upper) {
      for (char& c : out)
        c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  };
  const std::string figures = std::to_string(number);
  switch (style) {
    case 0:
      return letters(number, false) + ".";
    case 1:
      return letters(number, true) + ".";
    case 2:
      return figures + ")";
    case 4:
      return "(" + roman(number, false) + ")";
    case 5:
      return roman(number, false) + ")";
    case 6:
      return roman(number, false) + ".";
    case 7:
      return roman(number, true) + ".";
    case 8:
      return "(" + letters(number, false) + ")";
    case 9:
      return letters(number, false) + ")";
    case 10:
      return "(" + letters(number, true) + ")";
    case 11:
      return letters(number, true) + ")";
    case 12:
      return "(" + figures + ")";
    case 13:
      return figures;
    default:
      return figures + ".";
  }
}

// The paragraph's words laid into lines no wider than `room` (a word wider than that stands on
// a line of its own).
void wrap_paragraph(cairo_t* cr, const std::string& paragraph, const Font& font,
                    std::int32_t alignment, double room, bool wrap, std::vector<TextLine>& out) {
  select_face(cr, font);
  TextLine line{.font = font, .alignment = alignment};
  std::size_t at = 0;
  while (at <= paragraph.size()) {
    std::size_t end = paragraph.find(' ', at);
    if (end == std::string::npos) end = paragraph.size();
    const std::string word = paragraph.substr(at, end - at);
    std::string candidate = line.text.empty() ? word : line.text + " " + word;
    const double width = text_width(cr, candidate, font);
    if (wrap && !line.text.empty() && width > room) {
      out.push_back(line);
      line.text = word;
      line.width = text_width(cr, word, font);
    } else {
      line.text = std::move(candidate);
      line.width = width;
    }
    at = end + 1;
  }
  out.push_back(std::move(line));
}

double line_height(const Font& font) {
  return corvella::fonts::font_line_height(font.name, font.size, font.bold)
      .value_or(font.size * 1.2f);
}

void draw_text(cairo_t* cr, const Shape& shape) {
  const TextFrame& frame = shape.text_frame;
  if (!shape.has_text_frame || frame.text.empty()) return;
  const double left = shape.left + frame.margin_left;
  const double room = shape.width - frame.margin_left - frame.margin_right;
  const bool wrap = frame.word_wrap != mso::False;

  std::vector<TextLine> lines;
  std::size_t position = 0;
  std::size_t paragraph_index = 0;
  std::int32_t number = 0;  // of the last numbered paragraph in a run of them
  for (const std::string& paragraph : paragraph_texts(frame)) {
    static const ParagraphFormat plain;
    const ParagraphFormat& format =
        paragraph_index < frame.paragraphs.size() ? frame.paragraphs[paragraph_index] : plain;
    // A shown bullet stands at the first line's indent, the text after it at the paragraph's
    // indent (or a space past the bullet when that is no further in).
    const Font& first_font = font_at(frame, position);
    std::string bullet;
    double bullet_at = 0, indent = std::max(0.0, double{format.left_indent});
    if (format.bullet.visible && !paragraph.empty()) {
      if (format.bullet.type == mso::BulletNumbered) {
        number = number == 0 ? format.bullet.start_value : number + 1;
        bullet = numbered_bullet(format.bullet.style, number);
      } else {
        number = 0;
        json::utf8::append_code_point(bullet, static_cast<char32_t>(format.bullet.character));
      }
      select_face(cr, first_font);
      bullet_at = std::max(0.0, double{format.left_indent} + format.first_line_indent);
      indent =
          std::max(indent, bullet_at + text_width(cr, bullet, first_font) + first_font.size * 0.5);
    } else {
      number = 0;
    }
    // A line break (a vertical tab) starts a new line of the same paragraph.
    std::size_t from = 0;
    while (true) {
      const std::size_t end = paragraph.find('\v', from);
      const std::string piece = paragraph.substr(from, end == std::string::npos ? end : end - from);
      const std::size_t first = lines.size();
      wrap_paragraph(cr, piece, font_at(frame, position), format.alignment,
                     std::max(room - indent, 0.0), wrap, lines);
      for (std::size_t at = first; at < lines.size(); ++at)
        lines[at].indent = indent;
      if (from == 0 && first < lines.size()) {
        lines[first].bullet = bullet;
        lines[first].bullet_at = bullet_at;
      }
      position += utf16_length(piece) + 1;
      if (end == std::string::npos) break;
      from = end + 1;
    }
    ++paragraph_index;
  }

  double total = 0;
  for (const TextLine& line : lines)
    total += line_height(line.font);
  const double inside = shape.height - frame.margin_top - frame.margin_bottom;
  double y = shape.top + frame.margin_top;
  if (frame.vertical_anchor == mso::AnchorMiddle) y += (inside - total) / 2;
  if (frame.vertical_anchor == mso::AnchorBottom) y += inside - total;

  for (const TextLine& line : lines) {
    const double height = line_height(line.font);
    select_face(cr, line.font);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    double x = left + line.indent;
    const double line_room = std::max(room - line.indent, 0.0);
    if (line.alignment == mso::AlignCenter) x += (line_room - line.width) / 2;
    if (line.alignment == mso::AlignRight) x += line_room - line.width;
    set_color(cr, line.font.color.rgb);
    // The baseline sits the face's ascent below the line's top, of the metrics the line's
    // height is made of (cairo's own ascent is the typographic one, shorter for most faces).
    const double ascent =
        corvella::fonts::font_ascent(line.font.name, line.font.size, line.font.bold)
            .value_or(extents.ascent);
    if (!line.bullet.empty()) {
      cairo_move_to(cr, left + line.bullet_at, y + ascent);
      show_text(cr, line.bullet, line.font);
    }
    cairo_move_to(cr, x, y + ascent);
    show_text(cr, line.text, line.font);
    y += height;
  }
}

// ---- native charts ----

// The theme of the slide being drawn: a chart's series take its accents.
thread_local const ThemeColors* drawing_theme = nullptr;

// ---- shapes ----

void draw_shape(cairo_t* cr, const Shape& shape);

void draw_table(cairo_t* cr, const Shape& shape) {
  const Table& table = *shape.table;
  if (table.rows <= 0 || table.columns <= 0) return;
  const double cell_width = shape.width / table.columns, cell_height = shape.height / table.rows;
  for (std::int32_t r = 0; r < table.rows; ++r) {
    for (std::int32_t c = 0; c < table.columns; ++c) {
      auto cell = shape.cell(r + 1, c + 1);
      if (!cell) continue;
      Shape placed = *cell;
      placed.left = static_cast<float>(shape.left + c * cell_width);
      placed.top = static_cast<float>(shape.top + r * cell_height);
      placed.width = static_cast<float>(cell_width);
      placed.height = static_cast<float>(cell_height);
      placed.type = mso::AutoShape;
      placed.auto_shape_type = mso::ShapeRectangle;
      placed.line.visible = false;
      placed.table.reset();
      draw_shape(cr, placed);
    }
  }
}

void draw_shape(cairo_t* cr, const Shape& shape) {
  if (!shape.visible || shape.deleted) return;
  if (shape.is_group()) {
    for (const auto& member : shape.group_items)
      draw_shape(cr, *member);
    return;
  }
  cairo_save(cr);
  transform_for(cr, shape);
  if (shape.table) {
    draw_table(cr, shape);
  } else if (shape.has_chart) {
    detail::draw_chart_picture(cr, shape, drawing_theme);
  } else if (shape.type == mso::Picture) {
    draw_picture(cr, shape);
  } else if (shape.type == mso::Line) {
    cairo_move_to(cr, shape.left, shape.top);
    cairo_line_to(cr, shape.left + shape.width, shape.top + shape.height);
    stroke_line(cr, shape.line);
  } else if (shape.custom_geometry) {
    draw_custom_geometry(cr, shape, *shape.custom_geometry);
    draw_text(cr, shape);
  } else if (shape.type == freeform_shape_type && !shape.nodes.empty()) {
    const auto nodes = placed_nodes(shape);
    cairo_move_to(cr, nodes.front().first, nodes.front().second);
    for (const auto& [x, y] : nodes)
      cairo_line_to(cr, x, y);
    stroke_line(cr, shape.line);
  } else if (auto preset = preset_outline(shape)) {
    draw_custom_geometry(cr, shape, *preset);
    draw_text(cr, shape);
  } else {
    if (shape.type != mso::TextBox || shape.fill.visible || shape.line.visible) {
      outline_path(cr, shape);
      if (shape.type == mso::TextBox) {
        // A text box shows a fill or an outline only when it was given one.
        if (shape.fill.visible) fill_path(cr, shape);
        stroke_line(cr, shape.line);
      } else {
        fill_and_stroke(cr, shape);
      }
    }
    draw_text(cr, shape);
  }
  cairo_restore(cr);
}

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace {

// The slide drawn into a new cairo surface of the size, or why it can't be drawn.
std::expected<cairo_surface_t*, std::string> draw_slide_surface(const Slide& slide,
                                                                std::int32_t width,
                                                                std::int32_t height) {
  if (width < 1 || height < 1 || width > max_picture_side || height > max_picture_side) {
    return std::unexpected(
        fmt::format("a picture of {} x {} pixels can't be drawn", width, height));
  }
  auto presentation = slide.presentation.lock();
  if (!presentation) return std::unexpected(std::string("the slide is in no presentation"));
  // The faces the decks name resolve as the add-in's measurer resolves them.
  corvella::fonts::use_project_fonts();

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // Advances unhinted, as the measurer takes them: a line is as wide at every picture size.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  const ThemeColors& colors = slide.theme_colors.value_or(presentation->theme_colors);
  set_color(cr, colors[light_1]);
  cairo_paint(cr);
  drawing_theme = &colors;
  drawing_faces_of_theme = {&presentation->major_font, &presentation->minor_font};
  cairo_scale(cr, width / std::max(double{presentation->slide_width}, 1.0),
              height / std::max(double{presentation->slide_height}, 1.0));
  // Behind the slide's shapes: its background (its own, else its layout's or master's) and the
  // master's and layout's own shapes.
  const Backdrop* backdrop = slide.backdrop.get();
  if (slide.background) {
    paint_background(cr, *slide.background, presentation->slide_width, presentation->slide_height);
  } else if (backdrop && backdrop->background) {
    paint_background(cr, *backdrop->background, presentation->slide_width,
                     presentation->slide_height);
  }
  if (backdrop && slide.shows_master_shapes) {
    for (const auto& shape : backdrop->shapes)
      draw_shape(cr, *shape);
  }
  for (const auto& shape : slide.shapes)
    draw_shape(cr, *shape);
  drawing_theme = nullptr;
  drawing_faces_of_theme = {};
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace

std::expected<std::string, std::string> slide_png(const Slide& slide, std::int32_t width,
                                                  std::int32_t height) {
  auto surface = draw_slide_surface(slide, width, height);
  if (!surface) return std::unexpected(std::move(surface.error()));
  std::string bytes;
  const cairo_status_t written =
      cairo_surface_write_to_png_stream(*surface, append_png_bytes, &bytes);
  cairo_surface_destroy(*surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string(cairo_status_to_string(written)));
  }
  return bytes;
}

std::expected<desktop::Image, std::string> slide_image(const Slide& slide, std::int32_t width,
                                                       std::int32_t height) {
  auto surface = draw_slide_surface(slide, width, height);
  if (!surface) return std::unexpected(std::move(surface.error()));
  desktop::Image image(width, height);
  const unsigned char* data = cairo_image_surface_get_data(*surface);
  const int stride = cairo_image_surface_get_stride(*surface);
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(&image.at(0, y), data + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(width) * 4);
  }
  cairo_surface_destroy(*surface);
  return image;
}

#if defined(__SANITIZE_ADDRESS__)
// cairo keeps the fontconfig patterns of the faces it has drawn with in caches of its own for the
// life of the process (only its debug reset frees them), so the leak checker of the sanitizer
// builds is told to pass over fontconfig's allocations, as the interface's tests do.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace detail {

void finish_class(ClassDef& cls, std::uint32_t serial);

namespace {

constexpr std::string_view export_failed = "The specified value is out of range.";

// The slide's design: its own master (in a deck of several, the one its layout belongs to),
// answering that master's name and its place among the deck's designs.
std::pair<std::string, std::int32_t> own_design(const Slide& slide) {
  auto p = slide.presentation.lock();
  if (!p) return {std::string(), 0};
  if (p->source) {
    const auto& names = p->source->master_names;
    if (auto layout = pptx::slide_layout(*p, slide); layout && layout->master < names.size())
      return {names[layout->master], static_cast<std::int32_t>(layout->master + 1)};
    if (!names.empty()) return {names.front(), 1};
  }
  return {p->design_name, 1};
}

const ClassDef& design_class() {
  static ClassDef* cls = [] {
    auto* made = new ClassDef;
    made->name = "Design";
    made->members = {
        prop("Name", [](Call& c) { return c.answer_text(own_design(*c.target.slide).first); }),
        prop("Index", [](Call& c) { return c.answer_i4(own_design(*c.target.slide).second); }),
    };
    finish_class(*made, 0x6A0);
    return made;
  }();
  return *cls;
}

// Slide.Export(FileName, FilterName, ScaleWidth, ScaleHeight): PNG only; the size defaults to the
// slide's at 96 pixels an inch.
HRESULT export_slide(Call& c) {
  const auto& slide = c.target.slide;
  auto p = slide->presentation.lock();
  if (!p) return c.fail(E_OBJECT_DELETED, "Object does not exist.");
  if (!equal_names(c.text(1), "PNG")) return c.fail(E_INVALIDARG, export_failed);
  const std::int32_t width =
      c.has(2) ? c.i4(2) : static_cast<std::int32_t>(std::lround(p->slide_width * 96 / 72));
  const std::int32_t height =
      c.has(3) ? c.i4(3) : static_cast<std::int32_t>(std::lround(p->slide_height * 96 / 72));
  const std::string file = c.text(0);
  if (file.empty() || file.front() != '/' || file.find('\\') != std::string::npos) {
    return c.fail(E_FAIL, fmt::format("PowerPoint can't export the slide to {}.", file));
  }
  auto png = slide_png(*slide, width, height);
  if (!png) return c.fail(E_INVALIDARG, export_failed);
  // Opened close-on-exec (and private), as every file the program makes.
  if (corvella_system::write_private_file(file, *png))
    return c.fail(E_FAIL, fmt::format("PowerPoint can't export the slide to {}.", file));
  return S_OK;
}

}  // namespace

std::vector<Member> slide_picture_members() {
  return {
      method("Export",
             {arg("FileName", VT_BSTR), arg("FilterName", VT_BSTR), optional("ScaleWidth", VT_I4),
              optional("ScaleHeight", VT_I4)},
             [](Call& c) { return export_slide(c); }),
      prop("Design",
           [](Call& c) {
             Target t;
             t.slide = c.target.slide;
             return c.answer_object(design_class(), std::move(t), c.path + ".Design");
           }),
  };
}

}  // namespace detail
}  // namespace hostsim
