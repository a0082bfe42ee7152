// Shape look-ups, chart tags and the selection.
#include "bridge/shapes.h"

#include <utility>

#include <fmt/format.h>

namespace corvella::windows {
namespace {

constexpr std::int32_t group_shape_type = 6;  // msoGroup
// The shape cache: open while a chart window handles one message, closed otherwise. An entry is
// keyed by the slide object the caller passed (null: the current slide was meant) and the id.
struct CachedShape {
  ComPtr<IDispatch> slide;
  std::int32_t shape_id;
  ComPtr<IDispatch> shape;
};

struct ShapeCache {
  bool open = false;
  std::vector<CachedShape> entries;
};

thread_local BorrowCell<ShapeCache> shape_cache;
thread_local BorrowCell<ChosenCharts> chosen_charts_state;

std::optional<ComPtr<IDispatch>> cached_shape(IDispatch* slide, std::int32_t shape_id) {
  auto cache = shape_cache.try_read();
  if (!cache || !(*cache)->open) return std::nullopt;
  for (const CachedShape& entry : (*cache)->entries) {
    if (entry.slide.get() == slide && entry.shape_id == shape_id) return entry.shape;
  }
  return std::nullopt;
}

// Empties the entries, releasing them outside the borrow.
void release_entries(bool close) {
  std::vector<CachedShape> released;
  auto cache = shape_cache.try_write();
  if (!cache) return;
  std::swap((*cache)->entries, released);
  if (close) (*cache)->open = false;
}

std::optional<bool> holds_native_chart(IDispatch* shape) {
  DispatchResult<std::int32_t> has_chart = dispatch_get_i32(shape, "HasChart");
  if (!has_chart) return std::nullopt;
  return *has_chart == -1;
}

// The `Id` of the one item of the group that holds a native chart; nothing when none or several
// do, or on any failure.
std::optional<std::int32_t> only_chart_in_group(IDispatch* group) {
  DispatchResult<ComPtr<IDispatch>> members = dispatch_get_object(group, "GroupItems");
  if (!members) return std::nullopt;
  DispatchResult<std::vector<ComPtr<IDispatch>>> items = dispatch_collection_items(members->get());
  if (!items) return std::nullopt;
  IDispatch* chart = nullptr;
  for (const ComPtr<IDispatch>& item : *items) {
    std::optional<bool> holds = holds_native_chart(item.get());
    if (!holds) return std::nullopt;
    if (!*holds) continue;
    if (chart != nullptr) return std::nullopt;
    chart = item.get();
  }
  if (chart == nullptr) return std::nullopt;
  DispatchResult<std::int32_t> id = dispatch_get_i32(chart, "Id");
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

std::string powerpoint_error(DispatchError error) {
  std::string text = "PowerPoint: " + error.message();
  error.info.reset();
  return text;
}

DispatchResult<ComPtr<IDispatch>> current_slide(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return window;
  DispatchResult<ComPtr<IDispatch>> view = dispatch_get_object(window->get(), "View");
  if (!view) return view;
  return dispatch_get_object(view->get(), "Slide");
}

std::optional<std::int32_t> active_slide_id(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> slide = current_slide(application);
  if (!slide) return std::nullopt;
  DispatchResult<std::int32_t> id = dispatch_get_i32(slide->get(), "SlideID");
  if (!id) return std::nullopt;
  return *id;
}

DispatchError member_error(std::string_view member, DispatchError failure) {
  std::string text = fmt::format("{}: {}", member, failure.message());
  oleauto::ErrorInfoFields fields;
  fields.description = std::move(text);
  return DispatchError{failure.code, oleauto::make_error_info(fields)};
}

DispatchResult<std::optional<ComPtr<IDispatch>>> search_shapes_by_id(IDispatch* collection,
                                                                     std::int32_t shape_id) {
  DispatchResult<std::int32_t> count = dispatch_get_i32(collection, "Count");
  if (!count) return std::unexpected(std::move(count.error()));
  std::optional<DispatchError> remembered;
  for (std::int32_t index = 1; index <= *count; ++index) {
    DispatchResult<ComPtr<IDispatch>> item = dispatch_item(collection, index);
    if (!item) {
      remembered = member_error("Item", std::move(item.error()));
      continue;
    }
    DispatchResult<std::int32_t> id = dispatch_get_i32(item->get(), "Id");
    if (!id) {
      remembered = member_error("Id", std::move(id.error()));
      continue;
    }
    if (*id == shape_id) return std::optional<ComPtr<IDispatch>>(std::move(*item));
    DispatchResult<std::int32_t> type = dispatch_get_i32(item->get(), "Type");
    if (!type) {
      remembered = member_error("Type", std::move(type.error()));
      continue;
    }
    if (*type != group_shape_type) continue;
    DispatchResult<ComPtr<IDispatch>> members = dispatch_get_object(item->get(), "GroupItems");
    if (!members) {
      remembered = member_error("GroupItems", std::move(members.error()));
      continue;
    }
    auto found = search_shapes_by_id(members->get(), shape_id);
    if (!found) {
      remembered = std::move(found.error());
      continue;
    }
    if (*found) return found;
  }
  if (remembered) return std::unexpected(std::move(*remembered));
  return std::optional<ComPtr<IDispatch>>();
}

void remember_shape(IDispatch* slide, std::int32_t shape_id, IDispatch* shape) {
  auto cache = shape_cache.try_write();
  if (!cache || !(*cache)->open) return;
  (*cache)->entries.push_back(
      CachedShape{ComPtr<IDispatch>(slide), shape_id, ComPtr<IDispatch>(shape)});
}

void forget_cached_shapes() {
  release_entries(false);
}

bool open_shape_cache() {
  auto cache = shape_cache.try_write();
  if (!cache || (*cache)->open) return false;
  (*cache)->open = true;
  return true;
}

void close_shape_cache() {
  release_entries(true);
}

bool shape_cache_open() {
  auto cache = shape_cache.try_read();
  return cache && (*cache)->open;
}

ShapeCacheScope::ShapeCacheScope() : opened_(open_shape_cache()) {}
ShapeCacheScope::~ShapeCacheScope() {
  if (opened_) close_shape_cache();
}

std::expected<ComPtr<IDispatch>, std::string> find_shape_by_id(IDispatch* application,
                                                               IDispatch* slide,
                                                               std::int32_t shape_id) {
  if (std::optional<ComPtr<IDispatch>> hit = cached_shape(slide, shape_id)) return *hit;
  ComPtr<IDispatch> target(slide);
  if (!target) {
    DispatchResult<ComPtr<IDispatch>> current = current_slide(application);
    if (!current)
      return std::unexpected(
          fmt::format("the current slide: {}", powerpoint_error(std::move(current.error()))));
    target = std::move(*current);
  }
  DispatchResult<ComPtr<IDispatch>> shapes = dispatch_get_object(target.get(), "Shapes");
  if (!shapes)
    return std::unexpected(
        fmt::format("the slide's shapes: {}", powerpoint_error(std::move(shapes.error()))));
  DispatchResult<std::optional<ComPtr<IDispatch>>> found =
      search_shapes_by_id(shapes->get(), shape_id);
  if (!found)
    return std::unexpected(fmt::format("looking for shape {}: {}", shape_id,
                                       powerpoint_error(std::move(found.error()))));
  if (!*found) return std::unexpected(fmt::format("there is no shape {} on this slide", shape_id));
  remember_shape(slide, shape_id, (*found)->get());
  return std::move(**found);
}

void chart_undo_guard() {
  forget_cached_shapes();
}

DispatchResult<std::string> shape_tag_text(IDispatch* shape, std::string_view tag_name) {
  DispatchResult<ComPtr<IDispatch>> tags = dispatch_get_object(shape, "Tags");
  if (!tags) return std::unexpected(std::move(tags.error()));
  Variant name = Variant::text(tag_name);
  DispatchResult<Variant> value = dispatch_call(tags->get(), "Item", invoke_get, {&name, 1});
  if (!value) return std::unexpected(std::move(value.error()));
  return variant_text(*value);
}

std::expected<std::optional<std::string>, std::string> read_chart_tag(IDispatch* application,
                                                                      IDispatch* slide,
                                                                      std::int32_t shape_id) {
  std::expected<ComPtr<IDispatch>, std::string> shape =
      find_shape_by_id(application, slide, shape_id);
  if (!shape) return std::unexpected(std::move(shape.error()));
  DispatchResult<std::string> text = shape_tag_text(shape->get(), chart_tag_name);
  if (!text) return std::unexpected(powerpoint_error(std::move(text.error())));
  if (text->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

DispatchResult<std::vector<ComPtr<IDispatch>>> active_view_type(IDispatch* application) {
  using Shapes = std::vector<ComPtr<IDispatch>>;
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return Shapes();

  DispatchResult<ComPtr<IDispatch>> selection = dispatch_get_object(window->get(), "Selection");
  if (!selection) return std::unexpected(std::move(selection.error()));
  DispatchResult<std::int32_t> type = dispatch_get_i32(selection->get(), "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  constexpr std::int32_t shapes_selected = 2;
  constexpr std::int32_t text_selected = 3;
  if (*type != shapes_selected && *type != text_selected) return Shapes();

  DispatchResult<ComPtr<IDispatch>> range = dispatch_get_object(selection->get(), "ShapeRange");
  if (!range) return std::unexpected(std::move(range.error()));
  return dispatch_collection_items(range->get());
}

std::optional<std::int32_t> chart_group_id(IDispatch* shape) {
  std::optional<bool> holds = holds_native_chart(shape);
  if (!holds) return std::nullopt;
  if (*holds) {
    DispatchResult<std::int32_t> id = dispatch_get_i32(shape, "Id");
    if (!id) return std::nullopt;
    return *id;
  }

  DispatchResult<std::int32_t> type = dispatch_get_i32(shape, "Type");
  if (!type) return std::nullopt;
  if (*type == group_shape_type) return only_chart_in_group(shape);

  std::optional<ComPtr<IDispatch>> group = shape_child(shape);
  if (!group) return std::nullopt;
  return only_chart_in_group(group->get());
}

std::optional<ComPtr<IDispatch>> shape_child(IDispatch* shape) {
  DispatchResult<std::int32_t> child = dispatch_get_i32(shape, "Child");
  if (!child || *child != -1) return std::nullopt;
  DispatchResult<ComPtr<IDispatch>> group = dispatch_get_object(shape, "ParentGroup");
  if (!group) return std::nullopt;
  return std::move(*group);
}

BorrowCell<ChosenCharts>& chosen_charts() {
  return chosen_charts_state;
}

std::optional<ComPtr<IDispatch>> shape_has_chart(IDispatch* shape) {
  auto has = dispatch_get_i32(shape, "HasChart");
  if (has && *has == -1) return ComPtr<IDispatch>(shape);
  auto type = dispatch_get_i32(shape, "Type");
  if (!type || *type != 6) return std::nullopt;
  auto items = dispatch_get_object(shape, "GroupItems");
  if (!items) return std::nullopt;
  auto all = dispatch_collection_items(items->get());
  if (!all) return std::nullopt;
  std::optional<ComPtr<IDispatch>> found;
  for (auto& item : *all) {
    auto h = dispatch_get_i32(item.get(), "HasChart");
    if (!h) return std::nullopt;
    if (*h != -1) continue;
    if (found) return std::nullopt;
    found = item;
  }
  return found;
}

}  // namespace corvella::windows
