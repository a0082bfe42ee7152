/*
 * Prepares what the agent is told about a slide. match_layout_placeholders writes the layout's
 * facts and the matched placeholder names into the SlideFacts, and get_slide_result turns that
 * into JSON, so the match must run first for those facts to appear. The finished answer can then
 * be paired with a picture as content items, the picture's media type being read from its leading
 * bytes.
 */
#include "agent/tools/slide_answer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "agent/tools/snapshot.h"
#include "agent/tools/template_facts.h"
#include "base/addin_log.h"
#include "json/base64.h"

namespace corvella::agent {
namespace {

using core::PlaceholderKind;

// Points into the layout without owning it, so the masters must stay alive while candidates are in
// use.
struct Candidate {
  const templates::Placeholder* placeholder = nullptr;
  PlaceholderKind kind = PlaceholderKind::other;
};

// The sum of the four differences between the shape's frame and the placeholder's box, in
// 32-bit floats; the largest finite float when either is unknown.
float distance(const std::optional<core::ShapeBox>& frame,
               const std::optional<templates::Frame>& box) {
  // An unknown box ranks behind a known, nearer one but can still be matched when nothing better
  // of its kind is left.
  if (!frame || !box) return std::numeric_limits<float>::max();
  return std::fabs(frame->left - box->left) + std::fabs(frame->top - box->top) +
         std::fabs(frame->width - box->width) + std::fabs(frame->height - box->height);
}

// Compares as unsigned bytes, because where char is signed a prefix byte such as 0x89 would be
// negative and never match.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix,
                       std::size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  return std::equal(
      prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
      [](char expected, std::uint8_t byte) { return static_cast<std::uint8_t>(expected) == byte; });
}

}  // namespace

// Greedy, in slide order: a shape takes the nearest free placeholder of its kind. With two of
// equal size and top at left 0 and 400, a shape at 390 takes the second; a later one at 380 gets
// the first, though it is farther away. Without a layout the slide is left unchanged.
void match_layout_placeholders(windows::SlideFacts& slide,
                               std::span<const templates::Master> masters) {
  const templates::Layout* layout =
      find_layout(masters, slide.layout_name, slide.design_name, slide.design_index);
  if (layout == nullptr) return;
  slide.layout_facts = layout_facts(*layout);

  std::vector<Candidate> candidates;
  for (const templates::Placeholder& placeholder : layout->placeholders) {
    const PlaceholderKind kind = core::placeholder_kind(placeholder.kind);
    if (!core::is_slide_furniture(kind)) candidates.push_back({&placeholder, kind});
  }

  for (windows::ShapeDescription& shape : slide.shapes) {
    if (!shape.placeholder_type) continue;
    const PlaceholderKind kind = placeholder_type_kind(*shape.placeholder_type);
    auto chosen = candidates.end();
    float nearest = 0;
    for (auto at = candidates.begin(); at != candidates.end(); ++at) {
      if (at->kind != kind) continue;
      // std::strong_order gives floats a total order, so even a NaN distance compares in a
      // definite way.
      const float d = distance(shape.box, at->placeholder->frame);
      // Strictly nearer only, so that a tie keeps the earlier placeholder in layout order.
      if (chosen == candidates.end() || std::strong_order(d, nearest) < 0) {
        chosen = at;
        nearest = d;
      }
    }
    if (chosen == candidates.end()) continue;
    shape.layout_placeholder = chosen->placeholder->name;
    // A placeholder serves one shape at most. Its name is copied above because erasing invalidates
    // the iterator.
    candidates.erase(chosen);
  }
}

json::Value get_slide_result(const windows::SlideFacts& slide) {
  json::Value out = json::Value::object();
  out["slide"] = slide.number;
  out["id"] = fmt::format("s{}", slide.slide_id);
  out["slides"] = slide.slide_count;
  out["master"] = slide.design_name;
  out["layout"] = slide.layout_name;
  json::Value size = json::Value::object();
  size["width"] = point_json(slide.width);
  size["height"] = point_json(slide.height);
  out["size"] = std::move(size);
  // Facts are merged at the top level, so a key that repeats one set above replaces it, while
  // "shapes" is written later and wins.
  if (slide.layout_facts.is_object()) {
    for (const auto& [key, value] : slide.layout_facts.items())
      out[key] = value;
  }
  json::Value shapes = json::Value::array();
  for (const windows::ShapeDescription& shape : slide.shapes)
    shapes.push_back(slide_snapshot(shape, true, slide.slide_id));
  out["shapes"] = std::move(shapes);
  return out;
}

std::optional<std::string_view> image_media_type(std::span<const std::uint8_t> bytes) {
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.size() < 3) return std::nullopt;
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(bytes, "GIF87a") || starts_with_bytes(bytes, "GIF89a")) return "image/gif";
  // A RIFF file holds its length in bytes 4 to 7, so the format name is looked for at byte 8.
  if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8))
    return "image/webp";
  return std::nullopt;
}

// The text comes first, and without a picture it is the sole item. Bytes of no known signature are
// labelled image/png.
std::vector<ContentItem> tool_result_with_picture(
    std::string answer, const std::optional<std::vector<std::uint8_t>>& picture) {
  std::vector<ContentItem> content;
  content.reserve(2);
  content.emplace_back(std::in_place_type<TextItem>, std::move(answer));
  if (picture) {
    const std::string_view bytes(reinterpret_cast<const char*>(picture->data()), picture->size());
    content.emplace_back(std::in_place_type<ImageItem>, ImageItem::Source::base64,
                         json::encode_base64(bytes),
                         std::string(image_media_type(*picture).value_or("image/png")));
  }
  return content;
}

void note_no_slide_picture(std::string_view error) {
  windows::write_addin_log(fmt::format("chat: no slide picture: {}", error));
}

}  // namespace corvella::agent
