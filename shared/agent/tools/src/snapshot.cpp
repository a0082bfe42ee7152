/*
 * Turns a shape read from a slide into the JSON the agent sees. slide_snapshot gathers identity,
 * place, text, font and colours, and calls itself for the items inside a shape. Facts that could
 * not be read are left out instead of being filled with a guess. When a shape carries a
 * component's call tag, the component is described once and the items it drew shrink to a short
 * form, while other items keep their full snapshot.
 */
#include "agent/tools/snapshot.h"

#include <fmt/format.h>

#include <optional>

#include "agent/tools/drawn_components.h"
#include "agent/tools/template_facts.h"
#include "core/theme_colors.h"
#include "deck_host/deck_host.h"
#include "json/utf8.h"

namespace corvella::agent {
namespace {

// These numbers must agree with the cases in shape_type_name, which reads the same type field.
constexpr std::int32_t shape_type = 1;
constexpr std::int32_t freeform_type = 5;
constexpr std::int32_t placeholder_type_number = 14;
constexpr std::int32_t text_box_type = 17;

// Counted in code points, not bytes.
constexpr std::size_t shape_text_limit = 1000;

// Callers test this before color_text, which returns an empty string for an unreadable colour.
bool readable(const windows::ShapeColor& color) {
  return !std::holds_alternative<windows::UnreadableColor>(color);
}

json::Value font_json(const windows::RunFont& font) {
  json::Value out = json::Value::object();
  if (font.name && !font.name->empty()) out["name"] = *font.name;
  if (font.size && *font.size > 0) out["size"] = point_json(*font.size);
  if (font.bold) out["bold"] = true;
  if (readable(font.color)) out["color"] = color_text(font.color);
  return out;
}

// Reads shape.text without a check, so the caller must know it is set.
std::string joined_lines(const windows::ShapeDescription& shape) {
  std::string text;
  // A flag is needed because the first line may itself be empty; testing text.empty() would then
  // lose the break after it.
  bool first = true;
  for (const std::string& line : paragraph_lines(*shape.text, shape.levels)) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

std::string child_ref(const windows::ShapeDescription& child, bool with_refs,
                      std::int32_t slide_id) {
  return with_refs ? windows::format_shape_ref(slide_id, child.id) : std::to_string(child.id);
}

// The short form of a shape a component drew: who it is and its text as read.
json::Value drawn_item_json(const windows::ShapeDescription& item, bool with_refs,
                            std::int32_t slide_id) {
  json::Value out = json::Value::object();
  out["id"] = item.id;
  if (with_refs) out["ref"] = windows::format_shape_ref(slide_id, item.id);
  out["name"] = item.name;
  // Takes the text as it was read, without the level tabs that joined_lines adds.
  if (item.text) out["text"] = cut_shape_text(*item.text);
  return out;
}

}  // namespace

std::string_view shape_type_name(std::int32_t type) {
  switch (type) {
    case 1:
      return "shape";
    case 3:
      return "chart";
    case 5:
      return "freeform";
    case 6:
      return "group";
    case 7:
    case 10:
    case 12:
      return "embedded object";
    case 9:
      return "line";
    case 11:
      return "linked picture";
    case 13:
      return "picture";
    case 14:
      return "placeholder";
    case 15:
      return "word art";
    case 16:
      return "media";
    case 17:
      return "text box";
    case 19:
      return "table";
    case 24:
      return "smartart";
    case 27:
      return "graphic";
    case 28:
      return "linked graphic";
    case 29:
    case 30:
      return "3d model";
    default:
      return "other";
  }
}

core::PlaceholderKind placeholder_type_kind(std::int32_t placeholder_type) {
  using core::PlaceholderKind;
  // Indexed by type number minus one, so the order is the mapping: type 1 is title, 13 is
  // slide_number and 18, the last, is picture. An entry inserted in the middle would shift those
  // after it.
  static constexpr PlaceholderKind kinds[] = {
      PlaceholderKind::title,        PlaceholderKind::text,     PlaceholderKind::title,
      PlaceholderKind::subtitle,     PlaceholderKind::title,    PlaceholderKind::text,
      PlaceholderKind::content,      PlaceholderKind::chart,    PlaceholderKind::picture,
      PlaceholderKind::media,        PlaceholderKind::smartart, PlaceholderKind::table,
      PlaceholderKind::slide_number, PlaceholderKind::header,   PlaceholderKind::footer,
      PlaceholderKind::date,         PlaceholderKind::content,  PlaceholderKind::picture,
  };
  // Zero, negative numbers and 19 upwards become other, which also keeps the index inside the
  // array.
  if (placeholder_type < 1 || placeholder_type > static_cast<std::int32_t>(std::size(kinds)))
    return PlaceholderKind::other;
  return kinds[placeholder_type - 1];
}

std::string_view placeholder_type_role(std::int32_t placeholder_type) {
  return core::placeholder_role_name(placeholder_type_kind(placeholder_type));
}

// Writes forms that parse_edit_color reads back: "none" for no colour, and #FF8000 for red 255,
// green 128, blue 0.
std::string color_text(const windows::ShapeColor& color) {
  if (std::holds_alternative<windows::NoColor>(color)) return "none";
  if (const auto* theme = std::get_if<windows::ThemeBrightness>(&color)) {
    return core::theme_color_label(theme->slot, theme->brightness).value_or("theme color");
  }
  if (const auto* rgb = std::get_if<core::Rgb>(&color)) {
    return fmt::format("#{:02X}{:02X}{:02X}", rgb->red, rgb->green, rgb->blue);
  }
  return {};
}

// Marks a level with tabs, one fewer than its number, as look_text_paragraphs expects: "a\rb" with
// levels 1 and 3 gives "a" and "\t\tb". Paragraphs beyond the end of levels get no tabs. Empty
// text gives one empty line, and a final break adds an empty last line.
std::vector<std::string> paragraph_lines(std::string_view text,
                                         std::span<const std::int32_t> levels) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::size_t index = lines.size();
    std::string line;
    if (index < levels.size() && levels[index] >= 2)
      line.assign(static_cast<std::size_t>(levels[index] - 1), '\t');
    line += paragraph;
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Steps by whole code points, so the cut can't split a UTF-8 sequence. Text of exactly 1000 is
// returned as it is; 1001 becomes the first 1000 and an ellipsis.
std::string cut_shape_text(std::string_view text) {
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size() && characters < shape_text_limit) {
    json::utf8::next_code_point(text, at);
    ++characters;
  }
  if (at >= text.size()) return std::string(text);
  std::string cut(text.substr(0, at));
  cut += "\u2026";
  return cut;
}

json::Value slide_snapshot(const windows::ShapeDescription& shape, bool with_refs,
                           std::int32_t slide_id) {
  json::Value out = json::Value::object();
  out["id"] = shape.id;
  if (with_refs) out["ref"] = windows::format_shape_ref(slide_id, shape.id);
  out["name"] = shape.name;
  out["kind"] = shape_type_name(shape.type);

  if (shape.type == placeholder_type_number) {
    if (shape.placeholder_type) out["role"] = placeholder_type_role(*shape.placeholder_type);
    if (shape.layout_placeholder) out["layout_placeholder"] = *shape.layout_placeholder;
    // Names the content only where it adds something: a chart in a placeholder gives "contains":
    // "chart", while a plain shape, text box or placeholder is passed over.
    if (shape.contained_type && *shape.contained_type != shape_type &&
        *shape.contained_type != placeholder_type_number &&
        *shape.contained_type != text_box_type) {
      out["contains"] = shape_type_name(*shape.contained_type);
    }
  }

  if (shape.box) {
    json::Value box =
        box_json(shape.box->left, shape.box->top, shape.box->width, shape.box->height);
    for (const auto& [key, value] : box.items())
      out[key] = value;
  }

  if (shape.text) {
    // The level tabs and line breaks are added before the cut, so they count towards the limit.
    out["text"] = cut_shape_text(joined_lines(shape));
    if (shape.font) out["font"] = font_json(*shape.font);
  }

  // Other kinds, placeholders and pictures among them, get no fill or outline even when a colour
  // was read.
  if (shape.type == shape_type || shape.type == freeform_type || shape.type == text_box_type) {
    if (readable(shape.fill)) out["fill"] = color_text(shape.fill);
    if (readable(shape.line)) out["outline"] = color_text(shape.line);
  }

  if (shape.selected) out["selected"] = *shape.selected;

  // Declared outside the block because the flags in it are still needed for the items below, after
  // its description has been moved out.
  std::optional<DrawnComponents> drawn;
  if (shape.call_tag) {
    std::vector<ChildDescription> children;
    children.reserve(shape.items.size());
    // Children keep the order of shape.items, since the drawn flags are matched to items by
    // position.
    for (const windows::ShapeDescription& item : shape.items)
      children.push_back(
          {child_ref(item, with_refs, slide_id), item.name, item.text, item.look_tag});
    drawn = describe_drawn_components(*shape.call_tag, children);
    if (drawn) out["component"] = std::move(drawn->description);
  }

  if (!shape.items.empty()) {
    json::Value items = json::Value::array();
    for (std::size_t i = 0; i < shape.items.size(); ++i) {
      // An item beyond the end of the flags, or with no component described, gets the full form.
      // The short form doesn't descend into an item's own items.
      const bool short_form = drawn && i < drawn->drawn.size() && drawn->drawn[i];
      items.push_back(short_form ? drawn_item_json(shape.items[i], with_refs, slide_id)
                                 : slide_snapshot(shape.items[i], with_refs, slide_id));
    }
    out["shapes"] = std::move(items);
  }
  return out;
}

}  // namespace corvella::agent
