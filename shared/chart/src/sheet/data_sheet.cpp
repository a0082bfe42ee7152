/*
 * Converts between chart data and the text rows of the data sheet, and writes an edited sheet back
 * to its chart. Scatter and bubble charts have one row per point; the other kinds have categories
 * down and series across. Reading skips blank rows and columns, so positions in the data can
 * differ from those in the sheet. write_sheet_to_chart parses the rows, reads the chart as it
 * stands, restores numbers that the sheet had merely rounded, prepares the style and then builds
 * the chart package. A failing step on the host ends the write with its error, except the read of
 * the stored model, which may fail.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/build.h"
#include "chart/facts.h"
#include "chart/reshape.h"
#include "chart/sheet.h"
#include "chart/waterfall.h"
#include "chart/worksheet.h"

namespace chart {

namespace {

// The length in bytes of the UTF-8 white space character at the start of `text`, 0 for none.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  // The bytes are compared as unsigned, since a plain char can be signed and values from 0x80
  // upwards would then never match.
  const auto c0 = static_cast<unsigned char>(text[0]);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  if (text.size() >= 2 && c0 == 0xC2) {
    const auto c1 = static_cast<unsigned char>(text[1]);
    if (c1 == 0x85 || c1 == 0xA0) return 2;
  }
  if (text.size() >= 3) {
    const auto c1 = static_cast<unsigned char>(text[1]);
    const auto c2 = static_cast<unsigned char>(text[2]);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
      return 3;                                            // U+2000..200A, 2028, 2029, 202F
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// The length in bytes of the UTF-8 white space character at the end of `text`, 0 for none.
std::size_t trailing_space(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    // The suffix must be one white space character of exactly n bytes. A no-break space fails at n
    // = 1, as its last byte alone is no white space, and matches at n = 2.
    if (leading_space(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

// A position outside the sheet reads as empty, so rows may differ in length. The view refers into
// the sheet, which must outlive it.
std::string_view sheet_cell(const SheetRows& sheet, std::size_t row, std::size_t column) {
  if (row >= sheet.size() || column >= sheet[row].size()) return {};
  return trimmed_cell(sheet[row][column]);
}

std::string optional_number_text(const std::optional<double>& value,
                                 const NumberSeparators& separators) {
  return value ? number_cell_text(*value, separators) : std::string();
}

SheetRows point_sheet(const ChartData& data, const NumberSeparators& separators) {
  SheetRows rows;
  const bool bubble = data.kind == ChartKind::bubble;
  rows.push_back(scatter_sheet_headers(data.kind));
  for (const ScatterPoint& point : scatter_points(data)) {
    // The cells must follow the order of scatter_sheet_headers, and points_from_sheet reads them
    // back by the same positions.
    std::vector<std::string> row{point.name, optional_number_text(point.x, separators),
                                 optional_number_text(point.y, separators)};
    if (bubble) row.push_back(optional_number_text(point.size, separators));
    row.push_back(point.group < data.series.size() ? data.series[point.group].name : std::string());
    row.push_back(point.label);
    rows.push_back(std::move(row));
  }
  return rows;
}

ChartData points_from_sheet(const SheetRows& sheet, ChartKind kind,
                            const NumberSeparators& separators) {
  const bool bubble = kind == ChartKind::bubble;
  const std::size_t n = bubble ? 6 : 5;
  std::vector<ScatterSheetRow> rows;
  // Row 0 holds the headers and isn't read: the columns have fixed meanings here, whatever their
  // headers say.
  for (std::size_t r = 1; r < sheet.size(); ++r) {
    bool used = false;
    for (std::size_t c = 0; c < n && !used; ++c)
      used = !sheet_cell(sheet, r, c).empty();
    // A blank row is left out and not kept as an empty point. A row with any one of its cells
    // filled is kept.
    if (!used) continue;
    ScatterSheetRow row;
    row.name = std::string(sheet_cell(sheet, r, 0));
    row.x = parse_typed_number(sheet_cell(sheet, r, 1), separators);
    row.y = parse_typed_number(sheet_cell(sheet, r, 2), separators);
    if (bubble) row.size = parse_typed_number(sheet_cell(sheet, r, 3), separators);
    // The size column of a bubble chart moves the group and the second label one place to the
    // right.
    row.group = std::string(sheet_cell(sheet, r, bubble ? 4 : 3));
    row.label = std::string(sheet_cell(sheet, r, bubble ? 5 : 4));
    rows.push_back(std::move(row));
  }
  return group_scatter_points(kind, rows);
}

bool is_total_mark(std::string_view cell) {
  return cell == "t" || cell == "T";
}

}  // namespace

std::string_view trimmed_cell(std::string_view text) {
  // Repeats until no white space is left. Text made of white space alone ends up empty, for which
  // both helpers return 0, so the loops end.
  while (std::size_t n = leading_space(text))
    text.remove_prefix(n);
  while (std::size_t n = trailing_space(text))
    text.remove_suffix(n);
  return text;
}

bool sheet_lists_points(ChartKind kind) {
  return kind == ChartKind::scatter || kind == ChartKind::bubble;
}

SheetRows chart_data_to_sheet(const ChartData& data, const NumberSeparators& separators) {
  if (sheet_lists_points(data.kind)) return point_sheet(data, separators);
  SheetRows rows;
  // The corner cell above the category names stays empty.
  std::vector<std::string> header{std::string()};
  for (const ChartSeries& series : data.series)
    header.push_back(series.name);
  rows.push_back(std::move(header));
  for (std::size_t k = 0; k < data.categories.size(); ++k) {
    std::vector<std::string> row{data.categories[k]};
    for (std::size_t i = 0; i < data.series.size(); ++i) {
      // A total cell is written as the letter t in place of its number; sheet_to_chart_data turns
      // the mark back into a total for a waterfall.
      const bool total =
          std::find(data.totals.begin(), data.totals.end(), TotalPair{k, i}) != data.totals.end();
      row.push_back(total ? std::string("t")
                          : optional_number_text(series_value(data, i, k), separators));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

ChartData sheet_to_chart_data(const SheetRows& sheet, ChartKind kind,
                              const NumberSeparators& separators) {
  if (sheet_lists_points(kind)) return points_from_sheet(sheet, kind, separators);
  std::size_t width = 0;
  for (const auto& row : sheet)
    width = std::max(width, row.size());

  // A column counts as a series when its header or one of its cells has text. Column 0 holds the
  // category names and is left out, so a sheet with nothing beside it gives no series.
  std::vector<std::size_t> columns;
  for (std::size_t c = 1; c < width; ++c) {
    for (std::size_t r = 0; r < sheet.size(); ++r) {
      if (!sheet_cell(sheet, r, c).empty()) {
        columns.push_back(c);
        break;
      }
    }
  }
  std::vector<std::size_t> rows;
  for (std::size_t r = 1; r < sheet.size(); ++r) {
    // A category name is enough to keep a row, even when it has no values.
    bool used = !sheet_cell(sheet, r, 0).empty();
    for (std::size_t k = 0; k < columns.size() && !used; ++k)
      used = !sheet_cell(sheet, r, columns[k]).empty();
    if (used) rows.push_back(r);
  }

  ChartData data;
  data.kind = kind;
  for (std::size_t r : rows)
    data.categories.emplace_back(sheet_cell(sheet, r, 0));
  for (std::size_t c : columns) {
    ChartSeries series{std::string(sheet_cell(sheet, 0, c)), {}};
    // Every series gets one entry per kept row, so the values stay in line with the categories.
    for (std::size_t r : rows)
      series.values.push_back(parse_typed_number(sheet_cell(sheet, r, c), separators));
    data.series.push_back(std::move(series));
  }
  if (kind == ChartKind::waterfall) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t k = 0; k < columns.size(); ++k) {
        // Totals are stored by position among the kept rows and columns, not by sheet position. If
        // sheet row 2 is blank and rows 1, 3 and 4 are used, a mark in row 4 belongs to category
        // 2.
        if (is_total_mark(sheet_cell(sheet, rows[i], columns[k]))) data.totals.push_back({i, k});
      }
    }
  }
  return waterfall_columns(std::move(data));
}

void queue_sheet_event(const SheetEventQueue& queue, SheetEvent event) {
  // Without a queue the event is dropped.
  if (queue) queue->push_back(std::move(event));
}

std::vector<Rgb> series_colors(const ChartPlot& plot, std::size_t series) {
  std::vector<Rgb> drawn;
  for (const SeriesLook& look : plot.series_looks) {
    // Hidden and auxiliary looks are skipped, so the colours line up with the remaining series and
    // not with positions in series_looks.
    if (!look.hidden && !look.auxiliary) drawn.push_back(look.rgb);
  }
  std::vector<Rgb> colors;
  if (drawn.empty()) return colors;
  for (std::size_t i = 0; i < series; ++i)
    colors.push_back(drawn[std::min(i, drawn.size() - 1)]);
  return colors;
}

ChartData group_scatter_points(ChartKind kind, const std::vector<ScatterSheetRow>& rows) {
  return scatter_data_from_rows(kind, rows);
}

namespace {

// The sheet shows a number rounded to ten decimals: a cell that still reads as the chart's value
// at the same series and category was not changed and keeps that value exactly.
void keep_untouched_values(ChartData& fresh, const ChartData& before) {
  for (ChartSeries& series : fresh.series) {
    // Series and categories are matched by name, so a value is found again after its row or column
    // has moved. Among equal names the first one counts.
    const auto old = std::find_if(before.series.begin(), before.series.end(),
                                  [&](const ChartSeries& s) { return s.name == series.name; });
    if (old == before.series.end()) continue;
    for (std::size_t k = 0; k < series.values.size() && k < fresh.categories.size(); ++k) {
      // A cell without a number stays that way; the old value isn't brought back.
      if (!series.values[k]) continue;
      const auto at =
          std::find(before.categories.begin(), before.categories.end(), fresh.categories[k]);
      if (at == before.categories.end()) continue;
      const auto j = static_cast<std::size_t>(at - before.categories.begin());
      if (j >= old->values.size() || !old->values[j] || *old->values[j] == *series.values[k])
        continue;
      // Both numbers are compared as the text a cell would show. A stored 1/3 comes back from the
      // sheet as 0.3333333333; the texts agree, so the full value is restored.
      if (number_cell_text(*old->values[j]) == number_cell_text(*series.values[k]))
        series.values[k] = old->values[j];
    }
  }
}

}  // namespace

HostResult<SheetWrite> write_sheet_to_chart(ChartHost& host, ChartId shape_id,
                                            ChartKind opened_kind, const SheetRows& sheet,
                                            const NumberSeparators& separators) {
  // The stored model; a failed read, no record and a record that doesn't read are "no model".
  std::optional<Tag> model;
  if (auto text = host.read_chart_tag(shape_id); text && *text) {
    if (auto parsed = parse_tag(**text)) model = std::move(*parsed);
  }
  // The kind in the stored model wins over the one the sheet was opened with.
  const ChartKind kind = model ? model->kind : opened_kind;
  ChartData fresh = sheet_to_chart_data(sheet, kind, separators);
  // The sheet is checked before ensure_chart_frame and the build, so one without series or
  // categories is turned down before either is called.
  if (fresh.series.empty() || fresh.categories.empty())
    return std::unexpected(std::string(sheet_needs_data_text));
  if (model) {
    if (auto framed = host.ensure_chart_frame(shape_id); !framed)
      return std::unexpected(framed.error());
  }

  auto read = host.read_chart_data(shape_id);
  if (!read) return std::unexpected(read.error());
  // The chart as it stands, to merge the new part with: what its caches hold, not what they
  // claim (as every read of a chart on the slide takes it).
  std::optional<ChartData> current;
  if (kind == ChartKind::waterfall) {
    drop_cache_claims(*read);
    current = sheet_to_data(*read, model ? model->totals : std::vector<TotalPair>{});
  } else {
    ChartData restored = restore_category_texts(std::move(*read), model);
    drop_cache_claims(restored);
    if (model && model->style.other) {
      // When normalizing fails, `current` stays empty. The chart is then built from the sheet
      // without a previous state to merge with.
      if (auto normalized = normalize_chart_data(std::move(restored), model)) {
        current = std::move(*normalized);
      }
    } else {
      current = std::move(restored);
    }
  }

  // A part without its caches: the chart as it stands is its workbook's, so that the merge and
  // the workbook's edit start from the cells the sheet showed.
  if (current) complete_from_workbook(host, shape_id, *current, model);
  // This needs the values completed from the workbook just above. Points have no categories to
  // match by, and a waterfall keeps its values as read from the sheet.
  if (current && !sheet_lists_points(kind) && kind != ChartKind::waterfall)
    keep_untouched_values(fresh, *current);

  // Two styles are kept from here on. `working` describes the chart as it stands and goes into the
  // previous state; `style` is copied from it after the sync and takes the changes for the new
  // chart.
  Style working = model ? copy_style(model->style) : Style{};
  if (current) sync_style_with_slide(host, shape_id, *current, working);
  Style style = copy_style(working);
  // `other` stays when it is at least 1 and below the number of series. With three series 1 and 2
  // are kept, while 0 and 3 are cleared.
  if (style.other && !(*style.other >= 1 && *style.other < fresh.series.size()))
    style.other.reset();
  // Labels are removed when this edit takes the chart over the limit. If the chart was already
  // over it, its label choice is left alone.
  if (too_many_scatter_points(fresh) && !(current && too_many_scatter_points(*current))) {
    style.scatter.labels = {std::nullopt, std::nullopt};
  }
  // This also changes `style`, so it has to run before the style is moved into the new tag.
  ChartData written = apply_category_order(fresh, style);
  // A number of decimals chosen by the user is kept; otherwise it follows the new values.
  if (!style.decimals_chosen) style.decimals = auto_decimals(written.series, style.magnitude);

  const Tag tag = chart_facts(written, std::move(style));
  std::optional<PreviousChart> previous;
  if (current && model) {
    // The previous tag is the stored one with the synced style, so the comparison starts from what
    // the slide shows.
    Tag before = *model;
    before.style = std::move(working);
    previous = PreviousChart{std::move(*current), std::move(before), ChangeOrigin::data_sheet};
  } else if (current) {
    // A chart without the program's record: its part is written anew, its workbook edited.
    Tag before = chart_facts(*current, std::move(working));
    previous =
        PreviousChart{std::move(*current), std::move(before), ChangeOrigin::data_sheet, true};
  }
  // A null previous chart is passed when the current one couldn't be obtained.
  auto built = build_chart_package(host, shape_id, written, tag, std::nullopt,
                                   previous ? &*previous : nullptr);
  if (!built) return std::unexpected(built.error());
  // Braced initializers are evaluated from left to right, so both counts are read before `written`
  // is moved. Changing the order of the fields could break that.
  return SheetWrite{*built, written.categories.size(), written.series.size(), std::move(written),
                    tag};
}

}  // namespace chart
