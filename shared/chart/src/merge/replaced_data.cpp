// The agent's slide code's changes of its charts' data, written back through the workbook's gate
// (see chart/replaced_data.h).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/build.h"
#include "chart/chart_xml.h"
#include "chart/copied_cells.h"
#include "chart/replaced_data.h"
#include "chart/worksheet.h"

namespace chart {
namespace {

// The table a change gives: a text, a number or null where its JSON holds one, else why not.
std::expected<ChartData, std::string> table_of(const json::Value& value) {
  const std::string bad = "the slide's chart changes list a table that isn't one";
  if (!value.is_object() || !value.contains("categories") || !value.contains("series"))
    return std::unexpected(bad);
  const json::Value& categories = value["categories"];
  const json::Value& series = value["series"];
  if (!categories.is_array() || !series.is_array()) return std::unexpected(bad);
  ChartData data;
  data.kind = ChartKind::clustered;
  for (const json::Value& category : categories) {
    if (!category.is_string()) return std::unexpected(bad);
    data.categories.push_back(category.get<std::string>());
  }
  for (const json::Value& one : series) {
    if (!one.is_object() || !one.contains("name") || !one["name"].is_string() ||
        !one.contains("values") || !one["values"].is_array())
      return std::unexpected(bad);
    ChartSeries out{one["name"].get<std::string>(), {}};
    for (const json::Value& v : one["values"]) {
      if (v.is_null())
        out.values.emplace_back(std::nullopt);
      else if (v.is_number())
        out.values.emplace_back(v.get<double>());
      else
        return std::unexpected(bad);
    }
    out.values.resize(data.categories.size());
    data.series.push_back(std::move(out));
  }
  return data;
}

// The path of the part a relationship target names from the part `source`.
std::string resolved_target(std::string_view source, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::vector<std::string> parts;
  const std::size_t slash = source.rfind('/');
  std::string base =
      slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash));
  std::size_t from = 0;
  while (from <= base.size() && !base.empty()) {
    const std::size_t next = base.find('/', from);
    parts.push_back(base.substr(from, next == std::string::npos ? std::string::npos : next - from));
    if (next == std::string::npos) break;
    from = next + 1;
  }
  std::size_t at = 0;
  while (at <= target.size()) {
    const std::size_t next = target.find('/', at);
    const std::string_view piece =
        target.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (piece != "." && !piece.empty()) {
      parts.emplace_back(piece);
    }
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : "/") + p;
  return out;
}

// The value of the attribute `name` in a relationship's start tag, or "".
std::string relationship_attribute(std::string_view tag, std::string_view name) {
  const std::string key = fmt::format(" {}=\"", name);
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + key.size();
  const std::size_t close = tag.find('"', from);
  if (close == std::string_view::npos) return {};
  return std::string(tag.substr(from, close - from));
}

// The chart as the slide holds it: its part, its relationships and each part they name inside
// the slide (its embedded workbook among them).
CopiedChart slide_chart(const std::vector<ZipEntry>& entries, const ZipEntry& part,
                        const ZipEntry& rels) {
  CopiedChart out{part.data, part.name, {}, rels.data};
  constexpr std::string_view marker = "<Relationship ";
  const std::string_view text = rels.data;
  for (std::size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + 1)) {
    const std::size_t end = text.find('>', at);
    const std::string_view tag = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (relationship_attribute(tag, "TargetMode") == "External") continue;
    const std::string target = resolved_target(part.name, relationship_attribute(tag, "Target"));
    for (const ZipEntry& e : entries)
      if (e.name == target)
        out.parts.push_back({target, relationship_attribute(tag, "Type"), {}, e.data});
  }
  return out;
}

// The holders of a series' formulas, in the program's order: name, categories, values.
constexpr std::array<std::string_view, 3> holders = {"c:tx", "c:cat", "c:val"};

