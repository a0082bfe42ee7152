// The template index: the model of the template a presentation package carries, and its compact
// JSON form.
//
// An index holds the slide size and guides of the presentation, every slide master with its theme,
// colour map, text styles, placeholders, decorations, guides and layouts, and the number of slides.
// The loader builds it from a package (or reads it back from its cache file) and never changes it
// afterwards; its users share it through `SharedTemplateIndex`:
//
//   TemplateIndex index = ...;
//   std::string text = encode_template_index(index);      // {"file":"deck.pptx","slide_size":...}
//   json::Result<TemplateIndex> again = decode_template_index(text);   // == index
//
// Lengths and positions are points as 32-bit floats. The JSON form is compact, every field in
// declaration order, absent optional values as null. Reading takes each record as an object (keys
// in any order, unknown keys skipped with their values, a repeated key refused, every required key
// present) or as the array of its field values in declaration order; any refusal rejects the whole
// text. A number that is not finite is written as null and therefore never reads back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvella::templates {

// A box on the slide, in points from the slide's top left corner.
struct Frame {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Frame&) const = default;
};

enum class Orientation : std::uint8_t { Horizontal, Vertical };

// A drawing guide: a horizontal or vertical line at `position` points.
struct Guide {
  Orientation orientation = Orientation::Vertical;
  float position = 0;
  bool operator==(const Guide&) const = default;
};

struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

// A colour of a theme: a scheme slot ("dk1", "accent1") or a custom colour's own name, and
// "#RRGGBB" (empty for a scheme slot the theme lacks).
struct NamedColor {
  std::string name;
  std::string rgb;
  bool operator==(const NamedColor&) const = default;
};

// Where a fact's value came from. The index builder marks all it derives `Computed`.
enum class FactOrigin : std::uint8_t { File, Computed, Suggested, User };

// A value with its origin and a sentence that explains it to the agents.
template <class T>
struct Fact {
  T value{};
  FactOrigin origin = FactOrigin::Computed;
  std::string note;
  bool operator==(const Fact&) const = default;
};

// The colour picker's shades of each theme colour from dk1 to accent6, ten lists of "#RRGGBB".
using Palette = std::vector<std::vector<std::string>>;

// A placeholder directly in the shape tree of a master or a layout.
struct Placeholder {
  std::string kind;  // the type word as the package gives it; "obj" when it names none
  std::uint32_t index = 0;
  std::string name;
  std::optional<Frame> frame;
  bool inherited = false;  // `frame` is the box of the master placeholder it takes after
  bool operator==(const Placeholder&) const = default;
};

// Any other shape directly in a shape tree: "shape", "picture", "line", "group", "table",
// "chart", "smartart" or "embedded object".
struct Decoration {
  std::string kind;
  std::string name;
  std::optional<Frame> frame;
  bool operator==(const Decoration&) const = default;
};

struct Layout {
  std::string part;  // the layout's part name in the package
  std::string name;
  std::optional<std::string> kind;  // the layout type word, such as "titleOnly"
  bool shows_master_shapes = true;
  std::vector<Placeholder> placeholders;
  std::vector<Decoration> decorations;
  std::vector<Guide> guides;
  std::optional<Fact<Frame>> content_area;
  bool operator==(const Layout&) const = default;
};

// The run defaults of one text level; an absent field means the level does not say.
struct TextLevel {
  std::optional<float> size;  // points
  std::optional<bool> bold;
  std::optional<std::string> font;   // theme references replaced by the theme's font names
  std::optional<std::string> color;  // a theme colour name ("tx1") or "#RRGGBB"
  std::optional<std::string> rgb;    // "#RRGGBB" that `color` comes to
  bool operator==(const TextLevel&) const = default;
};

struct TextStyles {
  std::optional<TextLevel> title;
  std::vector<TextLevel> body;  // list levels from 1, at most five
  bool operator==(const TextStyles&) const = default;
};

struct Theme {
  std::string name;
  std::string color_scheme;
  std::vector<NamedColor> colors;  // twelve: dk1, lt1, dk2, lt2, accent1-6, hlink, folHlink
  std::vector<NamedColor> custom_colors;
  std::string heading_font;
  std::string body_font;
  Fact<Palette> palette;
  bool operator==(const Theme&) const = default;
};

struct Master {
  std::string name;
  Theme theme;
  std::map<std::string, std::string> color_map;  // bg1, tx1, ... to the scheme slot they take
  TextStyles text_styles;
  std::vector<Placeholder> placeholders;
  std::vector<Decoration> decorations;
  std::vector<Guide> guides;
  std::vector<Layout> layouts;
  bool operator==(const Master&) const = default;
};

struct TemplateIndex {
  std::string file;  // the package's file name
  Size slide_size;
  std::vector<Guide> guides;
  std::vector<Master> masters;  // in the presentation's master order
  std::uint64_t sample_slides = 0;
  bool operator==(const TemplateIndex&) const = default;
};

// An index once built is never changed; every user holds it through this pointer.
using SharedTemplateIndex = std::shared_ptr<const TemplateIndex>;

std::string_view orientation_word(Orientation orientation);  // "horizontal", "vertical"
std::string_view fact_origin_word(FactOrigin origin);        // "file", "computed", ...

std::string encode_template_index(const TemplateIndex& index);
// The first refusal, with its message; no index on failure.
json::Result<TemplateIndex> decode_template_index(std::string_view text);

// Each record's own writer and reader, which the records that contain them call.
void write_record(json::Writer& out, const Frame& frame);
void write_record(json::Writer& out, const Guide& guide);
void write_record(json::Writer& out, const Size& size);
void write_record(json::Writer& out, const NamedColor& color);
void write_record(json::Writer& out, const Fact<Frame>& fact);
void write_record(json::Writer& out, const Fact<Palette>& fact);
void write_record(json::Writer& out, const Placeholder& placeholder);
void write_record(json::Writer& out, const Decoration& decoration);
void write_record(json::Writer& out, const Layout& layout);
void write_record(json::Writer& out, const TextLevel& level);
void write_record(json::Writer& out, const TextStyles& styles);
void write_record(json::Writer& out, const Theme& theme);
void write_record(json::Writer& out, const Master& master);
void write_record(json::Writer& out, const TemplateIndex& index);

json::Result<void> read_record(json::Reader& in, Frame& frame);
json::Result<void> read_record(json::Reader& in, Guide& guide);
json::Result<void> read_record(json::Reader& in, Size& size);
json::Result<void> read_record(json::Reader& in, NamedColor& color);
json::Result<void> read_record(json::Reader& in, Fact<Frame>& fact);
json::Result<void> read_record(json::Reader& in, Fact<Palette>& fact);
json::Result<void> read_record(json::Reader& in, Placeholder& placeholder);
json::Result<void> read_record(json::Reader& in, Decoration& decoration);
json::Result<void> read_record(json::Reader& in, Layout& layout);
json::Result<void> read_record(json::Reader& in, TextLevel& level);
json::Result<void> read_record(json::Reader& in, TextStyles& styles);
json::Result<void> read_record(json::Reader& in, Theme& theme);
json::Result<void> read_record(json::Reader& in, Master& master);
json::Result<void> read_record(json::Reader& in, TemplateIndex& index);

// One record's text alone, as the index's text holds it (for readers of single records).
template <class Record>
json::Result<Record> decode_record(std::string_view text) {
  json::Reader in(text);
  Record record;
  if (auto r = read_record(in, record); !r) return std::unexpected(r.error());
  if (auto r = in.finish(); !r) return std::unexpected(r.error());
  return record;
}

}  // namespace corvella::templates
