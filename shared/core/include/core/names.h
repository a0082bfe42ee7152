// Small name tables shared across the program: the kind of a shape element of slide XML (the
// template checks name shapes by it), the role of a placeholder from its slide XML `type` (the
// agents' layout answers, the python runner and the layout brief show it), and the number of a
// chat harness from the id the settings store (the accounts' settings and model lists key by
// it). All are pure functions of their texts; comparisons are exact and case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvella::core {

// "shape", "picture", "group", "line", "table", "chart", "smartart", "embedded object" or
// "other", from the element's local name and, for a graphic frame, its graphic data's uri.
std::string_view shape_kind_name(std::string_view local_name,
                                 std::optional<std::string_view> graphic_uri = std::nullopt);

// The role of a placeholder, in this numbering. Date, footer, slide number and header are the
// slide furniture that layout answers and briefs leave out.
enum class PlaceholderKind : std::uint8_t {
  title,
  subtitle,
  text,
  content,
  picture,
  chart,
  table,
  smartart,
  media,
  date,
  footer,
  slide_number,
  header,
  other,
};

// The kind of a placeholder from the `type` attribute of its slide XML element ("" when it has
// none, which is content): "title" and "ctrTitle" title, "subTitle" subtitle, "body" text, "obj"
// content, "pic" and "clipArt" picture, "chart", "tbl" table, "dgm" smartart, "media", "dt"
// date, "ftr" footer, "sldNum" slide number, "hdr" header; any other text other.
PlaceholderKind placeholder_kind(std::string_view type);

// The role name the tools show: "title", "subtitle", "text", "content", "picture", "chart",
// "table", "smartart", "media", "date", "footer", "slide number", "header", "other".
std::string_view placeholder_role_name(PlaceholderKind kind);

// Whether the kind is slide furniture: date, footer, slide number or header.
bool is_slide_furniture(PlaceholderKind kind);

// The harness ids in number order.
inline constexpr std::string_view harness_ids[] = {"corvella", "openrouter", "claude-code",
                                                   "codex",    "copilot",    "opencode"};

// The number of a harness id (0 "corvella" ... 5 "opencode"), or none for any other text.
std::optional<std::uint8_t> harness_number(std::string_view id);

}  // namespace corvella::core