// Where each plotted series (`<c:ser>`) of a part stands in its text, in order.
std::vector<std::pair<std::size_t, std::size_t>> series_spans(std::string_view part) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = part.find("<c:ser>"); at != std::string_view::npos;
       at = part.find("<c:ser>", at + 1)) {
    const std::size_t end = part.find("</c:ser>", at);
    if (end == std::string_view::npos) break;
    out.emplace_back(at, end);
  }
  return out;
}

// Where the first `<c:f>` text inside the series' `holder` stands, or none.
std::optional<std::pair<std::size_t, std::size_t>> formula_span(
    std::string_view part, std::pair<std::size_t, std::size_t> series, std::string_view holder) {
  const std::string_view ser = part.substr(series.first, series.second - series.first);
  const std::size_t at = ser.find(fmt::format("<{}>", holder));
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t end = ser.find(fmt::format("</{}>", holder), at);
  const std::size_t f = ser.find("<c:f>", at);
  if (f == std::string_view::npos || (end != std::string_view::npos && f > end))
    return std::nullopt;
  const std::size_t f_end = ser.find("</c:f>", f);
  if (f_end == std::string_view::npos) return std::nullopt;
  return std::pair{series.first + f + 5, series.first + f_end};
}

// Each plotted series' formulas (name, categories, values; "" where it has none).
std::vector<std::array<std::string, 3>> series_formulas(std::string_view part) {
  std::vector<std::array<std::string, 3>> out;
  for (const auto& span : series_spans(part)) {
    std::array<std::string, 3> one;
    for (std::size_t h = 0; h < holders.size(); ++h)
      if (const auto f = formula_span(part, span, holders[h]))
        one[h] = xml::unescape(part.substr(f->first, f->second - f->first));
    out.push_back(std::move(one));
  }
  return out;
}

// The part with series k's formulas made `formulas(k, holder)` (its own left where that gives
// none), from the last series back so that the earlier spans hold.
template <typename Formulas>
std::string with_series_formulas(std::string part, const Formulas& formulas) {
  const auto spans = series_spans(part);
  for (std::size_t k = spans.size(); k-- > 0;) {
    for (std::size_t h = holders.size(); h-- > 0;) {
      const auto f = formula_span(part, spans[k], holders[h]);
      if (!f) continue;
      const std::optional<std::string> formula = formulas(k, h);
      if (!formula) continue;
      part.replace(f->first, f->second - f->first, xml::escape(*formula));
    }
  }
  return part;
}

// The cell a helper block's plain pick names (`IF(ISNUMBER(B3),B3,NA())`: the table's cell
// drawn at the block's place), or none for any other formula (a break's, a label's).
std::optional<SheetSpot> picked_cell(std::string_view formula) {
  constexpr std::string_view head = "IF(ISNUMBER(";
  if (formula.starts_with('=')) formula.remove_prefix(1);
  if (!formula.starts_with(head)) return std::nullopt;
  const std::size_t close = formula.find(')', head.size());
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view cell = formula.substr(head.size(), close - head.size());
  if (formula.substr(close) != fmt::format("),{},NA())", cell)) return std::nullopt;
  const std::optional<FormulaSpots> spots = formula_spots(cell);
  if (!spots || spots->spots.size() != 1 || !spots->sheet.empty()) return std::nullopt;
  return spots->spots.front();
}

// Whether a helper block's category cell picks the table's category at `cell`
// (`IF(ISBLANK(A3),"",A3)`), as a typed date's `DATE(…)` doesn't.
bool picks_category(std::string_view formula, SheetSpot cell) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  const std::string name = fmt::format("{}{}", column_letters(cell.column + 1), cell.row + 1);
  return formula == fmt::format("IF(ISBLANK({0}),\"\",{0})", name);
}

// A chart drawing its categories through the program's helper block: the sheet category drawn at
// each place (a category order's permutation), whether its category cells pick the table's, or
// why it can't be kept.
struct HelperBlock {
  std::vector<std::uint64_t> rows;
  bool picked_categories = true;
  std::string refusal;
};

