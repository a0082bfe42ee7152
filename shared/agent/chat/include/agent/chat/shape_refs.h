// The small helpers of the tool dispatcher: lists of shape refs read and checked to lie on one
// slide, the touched shapes recorded, and what the answers are built from.
//
//   parse_shape_ref_list({"s268:7", "s268:9"})  -> {{268, 7}, {268, 9}}
//   shape_ref_texts(268, {7, 9})                -> {"s268:7", "s268:9"}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/chat/check_finding.h"
#include "agent/chat/references.h"
#include "agent/chat/tool_state.h"
#include "agent/tools/arguments.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace corvella::agent {

using TouchedShapes = std::vector<std::pair<std::int32_t, std::int32_t>>;

// More refs than a slide can hold are refused at once, before any is read or looked for.
inline constexpr std::size_t max_shape_refs = 10000;

// Each text through `parse_shape_ref`, in order; the first refusal is the answer, an empty list
// is refused with "give at least one shape's ref" and one of more than `max_shape_refs` with
// "give at most 10000 shapes' refs at once, not N".
std::expected<std::vector<ShapeRef>, std::string> parse_shape_ref_list(
    std::span<const std::string> texts);

// Whether any ref's slide, through its aliases, is another slide than `slide_id`.
bool refs_leave_slide(const ToolState& state, std::span<const ShapeRef> refs, std::int32_t slide_id,
                      const windows::DeckHost& deck);

std::vector<std::int32_t> shape_ids_of_refs(std::span<const ShapeRef> refs);

// Appends (slide id, id) for every id of `first`, then of `second`.
void add_touched_shapes(TouchedShapes& touched, std::int32_t slide_id,
                        std::span<const std::int32_t> first,
                        std::span<const std::int32_t> second = {});

std::vector<std::string> shape_ref_texts(std::int32_t slide_id,
                                         std::span<const std::int32_t> shape_ids);

// null for none, else a JSON string (an empty text is a string too).
json::Value optional_text_value(const std::optional<std::string>& text);

// The new shape add_shape asks the deck host for: its kind, name and frame, and its look
// checked by `validate_shape_edits`, whose refusal is the answer.
std::expected<windows::NewShape, std::string> new_shape_spec(const AddShape& shape);

// Appends (slide id, shape id) of every edit that keeps its shape; deletions add nothing.
void add_edited_shapes(TouchedShapes& touched, std::span<const windows::ShapeEdit> edits);

// Each finding as `finding_json` writes it with its ref on `slide_id`, in order.
std::vector<json::Value> findings_json(std::span<const CheckFinding> findings,
                                       std::int32_t slide_id);

// Equal after lower-casing both by the full Unicode rules.
bool same_text_ignoring_case(std::string_view a, std::string_view b);

}  // namespace corvella::agent
