// Object-model helpers shared by the slide tools, the deck host and the chart code.
#include "bridge/object_model.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "base/borrow.h"
#include "bridge/shapes.h"
#include "bridge/slide_window.h"
#include "core/ascii.h"

namespace corvella::windows {
namespace {

DispatchResult<ComPtr<IDispatch>> presentations_of(IDispatch* application) {
  return dispatch_get_object(application, "Presentations");
}

// The selection's shapes, each marked when it goes with one of the program's charts (a native
// chart whose shape carries the stored model).
std::vector<SelectedShape> mark_program_charts(IDispatch* application,
                                               std::vector<ComPtr<IDispatch>> shapes) {
  std::vector<SelectedShape> entries;
  entries.reserve(shapes.size());
  for (ComPtr<IDispatch>& shape : shapes) {
    SelectedShape entry{false, 0, std::move(shape)};
    // Both tests must pass: the shape yields a chart id, and a stored model can be read for that
    // id. A failed read leaves the shape in the list as an ordinary one.
    if (std::optional<std::int32_t> chart_id = chart_group_id(entry.shape.get())) {
      auto tag = read_chart_tag(application, nullptr, *chart_id);
      if (tag && tag->has_value()) {
        entry.holds_chart = true;
        entry.chart_id = *chart_id;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The chart windows' chosen charts and order flag; a state being changed right now counts as
// no charts and a clear flag.
ChosenCharts copy_chosen_charts() {
  // The state is copied out so that the borrow ends on return, before the caller makes calls into
  // the host.
  auto state = chosen_charts().try_read();
  if (!state) return {};
  return **state;
}

// The chosen charts as the selection holds them: each found on the current slide, as its group
// when it is a group member.
std::vector<SelectedShape> chosen_chart_entries(IDispatch* application,
                                                const std::vector<std::int32_t>& chart_ids) {
  std::vector<SelectedShape> entries;
  for (std::int32_t chart_id : chart_ids) {
    std::expected<ComPtr<IDispatch>, std::string> shape =
        find_shape_by_id(application, nullptr, chart_id);
    // A chosen chart that can't be found on the slide is dropped without an error.
    if (!shape) continue;
    ComPtr<IDispatch> entry_shape = std::move(*shape);
    if (std::optional<ComPtr<IDispatch>> group = shape_child(entry_shape.get())) {
      entry_shape = std::move(*group);
    }
    // The entry keeps the chart's own id even when its shape is now the enclosing group, so
    // `chart_id` and the shape's `Id` can differ.
    entries.push_back(SelectedShape{true, chart_id, std::move(entry_shape)});
  }
  return entries;
}

// Calls one of the window's conversion methods. A failed call and an answer that is no integer
// both give nothing, which `points_to_screen` takes as a window that can't be measured now.
std::optional<std::int32_t> point_to_pixel(IDispatch* window, std::string_view member,
                                           float points) {
  Variant argument = Variant::r4(points);
  DispatchResult<Variant> value = dispatch_call(window, member, invoke_method, {&argument, 1});
  if (!value) return std::nullopt;
  LONG pixels = 0;
  if (FAILED(VariantToInt32(**value, &pixels))) return std::nullopt;
  return pixels;
}

// The last good mapping together with the slide window it was measured for. Handle and rectangle
// are what later decides whether the mapping still holds; with `slide_window_found` false it is
// never used as a fallback.
struct RememberedMapping {
  bool slide_window_found = false;
  ScreenMapping mapping;
  HWND window = nullptr;
  RECT rect{};
};

// One slot per thread, written and read only by `points_to_screen`. Borrows of it are kept clear
// of host calls, which may re-enter the add-in.
thread_local BorrowCell<RememberedMapping> remembered_mapping;

std::optional<SlideWindow> find_slide_window(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::nullopt;
  return find_slide_window_of(window->get());
}

}  // namespace

// A failure is dropped on purpose of the signature: callers go on without a separate undo entry.
void start_undo_entry(IDispatch* application) {
  DispatchResult<Variant> ignored = dispatch_call(application, "StartNewUndoEntry", invoke_method);
}

std::expected<ComPtr<IDispatch>, std::string> find_presentation(IDispatch* application,
                                                                std::string_view full_name) {
  DispatchResult<ComPtr<IDispatch>> presentations = presentations_of(application);
  if (!presentations) return std::unexpected(powerpoint_error(std::move(presentations.error())));
  DispatchResult<std::int32_t> count = dispatch_get_i32(presentations->get(), "Count");
  if (!count) return std::unexpected(powerpoint_error(std::move(count.error())));

  // `Item` counts from 1. An item that can't be fetched ends the search with an error, while one
  // whose `FullName` can't be read is only passed over.
  for (std::int32_t index = 1; index <= *count; ++index) {
    DispatchResult<ComPtr<IDispatch>> presentation = dispatch_item(presentations->get(), index);
    if (!presentation) return std::unexpected(powerpoint_error(std::move(presentation.error())));
    DispatchResult<std::string> name = dispatch_get_string(presentation->get(), "FullName");
    if (!name) continue;
    // Windows file names ignore case; `close_presentation` compares the same way.
    if (core::equal_ignoring_ascii_case(*name, full_name)) return std::move(*presentation);
  }
  return std::unexpected(std::string(presentation_closed_text));
}

// Closes every open presentation with that path, not just the first. Nothing is reported to the
// caller; only a failed `Close` leaves a trace, in the log.
void close_presentation(IDispatch* application, std::u16string_view path) {
  std::string wanted = oleauto::to_utf8(path);
  DispatchResult<ComPtr<IDispatch>> presentations = presentations_of(application);
  if (!presentations) return;
  DispatchResult<std::int32_t> count = dispatch_get_i32(presentations->get(), "Count");
  if (!count) return;

  // Runs backwards because closing one shifts the later ones down: with three open, closing number
  // 2 turns number 3 into 2, and a forward walk would skip it.
  for (std::int32_t index = *count; index >= 1; --index) {
    DispatchResult<ComPtr<IDispatch>> presentation = dispatch_item(presentations->get(), index);
    if (!presentation) continue;
    DispatchResult<std::string> name = dispatch_get_string(presentation->get(), "FullName");
    if (!name || !core::equal_ignoring_ascii_case(*name, wanted)) continue;
    DispatchResult<Variant> closed = dispatch_call(presentation->get(), "Close", invoke_method);
    if (!closed) {
      write_addin_log(fmt::format("couldn't close {} after inserting its slide: {}", wanted,
                                  closed.error().log_form()));
    }
  }
}

// A failed read gives an empty string, so callers can't tell it from an empty tag.
std::string read_tag(IDispatch* shape) {
  DispatchResult<std::string> text = shape_tag_text(shape, part_tag_name);
  if (!text) return {};
  return std::move(*text);
}

// Joins the host's own selection with the charts chosen in the chart windows. Only a failure to
// read the host's selection is an error; with no chosen charts the selection is returned as it is.
DispatchResult<std::vector<SelectedShape>> selected_shapes(IDispatch* application) {
  DispatchResult<std::vector<ComPtr<IDispatch>>> shapes = active_view_type(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  std::vector<SelectedShape> selected = mark_program_charts(application, std::move(*shapes));

  ChosenCharts chosen = copy_chosen_charts();
  if (!chosen.chart_ids || chosen.chart_ids->empty()) return selected;
  std::vector<SelectedShape> charts = chosen_chart_entries(application, *chosen.chart_ids);

  // `after_selection` decides which list leads. The second list is appended to the first, and each
  // keeps its own order.
  std::vector<SelectedShape>& first = chosen.after_selection ? selected : charts;
  std::vector<SelectedShape>& second = chosen.after_selection ? charts : selected;
  for (SelectedShape& entry : second)
    first.push_back(std::move(entry));
  // `first` is a reference, so without the move the vector and its shape references would be
  // copied.
  return std::move(first);
}

// Replaces the selection with these shapes. An empty span makes no call and leaves the current
// selection alone; a failure part way leaves the earlier shapes selected.
DispatchResult<void> select_shapes(std::span<const ComPtr<IDispatch>> shapes) {
  bool replace = true;
  for (const ComPtr<IDispatch>& shape : shapes) {
    // The first shape passes -1 (true) to replace the old selection, and the others pass 0 to add
    // to it.
    Variant replace_flag = Variant::i4(replace ? -1 : 0);
    DispatchResult<Variant> done =
        dispatch_call(shape.get(), "Select", invoke_method, {&replace_flag, 1});
    if (!done) return std::unexpected(std::move(done.error()));
    replace = false;
  }
  return {};
}

// Shapes with an unreadable `Id` are left out, so the result can be shorter than the input and its
// positions need not match. `chart_parts::shape_ids` fails instead.
std::vector<std::int32_t> shape_ids(std::span<const ComPtr<IDispatch>> shapes) {
  std::vector<std::int32_t> ids;
  ids.reserve(shapes.size());
  for (const ComPtr<IDispatch>& shape : shapes) {
    if (DispatchResult<std::int32_t> id = dispatch_get_i32(shape.get(), "Id")) ids.push_back(*id);
  }
  return ids;
}

std::vector<std::int32_t> shape_ids_except(std::span<const ComPtr<IDispatch>> shapes,
                                           std::int32_t left_out) {
  std::vector<std::int32_t> ids = shape_ids(shapes);
  std::erase(ids, left_out);
  return ids;
}

// Both ends are included and paragraphs count from 1: first 2 and last 4 give three levels. A last
// below first gives an empty list.
std::vector<std::int32_t> paragraph_indent_levels(IDispatch* text_range, std::int32_t first,
                                                  std::int32_t last) {
  std::vector<std::int32_t> levels;
  // Counted in 64 bits: a last paragraph of INT32_MAX must end the walk, not overflow it.
  for (std::int64_t n = first; n <= last; ++n) {
    std::array<Variant, 2> range_args = {Variant::i4(static_cast<LONG>(n)), Variant::i4(1)};
    // Level 1 stands in whenever a step of the read fails, so the result still has one entry per
    // paragraph and entry i belongs to paragraph first + i.
    std::int32_t level = 1;
    DispatchResult<Variant> paragraph =
        dispatch_call(text_range, "Paragraphs", invoke_get, range_args);
    if (paragraph) {
      DispatchResult<ComPtr<IDispatch>> object = object_from_variant(std::move(*paragraph));
      if (object) {
        if (DispatchResult<std::int32_t> read = dispatch_get_i32(object->get(), "IndentLevel")) {
          level = *read;
        }
      }
    }
    levels.push_back(level);
  }
  return levels;
}

// Gives the mapping from slide points to screen pixels. A mapping passed in is returned unchanged
// and at most remembered; otherwise the active window is measured, with the remembered mapping as
// the fallback.
std::optional<ScreenMapping> points_to_screen(IDispatch* application,
                                              std::optional<ScreenMapping> known) {
  if (known) {
    bool have_one = false;
    {
      // The inner scope ends this borrow before `find_slide_window` calls the host, and before the
      // write borrow below.
      auto remembered = remembered_mapping.read();
      have_one = remembered->slide_window_found;
    }
    // A passed-in mapping fills the slot only while no mapping tied to a slide window is there; it
    // doesn't replace a measured one.
    if (!have_one) {
      if (std::optional<SlideWindow> window = find_slide_window(application)) {
        auto slot = remembered_mapping.write();
        *slot = RememberedMapping{true, *known, window->handle, window->rect};
      }
    }
    return known;
  }

  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::nullopt;
  DispatchResult<std::int32_t> view_type = dispatch_get_i32(window->get(), "ViewType");
  constexpr std::int32_t slide_view = 1;
  constexpr std::int32_t normal_view = 9;
  // In other views there is no slide to map onto, so not even the remembered mapping is used.
  if (!view_type || (*view_type != slide_view && *view_type != normal_view)) return std::nullopt;

  std::optional<SlideWindow> slide_window = find_slide_window_of(window->get());
  std::optional<std::int32_t> x0 = points_to_screen_x(window->get(), 0);
  std::optional<std::int32_t> y0 = points_to_screen_y(window->get(), 0);
  // Whole pixels are all the host answers, so the scale is taken over 1000 points to keep rounding
  // small: 200 at point 0 and 1533 at point 1000 give 1.333 pixels per point.
  std::optional<std::int32_t> x1000 = points_to_screen_x(window->get(), 1000);
  std::optional<std::int32_t> y1000 = points_to_screen_y(window->get(), 1000);

  // Equal pixels for both points would make a scale of zero, so they count as a failed
  // measurement.
  if (x0 && y0 && x1000 && y1000 && *x1000 != *x0 && *y1000 != *y0) {
    double dpi_factor = 1.0;
    // A window at 144 DPI gives 1.5. The factor never falls below 1, and it stays 1 when the slide
    // window isn't found.
    if (slide_window) dpi_factor = std::max(slide_window->dpi, 96u) / 96.0;
    ScreenMapping mapping{static_cast<double>(*x0), static_cast<double>(*y0),
                          (*x1000 - *x0) / 1000.0, (*y1000 - *y0) / 1000.0, dpi_factor};
    // Stored even without a slide window; the false flag then keeps it from serving as a fallback
    // and lets a later passed-in mapping take its place.
    auto slot = remembered_mapping.write();
    *slot = RememberedMapping{slide_window.has_value(), mapping,
                              slide_window ? slide_window->handle : nullptr,
                              slide_window ? slide_window->rect : RECT{}};
    return mapping;
  }

  // The window may be between layouts (the conversions fail or answer one pixel for both
  // points); the last mapping still holds while the slide window has not moved.
  if (!slide_window) return std::nullopt;
  auto remembered = remembered_mapping.read();
  // The same handle alone is not enough: a moved or resized window keeps its handle, but its old
  // pixel origin would be wrong.
  if (remembered->slide_window_found && remembered->window == slide_window->handle &&
      remembered->rect == slide_window->rect) {
    return remembered->mapping;
  }
  return std::nullopt;
}

std::optional<std::int32_t> points_to_screen_x(IDispatch* window, float points) {
  return point_to_pixel(window, "PointsToScreenPixelsX", points);
}

std::optional<std::int32_t> points_to_screen_y(IDispatch* window, float points) {
  return point_to_pixel(window, "PointsToScreenPixelsY", points);
}

// Turns a call's error into the text form that the string-based look-ups answer with; an object
// passes through unchanged.
std::expected<ComPtr<IDispatch>, std::string> object_or_error_text(
    DispatchResult<ComPtr<IDispatch>> result) {
  if (!result) return std::unexpected(powerpoint_error(std::move(result.error())));
  return std::move(*result);
}

// Gives the top-left corner of a label box placed around its anchor point, or (0, 0) without a
// point. For a 40 by 10 box at (100, 50), above is (80, 38), below (80, 52), right (102, 45), left
// (58, 45) and centred (80, 45).
std::pair<double, double> label_box_origin(const LabelAnchor& anchor, double width, double height) {
  if (!anchor.point) return {0, 0};
  constexpr double gap = 2;
  auto [x, y] = *anchor.point;
  std::pair<double, double> above{x - width / 2, y - gap - height};
  std::pair<double, double> below{x - width / 2, y + gap};
  std::pair<double, double> right{x + gap, y - height / 2};
  std::pair<double, double> left{x - gap - width, y - height / 2};
  std::pair<double, double> centred{x - width / 2, y - height / 2};
  // The flag picks between two sides for kinds 0, 2 and 3; other kinds, 1 among them, are centred
  // and ignore it.
  switch (anchor.kind) {
    case 0:
      return anchor.flag ? right : above;
    case 2:
      return anchor.flag ? below : right;
    case 3:
      return anchor.flag ? above : left;
    default:
      return centred;
  }
}

}  // namespace corvella::windows
