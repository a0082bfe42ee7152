/*
 * Reads PowerPoint shapes through late-bound IDispatch calls and hands back the objects that hold
 * their colours, text and placeholder details. Tables are what shapes the design: table_cells
 * expands a table into its cells, table_cell_shapes turns those into shapes or falls back to the
 * shape itself, and the fill and text paths both build on that. Line colours go from the cells to
 * their borders instead. Helpers that report through an ErrorSlot are turned back into a
 * DispatchResult here, so a failure drops the partial list.
 */
#include "slide_tools/text_and_tables.h"

#include <algorithm>
#include <array>

#include "slide_tools/boxes.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t no_tick_labels = -4142;  // xlTickLabelPositionNone

DispatchResult<std::int32_t> count_of(IDispatch* table, std::string_view member) {
  DispatchResult<ComPtr<IDispatch>> collection = dispatch_get_object(table, member);
  if (!collection) return std::unexpected(std::move(collection.error()));
  return dispatch_get_i32(collection->get(), "Count");
}

// Two steps can fail, the call itself and turning its variant into an object, and both come back
// as the error of one result.
DispatchResult<ComPtr<IDispatch>> call_object(IDispatch* object, std::string_view member,
                                              WORD flags, std::span<const Variant> args) {
  DispatchResult<Variant> value = dispatch_call(object, member, flags, args);
  if (!value) return std::unexpected(std::move(value.error()));
  return object_from_variant(std::move(*value));
}

// Moves each pointer across instead of copying it, so the items of `from` must not be used
// afterwards.
void append(TextRanges& to, TextRanges&& from) {
  for (ComPtr<IDispatch>& item : from)
    to.push_back(std::move(item));
}

// The formats' `ForeColor` where `Visible` reads non-zero.
DispatchResult<ColorFormats> visible_colors(std::span<const ComPtr<IDispatch>> formats) {
  // visible_line_colors reports a failure only through the slot and still returns what it had
  // gathered, so the slot has to be checked before the list is used.
  ErrorSlot error;
  ColorFormats colours = visible_line_colors(formats, error);
  if (error) return std::unexpected(std::move(*error));
  return colours;
}

// A table gives one fill per cell and another shape gives its own. Hidden fills are dropped on the
// way out, so the result can be shorter than the number of cells, or empty.
DispatchResult<ColorFormats> fill_colors(IDispatch* shape) {
  DispatchResult<Shapes> holders = table_cell_shapes(shape);
  if (!holders) return std::unexpected(std::move(holders.error()));
  ErrorSlot error;
  FillFormats fills = fill_formats_of(*holders, error);
  if (error) return std::unexpected(std::move(*error));
  return visible_colors(fills);
}

DispatchResult<ColorFormats> line_colors(IDispatch* shape) {
  DispatchResult<TableCells> cells = table_cells(shape);
  if (!cells) return std::unexpected(std::move(cells.error()));
  std::vector<ComPtr<IDispatch>> lines;  // LineFormat: the shape's line, or the cells' borders
  // No cells means the shape is handled as an ordinary one, whose single Line is the only format
  // to look at.
  if (cells->empty()) {
    DispatchResult<ComPtr<IDispatch>> line = dispatch_get_object(shape, "Line");
    if (!line) return std::unexpected(std::move(line.error()));
    lines.push_back(std::move(*line));
    return visible_colors(lines);
  }
  for (const ComPtr<IDispatch>& cell : *cells) {
    DispatchResult<ComPtr<IDispatch>> borders = dispatch_get_object(cell.get(), "Borders");
    if (!borders) return std::unexpected(std::move(borders.error()));
    // Sides 1 to 4 are top, left, bottom and right; the diagonals, 5 and 6, are left out. A table
    // of 2 rows and 3 columns gives 6 cells and 24 borders, and an edge between two cells is asked
    // for from both of them.
    for (std::int32_t side = 1; side <= 4; ++side) {
      DispatchResult<ComPtr<IDispatch>> border = dispatch_item(borders->get(), side);
      if (!border) return std::unexpected(std::move(border.error()));
      lines.push_back(std::move(*border));
    }
  }
  return visible_colors(lines);
}

// Gives one colour for each text run, in run order. Unlike the fill and line paths it does not
// look at visibility.
DispatchResult<ColorFormats> text_colors(IDispatch* shape) {
  DispatchResult<TextRanges> runs = text_runs(shape);
  if (!runs) return runs;
  ErrorSlot error;
  ColorFormats colours = font_fill_colors(*runs, error);
  if (error) return std::unexpected(std::move(*error));
  return colours;
}

