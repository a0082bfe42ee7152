// Shape look-ups, chart tags and the selection.
#include "bridge/shapes.h"

#include <deque>
#include <utility>

#include <fmt/format.h>

namespace corvella::windows {
namespace {

constexpr std::int32_t group_shape_type = 6;  // msoGroup
constexpr std::size_t shape_cache_capacity = 32;

// A recent `find_shape_by_id` answer. The presentation program hands out a fresh wrapper for
// every read, so the slide is keyed by its presentation's `FullName` and its `SlideID` rather
// than by the object: slide and shape ids repeat across presentations (two copies of one deck).
struct CachedShape {
  std::string presentation;
  std::int32_t slide_id;
  std::int32_t shape_id;
  ComPtr<IDispatch> shape;
};

thread_local BorrowCell<std::deque<CachedShape>> shape_cache;
thread_local BorrowCell<ChosenCharts> chosen_charts_state;

// The cache key of a slide: its presentation's full name and its id.
struct SlideKey {
  std::string presentation;
  std::int32_t slide_id = 0;
};

std::optional<SlideKey> slide_key(IDispatch* slide) {
  DispatchResult<std::int32_t> slide_id = dispatch_get_i32(slide, "SlideID");
  if (!slide_id) return std::nullopt;
  DispatchResult<ComPtr<IDispatch>> presentation = dispatch_get_object(slide, "Parent");
  if (!presentation) return std::nullopt;
  DispatchResult<std::string> name = dispatch_get_string(presentation->get(), "FullName");
  if (!name) return std::nullopt;
  return SlideKey{std::move(*name), *slide_id};
}

std::optional<ComPtr<IDispatch>> cached_shape(const SlideKey& slide, std::int32_t shape_id) {
  ComPtr<IDispatch> candidate;
  {
    auto cache = shape_cache.read();
    for (const CachedShape& entry : *cache) {
      if (entry.slide_id == slide.slide_id && entry.shape_id == shape_id &&
          entry.presentation == slide.presentation) {
        candidate = entry.shape;
      }
    }
  }
  if (!candidate) return std::nullopt;

  // A shape deleted (or undone away) since it was cached fails or answers another id; the entry
  // is then dropped and the slide searched again.
  DispatchResult<std::int32_t> still = dispatch_get_i32(candidate.get(), "Id");
  if (still && *still == shape_id) return candidate;
  std::deque<CachedShape> dropped;
  {
    auto cache = shape_cache.write();
    std::erase_if(*cache, [&](CachedShape& entry) {
      if (entry.shape != candidate) return false;
      dropped.push_back(std::move(entry));
      return true;
    });
  }
  return std::nullopt;
}

void remember_shape(SlideKey slide, std::int32_t shape_id, ComPtr<IDispatch> shape) {
  std::optional<CachedShape> evicted;
  auto cache = shape_cache.write();
  if (cache->size() >= shape_cache_capacity) {
    evicted = std::move(cache->front());
    cache->pop_front();
  }
  cache->push_back(
      CachedShape{std::move(slide.presentation), slide.slide_id, shape_id, std::move(shape)});
}

// Searches a shape collection for the id, descending into each group after its own id did not
// match.
DispatchResult<std::optional<ComPtr<IDispatch>>> search_shapes(IDispatch* shapes,
                                                               std::int32_t shape_id) {
  DispatchResult<std::int32_t> count = dispatch_get_i32(shapes, "Count");
  if (!count) return std::unexpected(std::move(count.error()));
  for (std::int32_t index = 1; index <= *count; ++index) {
    DispatchResult<ComPtr<IDispatch>> item = dispatch_item(shapes, index);
    if (!item) return std::unexpected(std::move(item.error()));
    DispatchResult<std::int32_t> id = dispatch_get_i32(item->get(), "Id");
    if (!id) return std::unexpected(std::move(id.error()));
    if (*id == shape_id) return std::optional<ComPtr<IDispatch>>(std::move(*item));

    DispatchResult<std::int32_t> type = dispatch_get_i32(item->get(), "Type");
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type != group_shape_type) continue;
    DispatchResult<ComPtr<IDispatch>> members = dispatch_get_object(item->get(), "GroupItems");
    if (!members) return std::unexpected(std::move(members.error()));
    auto found = search_shapes(members->get(), shape_id);
    if (!found || *found) return found;
  }
  return std::optional<ComPtr<IDispatch>>();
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

std::expected<ComPtr<IDispatch>, std::string> find_shape_by_id(IDispatch* application,
                                                               IDispatch* slide,
                                                               std::int32_t shape_id) {
  ComPtr<IDispatch> target(slide);
  if (!target) {
    DispatchResult<ComPtr<IDispatch>> current = current_slide(application);
    if (!current) return std::unexpected(powerpoint_error(std::move(current.error())));
    target = std::move(*current);
  }

  std::optional<SlideKey> key = slide_key(target.get());
  if (key) {
    if (std::optional<ComPtr<IDispatch>> hit = cached_shape(*key, shape_id)) return *hit;
  }

  DispatchResult<ComPtr<IDispatch>> shapes = dispatch_get_object(target.get(), "Shapes");
  if (!shapes) return std::unexpected(powerpoint_error(std::move(shapes.error())));
  DispatchResult<std::optional<ComPtr<IDispatch>>> found = search_shapes(shapes->get(), shape_id);
  if (!found) return std::unexpected(powerpoint_error(std::move(found.error())));
  if (!*found) return std::unexpected(fmt::format("no shape with id {} on the slide", shape_id));

  if (key) remember_shape(std::move(*key), shape_id, **found);
  return std::move(**found);
}

void chart_undo_guard() {
  std::deque<CachedShape> released;
  {
    auto cache = shape_cache.write();
    std::swap(*cache, released);
  }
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

}  // namespace corvella::windows