// The helper block the old part's values name, or none where they name the table itself.
std::optional<HelperBlock> helper_block(const std::vector<std::array<std::string, 3>>& formulas,
                                        std::string_view workbook, const WorkbookPlace& place) {
  if (formulas.empty() || own_series_cells(place)) return std::nullopt;
  std::vector<std::vector<SheetSpot>> values;
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  for (const auto& f : formulas) {
    const std::optional<FormulaSpots> spots = formula_spots(f[2]);
    if (!spots) return std::nullopt;
    for (const SheetSpot& s : spots->spots) {
      rows = std::max(rows, s.row + 1);
      columns = std::max(columns, s.column + 1);
    }
    values.push_back(spots->spots);
  }
  // Where the first series' values are its table column, the part names the table.
  if (values.front().empty() || values.front().front() == table_spot(place, 1, 1))
    return std::nullopt;
  auto filled = read_filled_cells(workbook, place.sheet, rows, columns);
  if (!filled) return std::nullopt;
  const auto formula_at = [&](SheetSpot s) -> std::string_view {
    for (const FilledCell& cell : *filled)
      if (cell.row == s.row && cell.column == s.column) return cell.formula;
    return {};
  };
  const std::string_view first = formula_at(values.front().front());
  if (!first.starts_with("IF(")) return std::nullopt;
  HelperBlock out;
  const std::size_t m = values.front().size();
  for (std::size_t k = 0; k < values.size() && out.refusal.empty(); ++k) {
    if (values[k].size() != m) out.refusal = "its series name blocks of different lengths";
    for (std::size_t d = 0; d < values[k].size() && out.refusal.empty(); ++d) {
      const std::optional<SheetSpot> cell = picked_cell(formula_at(values[k][d]));
      const std::optional<SheetSpot> column_top = table_spot(place, 0, k + 1);
      if (!cell || !column_top || cell->column != column_top->column || cell->row <= place.row ||
          cell->row - place.row - 1 >= m) {
        out.refusal =
            "the program's helper block beside the table computes more than their order (a "
            "break of the value axis, label texts)";
        break;
      }
      const std::uint64_t i = cell->row - place.row - 1;
      if (k == 0)
        out.rows.push_back(i);
      else if (out.rows[d] != i)
        out.refusal = "its series draw their categories in different orders";
    }
  }
  if (out.refusal.empty() && !is_category_order(out.rows, m))
    out.refusal = "the program's helper block draws a category twice";
  const std::optional<FormulaSpots> categories = formula_spots(formulas.front()[1]);
  for (std::size_t d = 0; out.refusal.empty() && d < m; ++d) {
    const std::optional<SheetSpot> cell = table_spot(place, out.rows[d] + 1, 0);
    out.picked_categories = out.picked_categories && categories && d < categories->spots.size() &&
                            cell && picks_category(formula_at(categories->spots[d]), *cell);
  }
  return out;
}

// The formula of the first categories in levels (`c:multiLvlStrRef`) the part names, or "".
std::string_view levels_formula(std::string_view part) {
  const std::size_t ref = part.find("<c:multiLvlStrRef>");
  if (ref == std::string_view::npos) return {};
  const std::size_t from = part.find("<c:f>", ref);
  const std::size_t to = part.find("</c:f>", ref);
  if (from == std::string_view::npos || to == std::string_view::npos || to < from) return {};
  return part.substr(from + 5, to - from - 5);
}

