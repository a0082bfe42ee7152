// Object-model readers that the colour tools, the template check and the chart code share: the
// cells of a table and the shapes that hold a shape's text, the text runs of a shape (of every
// cell of a table), the colour formats of a colour target (fills, outlines with table borders,
// text), the placeholders of a shape collection with their kinds, a chain of members followed
// from an object, a character range of a text, and whether a native chart's value axis shows
// labels.
//
// Reads that only decide a flag (`HasTable`, `Visible`, the text tests of a placeholder, the
// boolean of `HasAxis`) turn their own failure into the harmless answer; every other failure is
// the `DispatchError` of the call, returned unchanged with everything gathered so far released.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/dispatch.h"
#include "core/geometry.h"
#include "core/tool_command.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {

// `Cell`(row, column) of the shape's table, row by row; empty when `HasTable` does not read -1.
DispatchResult<TableCells> table_cells(IDispatch* shape);

// The shapes that hold the shape's text: the `Shape` of every cell of a table, else the shape.
DispatchResult<Shapes> table_cell_shapes(IDispatch* shape);

// Every run (`TextFrame2.TextRange.Runs`) of each text-holding shape that has a text frame.
DispatchResult<TextRanges> text_runs(IDispatch* shape);

// The colour formats (`ColorFormat`) of a colour target. Fill: the `Fill` of each text-holding
// shape; outline: the four `Borders` of every cell of a table (top, left, bottom, right), else
// the shape's `Line`; both keep only formats whose `Visible` reads non-zero. Text: the
// `Font.Fill.ForeColor` of every run, visible or not.
DispatchResult<ColorFormats> shape_color_formats(IDispatch* shape, core::ColorTarget target);

// The placeholder kinds: 0 title, 1 subtitle, 2 body, 3 object, 4 picture, 5 chart, 6 table,
// 7 diagram, 8 media, 9 date, 10 footer, 11 slide number, 12 header, 13 other.
std::uint8_t placeholder_kind(std::int32_t placeholder_type);

struct PlaceholderEntry {
  core::ShapeBox box{};
  std::int32_t id = 0;
  std::uint8_t kind = 13;
  bool empty = false;   // takes text and has none (and holds no chart, table or SmartArt)
  bool listed = false;  // its id is among the ids the caller gave
  bool operator==(const PlaceholderEntry&) const = default;
};

// The placeholders (shapes of `Type` 14) of a shape collection, in collection order.
DispatchResult<std::vector<PlaceholderEntry>> placeholder_shapes(IDispatch* collection,
                                                                 std::span<const std::int32_t> ids);

// The object reached by reading each member in turn; every step must give an object. An empty
// list gives the object itself.
DispatchResult<ComPtr<IDispatch>> object_path(IDispatch* object,
                                              std::span<const std::string_view> names);

// `Characters`(start, length) of a text range.
DispatchResult<ComPtr<IDispatch>> text_characters(IDispatch* text_range, std::int32_t start,
                                                  std::int32_t length);

// Whether the primary value axis of a native chart exists and shows tick labels.
DispatchResult<bool> value_axis_has_labels(IDispatch* chart);

}  // namespace corvella::windows
