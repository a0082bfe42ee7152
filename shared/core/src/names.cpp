#include "core/names.h"

namespace corvella::core {
namespace {

std::string_view graphic_frame_kind(std::string_view uri) {
  if (uri.ends_with("/table")) return "table";
  if (uri.ends_with("/chart")) return "chart";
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
  if (local_name == "graphicFrame") return graphic_frame_kind(graphic_uri.value_or(""));
  return "other";
}

std::optional<std::uint8_t> harness_number(std::string_view id) {
  for (std::uint8_t number = 0; number < std::size(harness_ids); ++number) {
    if (harness_ids[number] == id) return number;
  }
  return std::nullopt;
}

}  // namespace corvella::core