// -1 is Office's true value. A failed read answers false, so callers can't tell it from a real no.
bool reads_minus_one(IDispatch* object, std::string_view member) {
  DispatchResult<std::int32_t> value = dispatch_get_i32(object, member);
  return value && *value == -1;
}

// A placeholder is empty when it takes text, has none, and holds no chart, table or SmartArt;
// any failed read on the way makes it not empty.
bool placeholder_is_empty(IDispatch* shape) {
  if (!reads_minus_one(shape, "HasTextFrame")) return false;
  for (std::string_view holds : {"HasChart", "HasTable", "HasSmartArt"}) {
    DispatchResult<std::int32_t> value = dispatch_get_i32(shape, holds);
    if (!value || *value == -1) return false;
  }
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame2");
  if (!frame) return false;
  DispatchResult<std::int32_t> has_text = dispatch_get_i32(frame->get(), "HasText");
  return has_text && *has_text != -1;
}

}  // namespace

// Lists the cells row by row: with 3 columns, the fourth cell is row 2, column 1. The list is
// empty for a shape without a table, and also when HasTable can't be read; callers take an empty
// list to mean "use the shape itself".
DispatchResult<TableCells> table_cells(IDispatch* shape) {
  if (!reads_minus_one(shape, "HasTable")) return TableCells{};
  DispatchResult<ComPtr<IDispatch>> table = dispatch_get_object(shape, "Table");
  if (!table) return std::unexpected(std::move(table.error()));
  DispatchResult<std::int32_t> rows = count_of(table->get(), "Rows");
  if (!rows) return std::unexpected(std::move(rows.error()));
  DispatchResult<std::int32_t> columns = count_of(table->get(), "Columns");
  if (!columns) return std::unexpected(std::move(columns.error()));

  TableCells cells;
  for (std::int32_t r = 1; r <= *rows; ++r) {
    for (std::int32_t c = 1; c <= *columns; ++c) {
      // Row before column, as Cell takes them, and both count from 1.
      const std::array<Variant, 2> at = {Variant::i4(r), Variant::i4(c)};
      DispatchResult<ComPtr<IDispatch>> cell = call_object(table->get(), "Cell", invoke_method, at);
      if (!cell) return std::unexpected(std::move(cell.error()));
      cells.push_back(std::move(*cell));
    }
  }
  return cells;
}

DispatchResult<Shapes> table_cell_shapes(IDispatch* shape) {
  DispatchResult<TableCells> cells = table_cells(shape);
  if (!cells) return cells;
  if (cells->empty()) return Shapes{ComPtr<IDispatch>(shape)};
  ErrorSlot error;
  Shapes shapes = shapes_of(*cells, error);
  if (error) return std::unexpected(std::move(*error));
  return shapes;
}

// Joins the runs of all holders into one list, in cell order for a table: two cells with 1 and 3
// runs give 4 items. Which cell a run came from is not kept.
DispatchResult<TextRanges> text_runs(IDispatch* shape) {
  DispatchResult<Shapes> holders = table_cell_shapes(shape);
  if (!holders) return holders;
  TextRanges runs;
  for (const ComPtr<IDispatch>& holder : *holders) {
    DispatchResult<std::optional<ComPtr<IDispatch>>> frame = shape_text_frame(holder.get());
    if (!frame) return std::unexpected(std::move(frame.error()));
    // A holder without a text frame is no error; it just adds no runs.
    if (!*frame) continue;
    DispatchResult<ComPtr<IDispatch>> range = dispatch_get_object((*frame)->get(), "TextRange");
    if (!range) return std::unexpected(std::move(range.error()));
    DispatchResult<ComPtr<IDispatch>> range_runs = dispatch_get_object(range->get(), "Runs");
    if (!range_runs) return std::unexpected(std::move(range_runs.error()));
    DispatchResult<TextRanges> items = dispatch_collection_items(range_runs->get());
    if (!items) return items;
    append(runs, std::move(*items));
  }
  return runs;
}

DispatchResult<ColorFormats> shape_color_formats(IDispatch* shape, core::ColorTarget target) {
  switch (target) {
    case core::ColorTarget::fill:
      return fill_colors(shape);
    case core::ColorTarget::line:
      return line_colors(shape);
    case core::ColorTarget::text:
      return text_colors(shape);
  }
  // Reached only by a value outside the three cases. A new target without a case of its own would
  // end here and look like a shape without colours.
  return ColorFormats{};
}