// The texts of the first series' categories in levels as its part caches them
// (`c:multiLvlStrCache`), each level's, the outermost first; none without such a cache.
std::vector<std::vector<std::string>> cached_levels(std::string_view part) {
  std::vector<std::vector<std::string>> out;
  const std::size_t cache = part.find("<c:multiLvlStrCache>");
  if (cache == std::string_view::npos) return out;
  const std::size_t end = part.find("</c:multiLvlStrCache>", cache);
  if (end == std::string_view::npos) return out;
  const std::string_view inside = part.substr(cache, end - cache);
  std::size_t count = 0;
  if (const std::size_t at = inside.find("<c:ptCount val=\""); at != std::string_view::npos)
    std::from_chars(inside.data() + at + 16, inside.data() + inside.size(), count);
  count = std::min<std::size_t>(count, max_grid_rows);
  for (std::size_t lvl = inside.find("<c:lvl>"); lvl != std::string_view::npos;
       lvl = inside.find("<c:lvl>", lvl + 1)) {
    const std::size_t lvl_end = inside.find("</c:lvl>", lvl);
    const std::string_view level = inside.substr(lvl, lvl_end - lvl);
    std::vector<std::string> texts(count);
    for (std::size_t pt = level.find("<c:pt idx=\""); pt != std::string_view::npos;
         pt = level.find("<c:pt idx=\"", pt + 1)) {
      std::size_t idx = 0;
      const char* from = level.data() + pt + 11;
      if (std::from_chars(from, level.data() + level.size(), idx).ec != std::errc{} || idx >= count)
        continue;
      const std::size_t v = level.find("<c:v>", pt);
      const std::size_t v_end = level.find("</c:v>", pt);
      if (v == std::string_view::npos || v_end == std::string_view::npos || v_end < v) continue;
      texts[idx] = xml::unescape(level.substr(v + 5, v_end - v - 5));
    }
    out.insert(out.begin(), std::move(texts));
  }
  return out;
}

// The written part without the points of its series' caches (`c:cat`, `c:val`) at the
// positions the chart doesn't plot: the caches draw what the chart drew.
std::string without_unplotted_points(std::string part, const WorkbookPlace& place) {
  for (std::size_t at = part.find("<c:ser>"); at != std::string::npos;
       at = part.find("<c:ser>", at + 1)) {
    std::size_t end = part.find("</c:ser>", at);
    if (end == std::string::npos) break;
    for (std::string_view element : {"<c:cat>", "<c:val>"}) {
      const std::size_t open = part.find(element, at);
      if (open == std::string::npos || open > end) continue;
      std::size_t shut = part.find(fmt::format("</{}", element.substr(1)), open);
      if (shut == std::string::npos || shut > end) continue;
      for (std::uint64_t position : place.unplotted) {
        const std::string point = fmt::format("<c:pt idx=\"{}\">", position);
        const std::size_t pt = part.find(point, open);
        if (pt == std::string::npos || pt > shut) continue;
        const std::size_t pt_end = part.find("</c:pt>", pt);
        if (pt_end == std::string::npos || pt_end > shut) continue;
        const std::size_t cut = pt_end + std::string_view("</c:pt>").size() - pt;
        part.erase(pt, cut);
        shut -= cut;
        end -= cut;
      }
    }
  }
  return part;
}

// Where the new data holds the old's categories (as many, each once) in another order: the
// first position whose category moved; none where they stand in order or differ otherwise.
std::optional<std::size_t> reordered_category(const ChartData& before, const ChartData& after) {
  if (after.categories.size() != before.categories.size() || after.categories == before.categories)
    return std::nullopt;
  std::vector<std::string> was = before.categories;
  std::vector<std::string> now = after.categories;
  std::ranges::sort(was);
  std::ranges::sort(now);
  if (was != now || std::ranges::adjacent_find(was) != was.end()) return std::nullopt;
  for (std::size_t i = 0; i < after.categories.size(); ++i)
    if (after.categories[i] != before.categories[i]) return i;
  return std::nullopt;
}

}  // namespace

