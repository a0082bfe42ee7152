#include "slide_tools/split_text.h"

#include <algorithm>
#include <array>

#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "oleauto/bstr.h"
#include "slide_tools/neighbours.h"
#include "slide_tools/text_and_tables.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t selection_type_text = 3;
constexpr std::string_view click_in_text = "Click in the text where the box should split.";
constexpr std::string_view cursor_inside =
    "Put the cursor inside the text, not at its start or end.";

DispatchResult<void> delete_characters(IDispatch* range, std::int32_t start, std::int32_t length) {
  DispatchResult<ComPtr<IDispatch>> characters = text_characters(range, start, length);
  if (!characters) return std::unexpected(std::move(characters.error()));
  DispatchResult<Variant> done = dispatch_call(characters->get(), "Delete", invoke_method);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

DispatchResult<void> fit_shape_to_text(IDispatch* shape) {
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame2");
  if (!frame) return std::unexpected(std::move(frame.error()));
  return fit_to_text(frame->get());
}

// The cursor position in the selected text, or none when the selection is no text cursor.
DispatchResult<std::optional<std::int32_t>> cursor_position(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::unexpected(std::move(window.error()));
  DispatchResult<ComPtr<IDispatch>> selection = dispatch_get_object(window->get(), "Selection");
  if (!selection) return std::unexpected(std::move(selection.error()));
  DispatchResult<std::int32_t> type = dispatch_get_i32(selection->get(), "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type != selection_type_text) return std::optional<std::int32_t>();
  DispatchResult<ComPtr<IDispatch>> range = dispatch_get_object(selection->get(), "TextRange2");
  if (!range) return std::unexpected(std::move(range.error()));
  DispatchResult<std::int32_t> start = dispatch_get_i32(range->get(), "Start");
  if (!start) return std::unexpected(std::move(start.error()));
  return std::optional<std::int32_t>(*start);
}

// Steps 9 on: the copy below the source box, each keeping its part of the text.
DispatchResult<void> split(IDispatch* application, IDispatch* source, IDispatch* source_range,
                           std::int32_t n, SplitPoints at, float gap) {
  start_undo_entry(application);
  DispatchResult<ComPtr<IDispatch>> copy = duplicate_shape(source);
  if (!copy) return std::unexpected(std::move(copy.error()));
  if (auto done = delete_characters(source_range, at.end, n - at.end + 1); !done) return done;
  DispatchResult<ComPtr<IDispatch>> copy_range = shape_text_range(copy->get());
  if (!copy_range) return std::unexpected(std::move(copy_range.error()));
  if (auto done = delete_characters(copy_range->get(), 1, at.start - 1); !done) return done;
  if (auto done = fit_shape_to_text(source); !done) return done;
  if (auto done = fit_shape_to_text(copy->get()); !done) return done;

  std::array<float, 3> edges{};
  constexpr std::array<std::string_view, 3> edge_names = {"Left", "Top", "Height"};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    DispatchResult<float> value = dispatch_get_f32(source, edge_names[i]);
    if (!value) return std::unexpected(std::move(value.error()));
    edges[i] = *value;
  }
  if (auto done = dispatch_put_f32(copy->get(), "Left", edges[0]); !done) return done;
  return dispatch_put_f32(copy->get(), "Top", edges[1] + edges[2] + gap);
}

}  // namespace

std::optional<SplitPoints> split_points(std::u16string_view text, std::int32_t n, std::int32_t p) {
  std::int32_t end = p;
  while (text_space_at(n, text, end - 1))
    --end;
  std::int32_t start = p;
  while (text_space_at(n, text, start))
    ++start;
  if (end < 2 || start > n) return std::nullopt;
  return SplitPoints{end, start};
}

DispatchResult<void> split_text_box(IDispatch* application, float gap) {
  DispatchResult<std::optional<std::int32_t>> cursor = cursor_position(application);
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  if (!*cursor) {
    show_notice(click_in_text);
    return {};
  }
  DispatchResult<Shapes> shapes = active_view_type(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  if (shapes->empty()) {
    show_notice(click_in_text);
    return {};
  }
  ComPtr<IDispatch> source = std::move(shapes->front());
  shapes->clear();

  DispatchResult<ComPtr<IDispatch>> range = shape_text_range(source.get());
  if (!range) return std::unexpected(std::move(range.error()));
  DispatchResult<std::int32_t> length = text_length(range->get());
  if (!length) return std::unexpected(std::move(length.error()));
  DispatchResult<std::string> text = dispatch_get_string(range->get(), "Text");
  if (!text) return std::unexpected(std::move(text.error()));
  const std::u16string units = oleauto::to_utf16(*text);
  // A `Length` beyond the text would cut at characters that aren't there.
  const std::int32_t n = std::min(*length, static_cast<std::int32_t>(units.size()));

  std::optional<SplitPoints> at = split_points(units, n, **cursor);
  if (!at) {
    show_notice(cursor_inside);
    return {};
  }
  return split(application, source.get(), range->get(), n, *at, gap);
}

DispatchResult<void> split_text_command(IDispatch* application, const core::ToolCommand& command) {
  return split_text_box(application, command.gap);
}

}  // namespace corvella::windows
