// Shape look-ups for the parts of a chart's group.
#include "bridge/chart_parts.h"

namespace corvella::windows::chart_parts {

// The first shape whose `Id` can't be read fails the whole call, so on success the ids match the
// shapes one to one and in order.
DispatchResult<std::vector<std::int32_t>> shape_ids(std::span<const ComPtr<IDispatch>> shapes) {
  std::vector<std::int32_t> ids;
  ids.reserve(shapes.size());
  for (const auto& shape : shapes) {
    auto id = dispatch_get_i32(shape.get(), "Id");
    if (!id) return std::unexpected(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

// Walks the group's items one host call at a time. Nothing means a null group or no item with that
// id; an error means that the items themselves could not be listed.
DispatchResult<std::optional<ComPtr<IDispatch>>> group_item_by_id(IDispatch* group,
                                                                  std::int32_t id) {
  if (group == nullptr) return std::nullopt;
  auto items_value = dispatch_call(group, "GroupItems", invoke_get);
  if (!items_value) return std::unexpected(std::move(items_value.error()));
  auto items = object_from_variant(std::move(*items_value));
  if (!items) return std::unexpected(std::move(items.error()));
  auto members = dispatch_collection_items(items->get());
  if (!members) return std::unexpected(std::move(members.error()));
  for (auto& member : *members) {
    auto member_id = dispatch_get_i32(member.get(), "Id");
    // An item whose own `Id` can't be read counts as no match, and the search goes on.
    if (member_id && *member_id == id) return std::optional<ComPtr<IDispatch>>(std::move(member));
  }
  return std::nullopt;
}

// A theme reference, not a font name: text set to it follows the theme's Latin body font.
std::string minor_font_name() {
  return "+mn-lt";
}

}  // namespace corvella::windows::chart_parts
