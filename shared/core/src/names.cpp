/*
 * Turns the short names of slide markup into display words and placeholder kinds, and finds the
 * number of a harness id. The lookups share no state and are case-sensitive. Input they don't know
 * ends in a fallback such as "other" or in an empty optional, so callers need no check beforehand.
 */
#include "core/names.h"

namespace corvella::core {
namespace {

std::string_view graphic_frame_kind(std::string_view uri) {
  if (uri.ends_with("/table")) return "table";
  if (uri.ends_with("/chart")) return "chart";
  // A URI that ends in "chartex" fails the "/chart" test above, so the word is looked for anywhere
  // in the text.
  if (uri.find("chartex") != std::string_view::npos) return "chart";
  if (uri.ends_with("/diagram")) return "smartart";
  return "embedded object";
}

}  // namespace

std::string_view shape_kind_name(std::string_view local_name,
                                 std::optional<std::string_view> graphic_uri) {
  if (local_name == "sp") return "shape";
  if (local_name == "pic") return "picture";
  if (local_name == "grpSp") return "group";
  if (local_name == "cxnSp") return "line";
  // Without a URI the empty text passes none of the tests and the frame is an "embedded object".
  if (local_name == "graphicFrame") return graphic_frame_kind(graphic_uri.value_or(""));
  return "other";
}

PlaceholderKind placeholder_kind(std::string_view type) {
  struct Row {
    std::string_view type;
    PlaceholderKind kind;
  };
  // The empty type has a row of its own: a placeholder without a type is content, while an
  // unlisted type is other.
  static constexpr Row rows[] = {
      {"title", PlaceholderKind::title},
      {"ctrTitle", PlaceholderKind::title},
      {"subTitle", PlaceholderKind::subtitle},
      {"body", PlaceholderKind::text},
      {"obj", PlaceholderKind::content},
      {"", PlaceholderKind::content},
      {"pic", PlaceholderKind::picture},
      {"clipArt", PlaceholderKind::picture},
      {"chart", PlaceholderKind::chart},
      {"tbl", PlaceholderKind::table},
      {"dgm", PlaceholderKind::smartart},
      {"media", PlaceholderKind::media},
      {"dt", PlaceholderKind::date},
      {"ftr", PlaceholderKind::footer},
      {"sldNum", PlaceholderKind::slide_number},
      {"hdr", PlaceholderKind::header},
  };
  for (const Row& row : rows) {
    if (row.type == type) return row.kind;
  }
  return PlaceholderKind::other;
}

std::string_view placeholder_role_name(PlaceholderKind kind) {
  static constexpr std::string_view names[] = {
      "title",    "subtitle", "text", "content", "picture",      "chart",  "table",
      "smartart", "media",    "date", "footer",  "slide number", "header", "other",
  };
  // The value is the index, so names must keep the order of the enumerators. A value past the end
  // reads as the last entry, "other".
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(names) ? names[index] : names[std::size(names) - 1];
}

bool is_slide_furniture(PlaceholderKind kind) {
  return kind == PlaceholderKind::date || kind == PlaceholderKind::footer ||
         kind == PlaceholderKind::slide_number || kind == PlaceholderKind::header;
}

std::optional<std::uint8_t> harness_number(std::string_view id) {
  // The counter is 8 bits wide, so harness_ids must hold at most 255 entries for the loop to end.
  for (std::uint8_t number = 0; number < std::size(harness_ids); ++number) {
    if (harness_ids[number] == id) return number;
  }
  return std::nullopt;
}

}  // namespace corvella::core
