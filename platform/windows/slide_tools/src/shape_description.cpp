#include "slide_tools/shape_description.h"

#include <algorithm>
#include <array>

#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "slide_tools/boxes.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t group_type = 6;

template <class T>
std::optional<T> optional_of(DispatchResult<T> result) {
  if (!result) return std::nullopt;
  return std::move(*result);
}

// The number of paragraphs of a text: its carriage returns plus one.
std::int32_t paragraph_count(std::string_view text) {
  return static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\r')) + 1;
}

DispatchResult<ComPtr<IDispatch>> legacy_text_range(IDispatch* shape) {
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame");
  if (!frame) return frame;
  return dispatch_get_object(frame->get(), "TextRange");
}

std::optional<std::string> read_text(IDispatch* shape) {
  DispatchResult<std::int32_t> has_frame = dispatch_get_i32(shape, "HasTextFrame");
  if (!has_frame || *has_frame == 0) return std::nullopt;
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame");
  if (!frame) return std::nullopt;
  DispatchResult<std::int32_t> has_text = dispatch_get_i32(frame->get(), "HasText");
  if (!has_text || *has_text == 0) return std::nullopt;
  DispatchResult<ComPtr<IDispatch>> range = dispatch_get_object(frame->get(), "TextRange");
  if (!range) return std::nullopt;
  return optional_of(dispatch_get_string(range->get(), "Text"));
}

std::vector<std::int32_t> read_levels(IDispatch* shape, std::string_view text) {
  DispatchResult<ComPtr<IDispatch>> range = legacy_text_range(shape);
  std::vector<std::int32_t> levels;
  if (range) {
    levels = paragraph_indent_levels(range->get(), 1, paragraph_count(text));
  } else {
    levels.assign(static_cast<std::size_t>(paragraph_count(text)), 1);
  }
  if (std::none_of(levels.begin(), levels.end(), [](std::int32_t level) { return level >= 2; })) {
    levels.clear();
  }
  return levels;
}

std::optional<RunFont> read_font(IDispatch* shape) {
  DispatchResult<ComPtr<IDispatch>> range = legacy_text_range(shape);
  if (!range) return std::nullopt;
  const std::array<Variant, 2> first_run = {Variant::i4(1), Variant::i4(1)};
  DispatchResult<Variant> run = dispatch_call(range->get(), "Runs", invoke_get, first_run);
  if (!run) return std::nullopt;
  DispatchResult<ComPtr<IDispatch>> run_object = object_from_variant(std::move(*run));
  if (!run_object) return std::nullopt;
  DispatchResult<ComPtr<IDispatch>> font = dispatch_get_object(run_object->get(), "Font");
  if (!font) return std::nullopt;

  RunFont out;
  out.name = optional_of(dispatch_get_string(font->get(), "Name"));
  out.size = optional_of(dispatch_get_f32(font->get(), "Size"));
  out.bold = dispatch_get_i32(font->get(), "Bold").value_or(0) == -1;
  DispatchResult<ComPtr<IDispatch>> colour = dispatch_get_object(font->get(), "Color");
  out.color = colour ? describe_color(colour->get()) : ShapeColor(UnreadableColor{});
  return out;
}

void read_group(IDispatch* shape, std::optional<std::span<const std::int32_t>> selected_ids,
                ShapeDescription& out) {
  out.call_tag = read_optional_tag(shape, call_tag_name);
  DispatchResult<ComPtr<IDispatch>> group_items = dispatch_get_object(shape, "GroupItems");
  if (!group_items) return;
  DispatchResult<Shapes> items = dispatch_collection_items(group_items->get());
  if (!items) return;
  for (const ComPtr<IDispatch>& item : *items) {
    std::optional<std::string> look;
    if (out.call_tag) look = read_optional_tag(item.get(), look_tag_name);
    ShapeDescription described = describe_shape(item.get(), selected_ids);
    described.look_tag = std::move(look);
    out.items.push_back(std::move(described));
  }
}

}  // namespace

ShapeDescription describe_shape(IDispatch* shape,
                                std::optional<std::span<const std::int32_t>> selected_ids) {
  ShapeDescription out;
  out.name = dispatch_get_string(shape, "Name").value_or(std::string());
  out.type = dispatch_get_i32(shape, "Type").value_or(0);
  DispatchResult<ComPtr<IDispatch>> placeholder = dispatch_get_object(shape, "PlaceholderFormat");
  out.id = dispatch_get_i32(shape, "Id").value_or(0);
  out.text = read_text(shape);
  if (out.text) out.levels = read_levels(shape, *out.text);
  if (out.type == group_type) read_group(shape, selected_ids, out);
  if (selected_ids) {
    out.selected =
        std::find(selected_ids->begin(), selected_ids->end(), out.id) != selected_ids->end();
  }
  if (placeholder) {
    out.placeholder_type = optional_of(dispatch_get_i32(placeholder->get(), "Type"));
    out.contained_type = optional_of(dispatch_get_i32(placeholder->get(), "ContainedType"));
  }
  out.box = optional_of(shape_box(shape));
  if (out.text) out.font = read_font(shape);
  out.fill = describe_format_color(shape, "Fill");
  out.line = describe_format_color(shape, "Line");
  return out;
}

std::optional<std::string> read_optional_tag(IDispatch* shape, std::string_view name) {
  DispatchResult<std::string> text = shape_tag_text(shape, name);
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

ShapeColor describe_color(IDispatch* color_format) {
  DispatchResult<std::int32_t> slot = dispatch_get_i32(color_format, "ObjectThemeColor");
  if (slot && *slot != 0) {
    return ThemeBrightness{*slot, dispatch_get_f32(color_format, "Brightness").value_or(0.0f)};
  }
  DispatchResult<std::int32_t> rgb = dispatch_get_i32(color_format, "RGB");
  if (!rgb) return UnreadableColor{};
  return core::rgb_from_number(*rgb);
}

ShapeColor describe_format_color(IDispatch* shape, std::string_view member) {
  DispatchResult<ComPtr<IDispatch>> format = dispatch_get_object(shape, member);
  if (!format) return UnreadableColor{};
  DispatchResult<std::int32_t> visible = dispatch_get_i32(format->get(), "Visible");
  if (!visible) return UnreadableColor{};
  if (*visible == 0) return NoColor{};
  DispatchResult<ComPtr<IDispatch>> fore = dispatch_get_object(format->get(), "ForeColor");
  if (!fore) return UnreadableColor{};
  return describe_color(fore->get());
}

}  // namespace corvella::windows
