#include "agent/chat/shape_refs.h"

#include <unicode/unistr.h>

#include <fmt/format.h>

#include "agent/chat/tool_summary.h"
#include "agent/tools/shape_edits.h"

namespace corvella::agent {

std::expected<std::vector<ShapeRef>, std::string> parse_shape_ref_list(
    std::span<const std::string> texts) {
  if (texts.empty()) return std::unexpected(std::string("give at least one shape's ref"));
  if (texts.size() > max_shape_refs) {
    return std::unexpected(
        fmt::format("give at most {} shapes' refs at once, not {}", max_shape_refs, texts.size()));
  }
  std::vector<ShapeRef> refs;
  refs.reserve(texts.size());
  for (const std::string& text : texts) {
    auto ref = parse_shape_ref(text);
    if (!ref) return std::unexpected(std::move(ref.error()));
    refs.push_back(*ref);
  }
  return refs;
}

bool refs_leave_slide(const ToolState& state, std::span<const ShapeRef> refs, std::int32_t slide_id,
                      const windows::DeckHost& deck) {
  for (const ShapeRef& ref : refs) {
    if (follow_slide_aliases(state, ref.slide_id, deck) != slide_id) return true;
  }
  return false;
}

std::vector<std::int32_t> shape_ids_of_refs(std::span<const ShapeRef> refs) {
  std::vector<std::int32_t> ids;
  ids.reserve(refs.size());
  for (const ShapeRef& ref : refs)
    ids.push_back(ref.shape_id);
  return ids;
}

void add_touched_shapes(TouchedShapes& touched, std::int32_t slide_id,
                        std::span<const std::int32_t> first, std::span<const std::int32_t> second) {
  for (std::int32_t id : first)
    touched.emplace_back(slide_id, id);
  for (std::int32_t id : second)
    touched.emplace_back(slide_id, id);
}

std::vector<std::string> shape_ref_texts(std::int32_t slide_id,
                                         std::span<const std::int32_t> shape_ids) {
  std::vector<std::string> texts;
  texts.reserve(shape_ids.size());
  for (std::int32_t id : shape_ids)
    texts.push_back(windows::format_shape_ref(slide_id, id));
  return texts;
}

json::Value optional_text_value(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

std::expected<windows::NewShape, std::string> new_shape_spec(const AddShape& shape) {
  auto look = validate_shape_edits(shape.left, shape.top, shape.width, shape.height, shape.look);
  if (!look) return std::unexpected(std::move(look.error()));
  windows::NewShape request;
  request.kind = static_cast<windows::NewKind>(shape.kind);
  request.name = shape.name;
  // The frame goes with the new shape, not with its look.
  request.left = std::exchange(look->left, std::nullopt);
  request.top = std::exchange(look->top, std::nullopt);
  request.width = std::exchange(look->width, std::nullopt);
  request.height = std::exchange(look->height, std::nullopt);
  request.look = std::move(*look);
  return request;
}

void add_edited_shapes(TouchedShapes& touched, std::span<const windows::ShapeEdit> edits) {
  for (const windows::ShapeEdit& edit : edits) {
    if (!edit.delete_shape) touched.emplace_back(edit.slide_id, edit.shape_id);
  }
}

std::vector<json::Value> findings_json(std::span<const CheckFinding> findings,
                                       std::int32_t slide_id) {
  std::vector<json::Value> objects;
  objects.reserve(findings.size());
  for (const CheckFinding& finding : findings)
    objects.push_back(finding_json(finding, true, slide_id));
  return objects;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  std::string lower_a;
  std::string lower_b;
  icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())))
      .toLower()
      .toUTF8String(lower_a);
  icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())))
      .toLower()
      .toUTF8String(lower_b);
  return lower_a == lower_b;
}

}  // namespace corvella::agent