std::expected<ReplacedChart, WorkbookRefusal> write_replaced_chart_data(const CopiedChart& chart,
                                                                        std::string_view was_part,
                                                                        const ChartData& before,
                                                                        const ChartData& after) {
  if (const std::optional<std::string> why = uneditable_workbook(chart))
    return std::unexpected(WorkbookRefusal{true, unedited_workbook_text(*why)});
  const CopiedPart* book = nullptr;
  for (const CopiedPart& part : chart.parts)
    if (part.rel_type == package_text::package_rel_type) book = &part;
  if (book == nullptr) return ReplacedChart{chart.chart_xml, {}};
  const std::string_view workbook = book->bytes;
  const WorkbookPlace place = part_workbook_place(was_part, workbook);
  // The agent's data has one level of categories: categories in levels are kept only where it
  // changes none of them (its values alone), the part's levels kept as written.
  bool leveled = false;
  for (const auto& span : series_spans(was_part))
    leveled = leveled ||
              was_part.substr(span.first, span.second - span.first).find("<c:multiLvlStrRef>") !=
                  std::string_view::npos;
  // (Its categories as read: each level's label joined, or the innermost level's.)
  ChartData as_read = clone_chart_data(after);
  if (leveled) {
    const std::vector<std::vector<std::string>> levels = cached_levels(was_part);
    const bool kept = after.categories == before.categories ||
                      (!levels.empty() && (after.categories == levels.back() ||
                                           after.categories == category_level_labels(levels)));
    if (!kept)
      return std::unexpected(WorkbookRefusal{true, category_levels_text(levels_formula(was_part))});
    // Its values alone: no category's cell is written.
    as_read.categories = before.categories;
  }
  // The cells the chart doesn't plot (a hidden row, a wholly blank one) the agent's data holds
  // as blank categories: no categories of the table, never written.
  ChartData table_before = clone_chart_data(before);
  if (own_series_cells(place) && !place.unplotted.empty() &&
      table_before.categories.size() == place.series.front().values.size() &&
      as_read.categories.size() >= table_before.categories.size()) {
    for (auto p = place.unplotted.rbegin(); p != place.unplotted.rend(); ++p) {
      const auto at = static_cast<std::size_t>(*p);
      const bool given = !as_read.categories[at].empty() ||
                         std::ranges::any_of(as_read.series, [&](const ChartSeries& series) {
                           return at < series.values.size() && series.values[at].has_value();
                         });
      if (given)
        return std::unexpected(WorkbookRefusal{
            true, own_layout_text(fmt::format(
                      "the new data gives the category at {} values, where the chart plots no "
                      "cell (a row hidden, or wholly blank): show the row in the workbook first",
                      at + 1))});
      for (ChartData* data : {&table_before, &as_read}) {
        data->categories.erase(data->categories.begin() + static_cast<std::ptrdiff_t>(at));
        for (ChartSeries& series : data->series)
          if (at < series.values.size())
            series.values.erase(series.values.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
  }
  // The chart's categories passed in another order than it draws them: the table's rows would
  // each take another category (a formula of the user's reading a row then reads another).
  if (const std::optional<std::size_t> moved = reordered_category(table_before, as_read))
    return std::unexpected(WorkbookRefusal{
        true, own_layout_text(fmt::format(
                  "the new data passes the category \"{}\" where the chart draws \"{}\": pass "
                  "the categories in the order the chart draws them, or order them in the "
                  "presentation program",
                  as_read.categories[*moved], table_before.categories[*moved]))});
  const std::vector<std::array<std::string, 3>> was = series_formulas(was_part);
  const std::optional<HelperBlock> block = helper_block(was, workbook, place);
  if (block && block->refusal.empty() &&
      (after.categories.size() != block->rows.size() || after.series.size() != was.size()))
    return std::unexpected(WorkbookRefusal{
        true, own_layout_text(fmt::format(
                  "they draw {} categories of {} series in an order of their own through the "
                  "program's helper block beside the table: a change keeps that order for as many; "
                  "put the categories in the sheet's order first to change how many",
                  block->rows.size(), was.size()))});
  if (block && !block->refusal.empty())
    return std::unexpected(WorkbookRefusal{true, own_layout_text(block->refusal)});
  if (block && !block->picked_categories && after.categories != before.categories)
    return std::unexpected(WorkbookRefusal{
        true, own_layout_text("their categories are drawn from the program's helper block "
                              "beside the table, which holds them as its own dates")});
  // The table the workbook holds is in the sheet's order; the chart draws the block's.
  const std::vector<std::uint64_t> order = block ? block->rows : std::vector<std::uint64_t>{};
  const SheetCells before_cells = data_block_cells(data_in_sheet_order(table_before, order));
  const SheetCells after_cells = data_block_cells(data_in_sheet_order(as_read, order));
  auto written =
      write_chart_workbook({workbook, place, &before_cells.rows, &after_cells.rows, 0, 0});
  if (!written) return std::unexpected(std::move(written.error()));
  const std::size_t m = as_read.categories.size();
  const auto formulas = [&](std::size_t k, std::size_t h) -> std::optional<std::string> {
    // Under the helper block, each series keeps the old part's formulas: its name in the table,
    // its categories and values in the block.
    if (block) return k < was.size() ? std::optional<std::string>(was[k][h]) : std::nullopt;
    if (k >= after.series.size() || (h > 0 && m == 0)) return std::nullopt;
    const std::string column = column_letters(k + 2);
    const std::string program = h == 0   ? fmt::format("Sheet1!${}$1", column)
                                : h == 1 ? fmt::format("Sheet1!$A$2:$A${}", m + 1)
                                         : fmt::format("Sheet1!${0}$2:${0}${1}", column, m + 1);
    return placed_formula(program, place);
  };
  std::string part = with_series_formulas(chart.chart_xml, formulas);
  if (own_series_cells(place) && !place.unplotted.empty())
    part = without_unplotted_points(std::move(part), place);
  if (leveled) {
    auto kept = with_category_levels(std::move(part), was_part);
    if (!kept) return std::unexpected(WorkbookRefusal{false, std::move(kept.error())});
    part = std::move(*kept);
  }
  return ReplacedChart{std::move(part), std::move(*written)};
}

std::expected<bool, std::string> write_slide_chart_changes(std::vector<ZipEntry>& entries,
                                                           const json::Value& changes) {
  if (!changes.is_array())
    return std::unexpected(std::string("its chart changes aren't a list of changes"));
  bool changed = false;
  for (const json::Value& change : changes) {
    if (!change.is_object() || !change.contains("part") || !change["part"].is_string())
      return std::unexpected(std::string("its chart changes name no chart part"));
    std::string part = change["part"].get<std::string>();
    while (part.starts_with('/'))
      part.erase(0, 1);
    auto before = table_of(change.contains("before") ? change["before"] : json::Value());
    auto after = table_of(change.contains("after") ? change["after"] : json::Value());
    if (!before) return std::unexpected(before.error());
    if (!after) return std::unexpected(after.error());
    const auto find = [&](std::string_view name) -> ZipEntry* {
      for (ZipEntry& e : entries)
        if (e.name == name) return &e;
      return nullptr;
    };
    // A chart the slide no longer holds, or one without a workbook: nothing to write.
    const ZipEntry* chart_part = find(part);
    if (chart_part == nullptr) continue;
    const std::size_t slash = part.rfind('/');
    const std::string rels_name =
        slash == std::string::npos
            ? fmt::format("_rels/{}.rels", part)
            : fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
    const ZipEntry* rels = find(rels_name);
    if (rels == nullptr) continue;
    // The part as it stood before the code changed it: its formulas name the table.
    const std::string was_part = change.contains("was") && change["was"].is_string()
                                     ? change["was"].get<std::string>()
                                     : chart_part->data;
    const CopiedChart standing = slide_chart(entries, *chart_part, *rels);
    std::string book;
    for (const CopiedPart& p : standing.parts)
      if (p.rel_type == package_text::package_rel_type) book = p.target;
    auto written = write_replaced_chart_data(standing, was_part, *before, *after);
    if (!written) {
      if (written.error().in_the_way) return std::unexpected(written.error().text);
      return std::unexpected(
          fmt::format("its chart's workbook couldn't be edited: {}", written.error().text));
    }
    if (written->workbook.empty()) continue;
    for (ZipEntry& e : entries) {
      std::string& now = e.name == part ? written->chart_xml : written->workbook;
      if ((e.name != part && e.name != book) || e.data == now) continue;
      e.data = std::move(now);
      changed = true;
    }
  }
  return changed;
}

}  // namespace chart
