// Small object-model operations the slide tools and their neighbours share: checking that enough
// shapes are selected, a shape's text frame, whole text and word-wrap state, fitting a frame to
// its text, copying a shape, writing an indexed value, setting a colour on a colour format, two
// text helpers of the split-text tool, and walks over lists of objects that read one member path
// per item.
//
// All of them run on the UI thread over the late-bound call layer and report failures as its
// `DispatchError`; nothing is retried.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/dispatch.h"
#include "core/theme_colors.h"

namespace corvella::windows {

// Lists of the object model's objects, named for what they hold.
using Objects = std::vector<ComPtr<IDispatch>>;       // any one kind, said where it is used
using Shapes = std::vector<ComPtr<IDispatch>>;        // Shape
using TextFrames = std::vector<ComPtr<IDispatch>>;    // TextFrame2
using TextRanges = std::vector<ComPtr<IDispatch>>;    // TextRange2: texts, paragraphs, runs
using ColorFormats = std::vector<ComPtr<IDispatch>>;  // ColorFormat
using FillFormats = std::vector<ComPtr<IDispatch>>;   // FillFormat
using TableCells = std::vector<ComPtr<IDispatch>>;    // Cell of a table

// The shapes of the active window's selection when there are at least n; otherwise the notice is
// shown and the answer is none ("refused": the calling tool ends with success).
DispatchResult<std::optional<Shapes>> require_selection(IDispatch* application, std::size_t n,
                                                        std::string_view notice);

// The shape's `TextFrame2` when `HasTextFrame` reads other than 0; none when it reads 0 or can't
// be read; a failing read of `TextFrame2` is the error.
DispatchResult<std::optional<ComPtr<IDispatch>>> shape_text_frame(IDispatch* shape);

// The whole text of a shape: `TextFrame2`, then its `TextRange`.
DispatchResult<ComPtr<IDispatch>> shape_text_range(IDispatch* shape);

// `AutoSize` = 1 on a text frame: its shape is resized to fit the text.
DispatchResult<void> fit_to_text(IDispatch* text_frame);

enum class WordWrap : std::uint8_t { on, off, no_text };

// -1 is on, any other value off; a shape without a text frame, or any failure, is no text.
WordWrap word_wrap_state(IDispatch* shape);

// The text frames of the selected shapes that have one, in selection order.
DispatchResult<TextFrames> selection_text_frames(IDispatch* application);

// `Duplicate`, then item 1 of the range it answers: the copy, on the same slide.
DispatchResult<ComPtr<IDispatch>> duplicate_shape(IDispatch* shape);

// `Item`(index) = value, as a property put.
DispatchResult<void> put_indexed_item(IDispatch* object, Variant index, Variant value);

// The first adjustment value of a shape (`Adjustments`, `Item` 1) as a 32-bit float.
DispatchResult<float> shape_adjustments(IDispatch* shape);

// A colour as a colour format takes it: RGB, or a theme slot with a brightness.
struct ThemeBrightness {
  core::ThemeColorSlot slot = 0;
  float brightness = 0;
  bool operator==(const ThemeBrightness&) const = default;
};
using FormatColor = std::variant<core::Rgb, ThemeBrightness>;

// `ObjectThemeColor` = slot, then `Brightness`; no brightness after a failed slot.
DispatchResult<void> set_theme_color(IDispatch* color_format, core::ThemeColorSlot slot,
                                     float brightness);
// RGB as the integer red + 256 green + 65536 blue, or the theme colour.
DispatchResult<void> set_color_format(IDispatch* color_format, const FormatColor& colour);

// `Length` of a text range.
DispatchResult<std::int32_t> text_length(IDispatch* text_range);

// Whether the 1-based UTF-16 position p of a text of n units holds a tab, a carriage return or a
// space; false for p outside 1 ... n.
bool text_space_at(std::int32_t n, std::u16string_view text, std::int32_t p);

// ---- object walks ----
// Each walk yields one value per item, in order. The first failure goes to the caller's error
// slot and ends the walk; the values yielded before it stay with the caller.

using ErrorSlot = std::optional<DispatchError>;

// `ForeColor` of each line format whose `Visible` reads other than 0 (unreadable: passed over).
ColorFormats visible_line_colors(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error);
// `Item`(i).`Font`.`Size` for i = first ... last of a collection.
std::vector<float> item_font_sizes(IDispatch* collection, std::int32_t first, std::int32_t last,
                                   ErrorSlot& error);

struct LineParts {
  std::int32_t visible = 0;
  float weight = 0;
  std::int32_t dash_style = 0;
  bool operator==(const LineParts&) const = default;
};
// `Visible`, `Weight` and `DashStyle` of each item's `Format`.`Line`.
std::vector<LineParts> line_format_parts(std::span<const ComPtr<IDispatch>> items,
                                         ErrorSlot& error);
// `Id` of each item; a failure sets `failed` and ends the walk.
std::vector<std::int32_t> object_ids(std::span<const ComPtr<IDispatch>> items, bool& failed);
TextRanges text_ranges_of(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error);
// `Font`.`Fill`.`ForeColor` of each item.
ColorFormats font_fill_colors(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error);
FillFormats fill_formats_of(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error);
Shapes shapes_of(std::span<const ComPtr<IDispatch>> items, ErrorSlot& error);

}  // namespace corvella::windows
