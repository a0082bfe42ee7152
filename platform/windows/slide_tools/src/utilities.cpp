/*
 * Small building blocks for the slide tools: selection checks, text frames, colours and walks over
 * lists of Office objects. Two ways of reporting errors live side by side. Functions for a single
 * object return a DispatchResult, while the list walks return a plain vector, stop at the first
 * reported failure and leave it in an ErrorSlot or flag. After a walk the caller must therefore
 * look at the slot before trusting the list, which may be cut short.
 */
#include "slide_tools/utilities.h"

#include <initializer_list>

#include "bridge/shapes.h"
#include "slide_tools/neighbours.h"
#include "slide_tools/text_and_tables.h"

namespace corvella::windows {
namespace {

// The object walks that yield an object at the end of a member path.
std::vector<ComPtr<IDispatch>> walk_objects(std::span<const ComPtr<IDispatch>> items,
                                            std::initializer_list<std::string_view> members,
                                            ErrorSlot& error) {
  // On a failure the values found so far are still returned, so a short list comes with a set
  // error. Success never clears the slot, so it should come in empty.
  std::vector<ComPtr<IDispatch>> values;
  for (const ComPtr<IDispatch>& item : items) {
    DispatchResult<ComPtr<IDispatch>> value = object_path(item.get(), members);
    if (!value) {
      error = std::move(value.error());
      break;
    }
    values.push_back(std::move(*value));
  }
  return values;
}

// Takes the whole call result, so a dispatch_call can be wrapped directly and its error passes
// through. Going through VariantToDouble accepts integer as well as floating variants; a value
// that won't convert becomes an error.
DispatchResult<float> number_of(DispatchResult<Variant> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  DOUBLE number = 0;
  if (HRESULT hr = VariantToDouble(**value, &number); FAILED(hr)) {
    return std::unexpected(DispatchError::from_failure(hr));
  }
  return static_cast<float>(number);
}

}  // namespace

// Has three outcomes: an error, the shapes, or an empty optional after the notice was shown. With
// n = 2, one selected shape gives the notice and two or more are all returned.
DispatchResult<std::optional<Shapes>> require_selection(IDispatch* application, std::size_t n,
                                                        std::string_view notice) {
  DispatchResult<Shapes> shapes = active_view_type(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  if (shapes->size() >= n) return std::optional<Shapes>(std::move(*shapes));
  show_notice(notice);
  return std::optional<Shapes>();
}

DispatchResult<std::optional<ComPtr<IDispatch>>> shape_text_frame(IDispatch* shape) {
  DispatchResult<std::int32_t> has = dispatch_get_i32(shape, "HasTextFrame");
  // A shape that can't answer HasTextFrame counts as one without text. Once it has said yes,
  // failing to get the frame is a real error.
  if (!has || *has == 0) return std::optional<ComPtr<IDispatch>>();
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame2");
  if (!frame) return std::unexpected(std::move(frame.error()));
  return std::optional<ComPtr<IDispatch>>(std::move(*frame));
}

// Has no error outcome: whatever can't be read is no_text, the same as a shape without a frame.
WordWrap word_wrap_state(IDispatch* shape) {
  DispatchResult<std::optional<ComPtr<IDispatch>>> frame = shape_text_frame(shape);
  if (!frame || !*frame) return WordWrap::no_text;
  DispatchResult<std::int32_t> wrap = dispatch_get_i32((*frame)->get(), "WordWrap");
  if (!wrap) return WordWrap::no_text;
  // Only -1 is on, so a mixed or unexpected value counts as off.
  return *wrap == -1 ? WordWrap::on : WordWrap::off;
}

// Shapes without a frame are left out, so positions in the result need not match those in the
// selection.
DispatchResult<TextFrames> selection_text_frames(IDispatch* application) {
  DispatchResult<Shapes> shapes = active_view_type(application);
  if (!shapes) return shapes;
  TextFrames frames;
  for (const ComPtr<IDispatch>& shape : *shapes) {
    DispatchResult<std::optional<ComPtr<IDispatch>>> frame = shape_text_frame(shape.get());
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (*frame) frames.push_back(std::move(**frame));
  }
  return frames;
}

// Goes straight to the frame without asking HasTextFrame, so it suits shapes already known to have
// one; merge_text_boxes filters for that first.
DispatchResult<ComPtr<IDispatch>> shape_text_range(IDispatch* shape) {
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame2");
  if (!frame) return frame;
  return dispatch_get_object(frame->get(), "TextRange");
}

DispatchResult<void> fit_to_text(IDispatch* text_frame) {
  // 1 makes the shape grow or shrink to its text; the font size stays as it is.
  return dispatch_put(text_frame, "AutoSize", Variant::i4(1));
}

DispatchResult<ComPtr<IDispatch>> duplicate_shape(IDispatch* shape) {
  DispatchResult<Variant> range = dispatch_call(shape, "Duplicate", invoke_method);
  if (!range) return std::unexpected(std::move(range.error()));
  DispatchResult<ComPtr<IDispatch>> range_object = object_from_variant(std::move(*range));
  if (!range_object) return range_object;
  // Duplicate answers a range of shapes, not a shape, so the copy is its first item.
  return dispatch_item(range_object->get(), 1);
}

DispatchResult<void> put_indexed_item(IDispatch* object, Variant index, Variant value) {
  // The index comes first and the new value last, the order of an indexed property put.
  const Variant args[] = {std::move(index), std::move(value)};
  DispatchResult<Variant> done = dispatch_call(object, "Item", invoke_put, args);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// Reads only the first adjustment, though a shape may have several.
DispatchResult<float> shape_adjustments(IDispatch* shape) {
  DispatchResult<ComPtr<IDispatch>> adjustments = dispatch_get_object(shape, "Adjustments");
  if (!adjustments) return std::unexpected(std::move(adjustments.error()));
  Variant index = Variant::i4(1);
  return number_of(dispatch_call(adjustments->get(), "Item", invoke_get, {&index, 1}));
}

DispatchResult<void> set_theme_color(IDispatch* color_format, core::ThemeColorSlot slot,
                                     float brightness) {
  // The slot goes first, since the brightness is a variation of that colour. If this write fails,
  // the brightness is not touched.
  if (auto done = dispatch_put(color_format, "ObjectThemeColor", Variant::i4(slot)); !done) {
    return done;
  }
  return dispatch_put_f32(color_format, "Brightness", brightness);
}

DispatchResult<void> set_color_format(IDispatch* color_format, const FormatColor& colour) {
  if (const core::Rgb* rgb = std::get_if<core::Rgb>(&colour)) {
    return dispatch_put(color_format, "RGB", Variant::i4(core::rgb_number(*rgb)));
  }
  // Relies on FormatColor holding one of these two types; with a third one, std::get would throw
  // here.
  const ThemeBrightness& theme = std::get<ThemeBrightness>(colour);
  return set_theme_color(color_format, theme.slot, theme.brightness);
}

DispatchResult<std::int32_t> text_length(IDispatch* text_range) {
  return dispatch_get_i32(text_range, "Length");
}

// `p` counts from 1 and has to lie within both `n` and the string. For "a b" with n = 3, position
// 2 is true, while 0 and 4 are false without reading the text.
bool text_space_at(std::int32_t n, std::u16string_view text, std::int32_t p) {
  if (p < 1 || p > n || static_cast<std::size_t>(p) > text.size()) return false;
  const char16_t unit = text[static_cast<std::size_t>(p - 1)];
  // Just these three count: a vertical tab, PowerPoint's line break within a paragraph, or a
  // no-break space does not.
  return unit == u'\t' || unit == u'\r' || unit == u' ';
}

// Works on anything with Visible and ForeColor, which is why fills go through it too.
ColorFormats visible_line_colors(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error) {
  ColorFormats colours;
  for (const ComPtr<IDispatch>& item : items) {
    DispatchResult<std::int32_t> visible = dispatch_get_i32(item.get(), "Visible");
    // An unreadable Visible skips the item without an error, whereas a failed ForeColor below ends
    // the walk.
    if (!visible || *visible == 0) continue;
    DispatchResult<ComPtr<IDispatch>> colour = dispatch_get_object(item.get(), "ForeColor");
    if (!colour) {
      error = std::move(colour.error());
      break;
    }
    colours.push_back(std::move(*colour));
  }
  return colours;
}

std::vector<float> item_font_sizes(IDispatch* collection, std::int32_t first, std::int32_t last,
                                   ErrorSlot& error) {
  std::vector<float> sizes;
  // The wider counter lets the loop end even when `last` is the largest 32-bit value, where a
  // 32-bit one would overflow. Both ends are included: 2 to 4 reads three items, and `first` above
  // `last` reads none.
  for (std::int64_t i = first; i <= last; ++i) {
    Variant index = Variant::i4(static_cast<LONG>(i));
    DispatchResult<Variant> item = dispatch_call(collection, "Item", invoke_method, {&index, 1});
    if (!item) {
      error = std::move(item.error());
      break;
    }
    DispatchResult<ComPtr<IDispatch>> item_object = object_from_variant(std::move(*item));
    if (!item_object) {
      error = std::move(item_object.error());
      break;
    }
    DispatchResult<ComPtr<IDispatch>> font = dispatch_get_object(item_object->get(), "Font");
    if (!font) {
      error = std::move(font.error());
      break;
    }
    DispatchResult<float> size = number_of(dispatch_call(font->get(), "Size", invoke_get));
    if (!size) {
      error = std::move(size.error());
      break;
    }
    sizes.push_back(*size);
  }
  return sizes;
}

// Hidden lines are kept and every failed read is an error, unlike in visible_line_colors. Without
// an error, entry i therefore belongs to item i.
std::vector<LineParts> line_format_parts(std::span<const ComPtr<IDispatch>> items,
                                         ErrorSlot& error) {
  std::vector<LineParts> parts;
  for (const ComPtr<IDispatch>& item : items) {
    constexpr std::string_view line_path[] = {"Format", "Line"};
    DispatchResult<ComPtr<IDispatch>> line = object_path(item.get(), line_path);
    if (!line) {
      error = std::move(line.error());
      break;
    }
    DispatchResult<std::int32_t> visible = dispatch_get_i32(line->get(), "Visible");
    if (!visible) {
      error = std::move(visible.error());
      break;
    }
    DispatchResult<float> weight = number_of(dispatch_call(line->get(), "Weight", invoke_get));
    if (!weight) {
      error = std::move(weight.error());
      break;
    }
    DispatchResult<std::int32_t> dash = dispatch_get_i32(line->get(), "DashStyle");
    if (!dash) {
      error = std::move(dash.error());
      break;
    }
    parts.push_back(LineParts{*visible, *weight, *dash});
  }
  return parts;
}

std::vector<std::int32_t> object_ids(std::span<const ComPtr<IDispatch>> items, bool& failed) {
  std::vector<std::int32_t> ids;
  for (const ComPtr<IDispatch>& item : items) {
    DispatchResult<std::int32_t> id = dispatch_get_i32(item.get(), "Id");
    if (!id) {
      // Only ever set, never cleared, so the caller starts it as false. The reason for the failure
      // is not passed on.
      failed = true;
      break;
    }
    ids.push_back(*id);
  }
  return ids;
}

TextRanges text_ranges_of(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error) {
  return walk_objects(items, {"TextRange"}, error);
}

// Meant for items with a Font, such as text runs; a hidden font fill still gives its colour.
ColorFormats font_fill_colors(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error) {
  return walk_objects(items, {"Font", "Fill", "ForeColor"}, error);
}

FillFormats fill_formats_of(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error) {
  return walk_objects(items, {"Fill"}, error);
}

Shapes shapes_of(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error) {
  return walk_objects(items, {"Shape"}, error);
}

}  // namespace corvella::windows