std::uint8_t placeholder_kind(std::int32_t placeholder_type) {
  // Indexed by PowerPoint's placeholder type 1 ... 18.
  static constexpr std::array<std::uint8_t, 19> kinds = {13, 0, 2, 0,  1,  0,  2, 3, 5, 4,
                                                         8,  7, 6, 11, 12, 10, 9, 3, 4};
  // The check has to come before the cast, since a negative type would turn into a huge index.
  // Types 0 and 19 both give 13; slot 0 of the table is there only so that types index it without
  // subtracting 1.
  if (placeholder_type < 1 || placeholder_type > 18) return 13;
  return kinds[static_cast<std::size_t>(placeholder_type)];
}

// Makes one entry per placeholder in collection order. `ids` does not filter the result, it only
// decides each entry's `listed` mark. A failed read abandons the whole list, except inside the
// emptiness test, which turns its failures into "not empty".
DispatchResult<std::vector<PlaceholderEntry>> placeholder_shapes(
    IDispatch* collection, std::span<const std::int32_t> ids) {
  DispatchResult<Shapes> shapes = dispatch_collection_items(collection);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  std::vector<PlaceholderEntry> entries;
  for (const ComPtr<IDispatch>& shape : *shapes) {
    DispatchResult<std::int32_t> type = dispatch_get_i32(shape.get(), "Type");
    if (!type) return std::unexpected(std::move(type.error()));
    // 14 is the shape type for any placeholder. Other shapes must be passed over before
    // PlaceholderFormat is read, because they have none; its own Type, read further down, tells
    // which sort of placeholder it is.
    if (*type != 14) continue;
    PlaceholderEntry entry;
    DispatchResult<std::int32_t> id = dispatch_get_i32(shape.get(), "Id");
    if (!id) return std::unexpected(std::move(id.error()));
    entry.id = *id;
    DispatchResult<ComPtr<IDispatch>> format =
        dispatch_get_object(shape.get(), "PlaceholderFormat");
    if (!format) return std::unexpected(std::move(format.error()));
    DispatchResult<std::int32_t> kind = dispatch_get_i32(format->get(), "Type");
    if (!kind) return std::unexpected(std::move(kind.error()));
    entry.kind = placeholder_kind(*kind);
    entry.empty = placeholder_is_empty(shape.get());
    DispatchResult<ShapeBox> box = shape_box(shape.get());
    if (!box) return std::unexpected(std::move(box.error()));
    entry.box = *box;
    entry.listed = std::find(ids.begin(), ids.end(), entry.id) != ids.end();
    entries.push_back(entry);
  }
  return entries;
}

// Follows the names from left to right: "Format", "Line" reads object.Format.Line. An empty path
// gives the object itself, and the first name that fails ends the walk with its error.
DispatchResult<ComPtr<IDispatch>> object_path(IDispatch* object,
                                              std::span<const std::string_view> names) {
  ComPtr<IDispatch> current(object);
  for (std::string_view name : names) {
    DispatchResult<ComPtr<IDispatch>> next = dispatch_get_object(current.get(), name);
    if (!next) return next;
    current = std::move(*next);
  }
  return current;
}

// `start` counts from 1: start 3 and length 2 on "abcde" give "cd".
DispatchResult<ComPtr<IDispatch>> text_characters(IDispatch* text_range, std::int32_t start,
                                                  std::int32_t length) {
  const std::array<Variant, 2> span = {Variant::i4(start), Variant::i4(length)};
  return call_object(text_range, "Characters", invoke_get, span);
}

DispatchResult<bool> value_axis_has_labels(IDispatch* chart) {
  // 2 is the value axis and 1 the primary group. HasAxis and Axes take the same pair.
  const std::array<Variant, 2> value_axis = {Variant::i4(2), Variant::i4(1)};
  DispatchResult<Variant> has_axis = dispatch_call(chart, "HasAxis", invoke_get, value_axis);
  if (!has_axis) return std::unexpected(std::move(has_axis.error()));
  BOOL shown = FALSE;
  // The axis is asked for only once it is known to exist, as Axes fails for one the chart lacks.
  // An answer that can't be read as a Boolean counts as no axis, not as an error.
  if (FAILED(VariantToBoolean(**has_axis, &shown)) || !shown) return false;
  DispatchResult<ComPtr<IDispatch>> axis = call_object(chart, "Axes", invoke_method, value_axis);
  if (!axis) return std::unexpected(std::move(axis.error()));
  DispatchResult<std::int32_t> position = dispatch_get_i32(axis->get(), "TickLabelPosition");
  if (!position) return std::unexpected(std::move(position.error()));
  return *position != no_tick_labels;
}

}  // namespace corvella::windows
