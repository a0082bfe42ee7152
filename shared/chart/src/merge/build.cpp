// Writing a changed chart back: the patched way keeps the user's own formatting of the chart by
// merging the program's change into the chart part the presentation gives back; every failure on
// that way falls back to a package written from scratch.
#include "chart/build.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "chart/annotation_layout.h"
#include "chart/chart_part.h"
#include "chart/chart_xml.h"
#include "chart/copied_cells.h"
#include "chart/equality.h"
#include "chart/facts.h"
#include "chart/layout.h"
#include "chart/merge.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/sheet.h"
#include "chart/waterfall.h"
#include "chart/worksheet.h"

namespace chart {

namespace {

Bytes to_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string_view as_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::expected<std::string, std::string> merged_part(const std::string& base_text,
                                                    const std::string& fresh_text,
                                                    const std::string& copied_text, bool keep) {
  auto base = parse_element_tree(base_text);
  if (!base) return std::unexpected(base.error());
  auto fresh = parse_element_tree(fresh_text);
  if (!fresh) return std::unexpected(fresh.error());
  auto copied = parse_element_tree(copied_text);
  if (!copied) return std::unexpected(copied.error());
  adopt_name_caches(*copied, *base);
  std::string out(chart_xml_declaration);
  write_element_text(merge_copied_chart(*base, *fresh, *copied, keep), out);
  return out;
}

void collect_series_of(XmlElement& e, std::vector<XmlElement*>& out) {
  for (XmlNode& child : e.children) {
    auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    if (el->name == "c:ser")
      out.push_back(el);
    else
      collect_series_of(*el, out);
  }
}

XmlElement* child_named(XmlElement& e, std::string_view name) {
  for (XmlNode& child : e.children)
    if (auto* el = std::get_if<XmlElement>(&child); el != nullptr && el->name == name) return el;
  return nullptr;
}

std::optional<std::string_view> series_index(XmlElement& ser) {
  const XmlElement* idx = child_named(ser, "c:idx");
  return idx != nullptr ? idx->attribute_value("val") : std::nullopt;
}

// The merged part with each series' name, categories and values (their formulas and whatever
// caches it held) taken back from the chart's own part, series paired by their index: a change of
// looks on a chart whose values could not be read draws what the part drew. An error where the
// two parts' series do not pair one to one.
std::expected<std::string, std::string> with_own_series(const std::string& merged_text,
                                                        const std::string& own_text) {
  auto merged = parse_element_tree(merged_text);
  if (!merged) return std::unexpected(merged.error());
  auto own = parse_element_tree(own_text);
  if (!own) return std::unexpected(own.error());
  std::vector<XmlElement*> to;
  std::vector<XmlElement*> from;
  collect_series_of(*merged, to);
  collect_series_of(*own, from);
  if (to.empty() || to.size() != from.size())
    return std::unexpected(std::string("the chart's series don't pair with its part's"));
  for (std::size_t i = 0; i < to.size(); ++i) {
    if (series_index(*to[i]) != series_index(*from[i]))
      return std::unexpected(std::string("the chart's series don't pair with its part's"));
    for (std::string_view name : {"c:tx", "c:cat", "c:val", "c:xVal", "c:yVal", "c:bubbleSize"}) {
      XmlElement* target = child_named(*to[i], name);
      const XmlElement* source = child_named(*from[i], name);
      if ((target == nullptr) != (source == nullptr))
        return std::unexpected(std::string("the chart's series don't pair with its part's"));
      if (target != nullptr) *target = *source;
    }
  }
  std::string out(chart_xml_declaration);
  write_element_text(*merged, out);
  return out;
}

// The text of an element's text children.
std::string element_text_of(const XmlElement& e) {
  std::string out;
  for (const XmlNode& child : e.children)
    if (const auto* t = std::get_if<std::string>(&child)) out += *t;
  return out;
}

// The formula text of a series' element (its first `c:f` at any depth), "" without one.
std::string element_formula(const XmlElement& e) {
  for (const XmlNode& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    if (el->name == "c:f") return element_text_of(*el);
    if (std::string found = element_formula(*el); !found.empty()) return found;
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> with_category_levels(std::string part,
                                                             std::string_view own_part) {
  if (own_part.find("<c:multiLvlStrRef>") == std::string_view::npos) return part;
  auto own = parse_element_tree(own_part);
  if (!own) return std::unexpected(own.error());
  auto written = parse_element_tree(part);
  if (!written) return std::unexpected(written.error());
  std::vector<XmlElement*> from;
  std::vector<XmlElement*> to;
  collect_series_of(*own, from);
  collect_series_of(*written, to);
  std::map<std::string, const XmlElement*> leveled;
  for (XmlElement* ser : from)
    if (XmlElement* cat = child_named(*ser, "c:cat");
        cat != nullptr && child_named(*cat, "c:multiLvlStrRef") != nullptr)
      leveled.emplace(element_formula(*cat), cat);
  for (XmlElement* ser : to) {
    XmlElement* cat = child_named(*ser, "c:cat");
    if (cat == nullptr) continue;
    const auto found = leveled.find(element_formula(*cat));
    if (found != leveled.end()) *cat = *found->second;
  }
  std::string out(chart_xml_declaration);
  write_element_text(*written, out);
  return out;
}

namespace {

// The copied scatter or bubble part with its cell-range labels put back to the base's.
std::expected<std::string, std::string> reset_labels(const std::string& copied_text,
                                                     const std::string& base_text) {
  auto copied = parse_element_tree(copied_text);
  if (!copied) return std::unexpected(copied.error());
  auto base = parse_element_tree(base_text);
  if (!base) return std::unexpected(base.error());
  reset_cell_range_labels(*copied, &*base);
  std::string out(chart_xml_declaration);
  write_element_text(*copied, out);
  return out;
}

// The chart filter's element for a plot group's series hidden with it (`c15:filteredBarSeries`
// in a `c:barChart`), and the children a series of that group may hold; none for no group.
struct FilterForm {
  std::string_view element;
  bool xy = false;  // values as `c:xVal`/`c:yVal` rather than `c:cat`/`c:val`
  std::initializer_list<std::string_view> own;
};

const FilterForm* filter_form(std::string_view group) {
  static const FilterForm bar{
      "c15:filteredBarSeries",
      false,
      {"c:invertIfNegative", "c:pictureOptions", "c:trendline", "c:errBars", "c:shape"}};
  static const FilterForm line{
      "c15:filteredLineSeries", false, {"c:marker", "c:trendline", "c:errBars", "c:smooth"}};
  static const FilterForm area{
      "c15:filteredAreaSeries", false, {"c:pictureOptions", "c:trendline", "c:errBars"}};
  static const FilterForm pie{"c15:filteredPieSeries", false, {"c:explosion"}};
  static const FilterForm radar{"c15:filteredRadarSeries", false, {"c:marker"}};
  static const FilterForm scatter{
      "c15:filteredScatterSeries", true, {"c:marker", "c:trendline", "c:errBars", "c:smooth"}};
  static const FilterForm bubble{
      "c15:filteredBubbleSeries",
      true,
      {"c:invertIfNegative", "c:trendline", "c:errBars", "c:bubbleSize", "c:bubble3D"}};
  static const std::pair<std::string_view, const FilterForm*> groups[] = {
      {"c:barChart", &bar},         {"c:bar3DChart", &bar},     {"c:lineChart", &line},
      {"c:line3DChart", &line},     {"c:stockChart", &line},    {"c:areaChart", &area},
      {"c:area3DChart", &area},     {"c:pieChart", &pie},       {"c:pie3DChart", &pie},
      {"c:doughnutChart", &pie},    {"c:ofPieChart", &pie},     {"c:radarChart", &radar},
      {"c:scatterChart", &scatter}, {"c:bubbleChart", &bubble},
  };
  for (const auto& [name, form] : groups)
    if (name == group) return form;
  return nullptr;
}

void collect_filtered(const XmlElement& e, std::vector<const XmlElement*>& out) {
  for (const XmlNode& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    if (el->name.starts_with("c15:filtered") && el->name.ends_with("Series"))
      out.push_back(el);
    else
      collect_filtered(*el, out);
  }
}

// A series hidden with the chart filter in the form of the group `form`: its own children (its
// formulas and caches as written), those of its old kind that the new one lacks dropped.
XmlElement filtered_in_form(const XmlElement& ser, const FilterForm& form) {
  static constexpr std::string_view common[] = {"c:idx", "c:order", "c:tx",    "c:spPr",
                                                "c:dPt", "c:dLbls", "c:extLst"};
  XmlElement out;
  out.name = ser.name;
  out.attributes = ser.attributes;
  for (const XmlNode& child : ser.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    XmlElement kept = *el;
    if (form.xy && kept.name == "c:cat") kept.name = "c:xVal";
    if (form.xy && kept.name == "c:val") kept.name = "c:yVal";
    if (!form.xy && kept.name == "c:xVal") kept.name = "c:cat";
    if (!form.xy && kept.name == "c:yVal") kept.name = "c:val";
    const bool values =
        kept.name == (form.xy ? "c:xVal" : "c:cat") || kept.name == (form.xy ? "c:yVal" : "c:val");
    if (values || std::ranges::find(common, kept.name) != std::end(common) ||
        std::ranges::find(form.own, kept.name) != form.own.end())
      out.children.emplace_back(std::move(kept));
  }
  return out;
}

// The written part with the series its chart's own part hides with the chart filter: where the
// change left the part no filtered series (a change of kind writes the new kind's group), each
// goes, hidden, into the first plot group in that group's filtered form, its formulas as written.
std::expected<std::string, std::string> with_filtered_series(std::string part,
                                                             std::string_view own_part) {
  if (own_part.find("c15:filtered") == std::string_view::npos ||
      part.find("c15:filtered") != std::string::npos)
    return part;
  auto own = parse_element_tree(own_part);
  if (!own) return std::unexpected(own.error());
  std::vector<const XmlElement*> hidden;
  collect_filtered(*own, hidden);
  if (hidden.empty()) return part;
  auto written = parse_element_tree(part);
  if (!written) return std::unexpected(written.error());
  XmlElement* chart = child_named(*written, "c:chart");
  XmlElement* area = chart != nullptr ? child_named(*chart, "c:plotArea") : nullptr;
  XmlElement* group = nullptr;
  const FilterForm* form = nullptr;
  for (XmlNode& child : area != nullptr ? area->children : written->children) {
    auto* el = std::get_if<XmlElement>(&child);
    if (el != nullptr && (form = filter_form(el->name)) != nullptr) {
      group = el;
      break;
    }
  }
  if (group == nullptr)
    return std::unexpected(
        std::string("the chart's series hidden with its filter have no kind of chart to stay in"));
  XmlElement filtered;
  filtered.name = std::string(form->element);
  for (const XmlElement* from : hidden) {
    for (const XmlNode& child : from->children) {
      const auto* ser = std::get_if<XmlElement>(&child);
      if (ser != nullptr && ser->name == "c15:ser")
        filtered.children.emplace_back(filtered_in_form(*ser, *form));
    }
  }
  XmlElement ext;
  ext.name = "c:ext";
  ext.attributes = {{"uri", "{02D57815-91ED-43cb-92C2-25804820EDAC}"},
                    {"xmlns:c15", std::string(xml::c15_namespace)}};
  ext.children.emplace_back(std::move(filtered));
  XmlElement* list = child_named(*group, "c:extLst");
  if (list == nullptr) {
    XmlElement made;
    made.name = "c:extLst";
    group->children.emplace_back(std::move(made));
    list = std::get_if<XmlElement>(&group->children.back());
  }
  list->children.emplace_back(std::move(ext));
  std::string out(chart_xml_declaration);
  write_element_text(*written, out);
  return out;
}

struct Prepared {
  ChartPlot plot;
  SheetCells sheet;
};

// The data as the part and its sheet are written: a chart of series without a category (a part
// whose caches held none) keeps one empty category row, so that its references name cells.
ChartData data_for_part(const ChartData& data) {
  ChartData out = clone_chart_data(data);
  const bool scatter =
      data.scatter || data.kind == ChartKind::scatter || data.kind == ChartKind::bubble;
  if (scatter || !out.categories.empty() || out.series.empty()) return out;
  out.categories.emplace_back();
  for (ChartSeries& series : out.series)
    series.values.assign(1, std::nullopt);
  return out;
}

Prepared prepare(const ChartData& data, const ThemePalette& theme, const Tag& tag,
                 const ChartMetrics& sizes) {
  Prepared out{layout_with_other(data, theme, copy_style(tag.style), sizes), {}};
  out.sheet = build_sheet_cells(data, out.plot);
  return out;
}

std::string grid_text(const CellValue& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* number = std::get_if<double>(&cell)) return fmt::format("{}", *number);
  return {};
}

// The cell (row and column from 0) a series name refers to when it is a cell reference
// (`Sheet1!$B$1`, `'My data'!B1`): the text a part without a name cache gives, not a name.
std::optional<std::pair<std::size_t, std::size_t>> referenced_cell(std::string_view name) {
  const std::size_t bang = name.rfind('!');
  if (bang == std::string_view::npos || bang == 0) return std::nullopt;
  std::string_view cell = name.substr(bang + 1);
  if (!cell.empty() && cell.front() == '$') cell.remove_prefix(1);
  std::size_t column = 0;
  std::size_t letters = 0;
  for (; letters < cell.size() && cell[letters] >= 'A' && cell[letters] <= 'Z'; ++letters)
    column = column * 26 + static_cast<std::size_t>(cell[letters] - 'A' + 1);
  if (letters == 0 || letters > 3) return std::nullopt;
  cell.remove_prefix(letters);
  if (!cell.empty() && cell.front() == '$') cell.remove_prefix(1);
  std::size_t row = 0;
  if (cell.empty() || cell.size() > 7) return std::nullopt;
  for (char c : cell) {
    if (c < '0' || c > '9') return std::nullopt;
    row = row * 10 + static_cast<std::size_t>(c - '0');
  }
  if (row == 0) return std::nullopt;
  return std::pair{row - 1, column - 1};
}

// The cells of the chart's workbook where its caches held nothing (no cache at all, a count of
// points they do not hold, numbers that are not finite), in both the chart read before the
// change and the data to write: the workbook keeps what the caches could not give, so the chart
// is written with it rather than the workbook emptied.
//
// A series name that is its cell's reference takes that cell's text, for every kind. The values
// are read from the plain data block only (names in row 1, categories in column A, series p in
// column p + 2; a waterfall's steps in the columns after its plotted ones, with its total rows
// marked in the column after them), and only when its names agree with the chart's and the
// change took no category away (rows it added, a paste into the sheet, leave the workbook's
// further rows standing).
// Whether a chart read holds every name, category and value itself: its workbook has nothing to
// give it (a waterfall's total rows excepted, which its workbook marks).
bool read_whole(const ChartData& data) {
  if (data.kind == ChartKind::waterfall || data.categories.empty()) return false;
  if (std::ranges::any_of(data.categories, [](const std::string& c) { return c.empty(); }))
    return false;
  return std::ranges::all_of(data.series, [&](const ChartSeries& series) {
    return !referenced_cell(series.name) && series.values.size() == data.categories.size() &&
           std::ranges::all_of(series.values, [](const auto& v) { return v.has_value(); });
  });
}

const CopiedPart* workbook_of(const CopiedChart& copied) {
  const CopiedPart* workbook = nullptr;
  for (const CopiedPart& part : copied.parts)
    if (part.rel_type == package_text::package_rel_type) workbook = &part;
  return workbook;
}

bool scatter_kind(const ChartData& data) {
  return data.scatter || data.kind == ChartKind::scatter || data.kind == ChartKind::bubble;
}

// The place of the chart's table its part names; a waterfall's and a scatter's own sheets are
// the program's layout from its corner, whatever their series name.
WorkbookPlace table_place(const CopiedChart& copied, const CopiedPart& workbook,
                          const ChartData& data) {
  WorkbookPlace place = part_workbook_place(copied.chart_xml, workbook.bytes);
  if (data.kind == ChartKind::waterfall || scatter_kind(data)) {
    place.series.clear();
    place.unplotted.clear();
  }
  return place;
}

// The part's formula of categories standing in levels, or none.
const std::string* leveled_categories(const WorkbookPlace& place) {
  if (!own_series_cells(place) || place.series.front().category_levels.empty()) return nullptr;
  return &place.series.front().categories_formula;
}

// The cells of the chart's table where its part's formulas name it (its sheet, its anchor:
// `place`), as if it began at A1: `columns` columns and the sheet's rows up to its `rows`-th.
std::expected<CellGrid, std::string> read_table_grid(const CopiedPart& workbook,
                                                     const WorkbookPlace& place,
                                                     std::size_t columns, std::size_t rows,
                                                     bool dated_categories) {
  if (own_series_cells(place)) {
    // Each series' own cells, gathered into the table as the program lays it out.
    SheetSpot last;
    for (const SeriesPlace& series : place.series) {
      std::vector<SheetSpot> spots = series.categories;
      spots.insert(spots.end(), series.values.begin(), series.values.end());
      if (series.name) spots.push_back(*series.name);
      for (const SheetSpot& spot : spots) {
        last.row = std::max(last.row, spot.row);
        last.column = std::max(last.column, spot.column);
      }
    }
    std::expected<CellGrid, std::string> sheet =
        read_workbook_grid(std::string_view(workbook.bytes), last.column + 1, last.row + 1,
                           place.sheet, dated_categories, last.column + 1);
    if (!sheet) return sheet;
    const auto at = [&](std::optional<SheetSpot> spot) -> CellValue {
      if (!spot || spot->row >= sheet->size() || spot->column >= (*sheet)[spot->row].size())
        return {};
      return (*sheet)[spot->row][spot->column];
    };
    std::size_t count = place.series.front().categories.size();
    for (const SeriesPlace& series : place.series)
      count = std::max(count, series.values.size());
    // (The cells the chart doesn't plot are no category of the table.)
    count -= std::min(count, place.unplotted.size());
    const std::size_t width = std::min(columns, place.series.size() + 1);
    // (The part's own formulas bound the cells read: `rows` counts the sheet's rows.)
    CellGrid out(count + 1, std::vector<CellValue>(width));
    for (std::size_t r = 0; r < out.size(); ++r)
      for (std::size_t c = 0; c < width; ++c)
        out[r][c] = at(table_spot(place, r, c));
    // Categories in levels: each labelled by its levels' cells.
    if (const auto& levels = place.series.front().category_levels; !levels.empty() && width > 0) {
      std::vector<std::vector<std::string>> texts;
      for (const std::vector<SheetSpot>& level : levels) {
        texts.emplace_back();
        for (const SheetSpot& spot : level)
          texts.back().push_back(grid_text(at(spot)));
      }
      const std::vector<std::string> labels = category_level_labels(texts);
      for (std::size_t i = 0; i < labels.size() && i + 1 < out.size(); ++i)
        out[i + 1][0] = labels[i];
    }
    return out;
  }
  std::expected<CellGrid, std::string> grid =
      read_workbook_grid(std::string_view(workbook.bytes),
                         std::min<std::uint64_t>(columns + place.column, max_grid_columns), rows,
                         place.sheet, dated_categories, place.column + 1);
  if (!grid || (place.row == 0 && place.column == 0)) return grid;
  CellGrid out;
  for (std::size_t r = static_cast<std::size_t>(place.row); r < grid->size(); ++r) {
    std::vector<CellValue> row;
    auto& from = (*grid)[r];
    for (std::size_t c = static_cast<std::size_t>(place.column); c < from.size(); ++c)
      row.push_back(std::move(from[c]));
    out.push_back(std::move(row));
  }
  return out;
}

// A series name that is its cell's reference, as the cell of the table at `place` (none outside
// it).
std::optional<std::pair<std::size_t, std::size_t>> table_cell(std::string_view name,
                                                              const WorkbookPlace& place) {
  auto at = referenced_cell(name);
  if (at && own_series_cells(place)) {
    for (std::size_t k = 0; k < place.series.size(); ++k)
      if (place.series[k].name == SheetSpot{at->first, at->second})
        return std::pair{std::size_t{0}, k + 1};
    return std::nullopt;
  }
  if (!at || at->first < place.row || at->second < place.column) return std::nullopt;
  return std::pair{at->first - static_cast<std::size_t>(place.row),
                   at->second - static_cast<std::size_t>(place.column)};
}

// The grid column of series 0's values in the data block: 1, or on a waterfall its steps' first
// column.
std::size_t first_value_column(const ChartData& data) {
  return data.kind == ChartKind::waterfall ? waterfall_stack_count(data.series.size()) + 2 : 1;
}

// The sheet rows up to the last the part's own ranges name (the rows above its table included).
std::size_t named_rows(const CopiedChart& copied, const ChartData& read) {
  const std::optional<std::uint64_t> last_row = part_last_row(copied.chart_xml);
  return last_row ? static_cast<std::size_t>(*last_row) : read.categories.size() + 1;
}

// Whether a chart read holds no value at all in any series (a scatter's points are read apart).
bool holds_no_value(const ChartData& read) {
  if (read.scatter || read.kind == ChartKind::scatter || read.kind == ChartKind::bubble ||
      read.series.empty())
    return false;
  return std::ranges::none_of(read.series, [](const ChartSeries& series) {
    return std::ranges::any_of(series.values, [](const auto& v) { return v.has_value(); });
  });
}

// Whether the workbook's data block holds a number in the rows the part names: what a chart read
// without values would write over.
bool workbook_holds_values(const CopiedChart& copied, const ChartData& read) {
  const CopiedPart* workbook = workbook_of(copied);
  if (workbook == nullptr) return false;
  const std::size_t columns =
      first_value_column(read) + std::max<std::size_t>(read.series.size(), 1);
  std::expected<CellGrid, std::string> grid = read_table_grid(
      *workbook, table_place(copied, *workbook, read),
      std::min<std::size_t>(columns, max_grid_columns), named_rows(copied, read), false);
  if (!grid) return false;
  for (std::size_t r = 1; r < grid->size(); ++r)
    for (std::size_t c = 1; c < (*grid)[r].size(); ++c)
      if (const double* number = std::get_if<double>(&(*grid)[r][c]);
          number && std::isfinite(*number))
        return true;
  return false;
}

// The date format code of the first series' category cache when it holds numbers shown as
// dates ("" otherwise).
std::string cached_date_code(std::string_view chart_xml) {
  const std::size_t cat = chart_xml.find("<c:cat>");
  if (cat == std::string_view::npos) return {};
  const std::size_t end = chart_xml.find("</c:cat>", cat);
  const std::string_view block =
      chart_xml.substr(cat, end == std::string_view::npos ? end : end - cat);
  const std::size_t cache = block.find("<c:numCache>");
  if (cache == std::string_view::npos) return {};
  constexpr std::string_view open = "<c:formatCode>";
  const std::size_t from = block.find(open, cache);
  const std::size_t to =
      from == std::string_view::npos ? from : block.find("</c:formatCode>", from);
  if (to == std::string_view::npos) return {};
  std::string code = xml::unescape(block.substr(from + open.size(), to - from - open.size()));
  return shows_date(code) ? code : std::string();
}

// A category read as a whole serial day ("44927"): that day.
std::optional<std::int64_t> serial_of_category(std::string_view text) {
  std::int64_t day = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), day);
  if (ec != std::errc{} || end != text.data() + text.size() || day < 1 || day > 2958465)
    return std::nullopt;
  return day;
}

void fill_unread_cells(const CopiedChart& copied, ChartData& data, ChartData& previous) {
  if (data.series.empty() || data.series.size() != previous.series.size()) return;
  // A chart its caches gave whole needs nothing of the workbook, however many rows it holds.
  if (read_whole(data) && read_whole(previous)) return;
  const CopiedPart* workbook = workbook_of(copied);
  if (workbook == nullptr) return;
  const bool waterfall = data.kind == ChartKind::waterfall;
  // The grid column of series p's values: p + 1, or on a waterfall the steps' p-th column.
  const std::size_t first_column = first_value_column(data);
  const std::size_t total_column = first_column + data.series.size();
  const WorkbookPlace place = table_place(copied, *workbook, data);
  std::size_t columns = total_column + 1;
  for (const ChartSeries& series : data.series)
    if (auto at = table_cell(series.name, place)) columns = std::max(columns, at->second + 1);
  // The part's own ranges end at its last named row: the rows below are the user's (a total, a
  // note, a hundred thousand more), never read, drawn or dropped. A part that names no cells
  // draws what its caches hold and no more.
  const std::size_t sheet_rows = named_rows(copied, previous);
  std::expected<CellGrid, std::string> grid =
      read_table_grid(*workbook, place, std::min<std::size_t>(columns, max_grid_columns),
                      sheet_rows, !scatter_kind(data));
  if (!grid || grid->empty()) return;
  // The date categories keep the format the workbook shows them in.
  read_workbook_dates(copied, data);
  // The table's own rows (its header's included) among them.
  const std::size_t part_rows = grid->size();
  const auto cell = [&](std::size_t row, std::size_t column) -> const CellValue* {
    if (row >= grid->size() || column >= (*grid)[row].size()) return nullptr;
    return &(*grid)[row][column];
  };
  // The chart read before keeps no name, as the part holds none, so that the part's merge finds
  // its series as the part holds them.
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    std::string& name = data.series[s].name;
    if (name != previous.series[s].name) continue;
    if (referenced_cell(name)) {
      const auto at = table_cell(name, place);
      const CellValue* named = at ? cell(at->first, at->second) : nullptr;
      name = named != nullptr ? grid_text(*named) : std::string();
      previous.series[s].name.clear();
    }
  }
  const bool scatter =
      data.scatter || data.kind == ChartKind::scatter || data.kind == ChartKind::bubble;
  if (scatter || data.kind != previous.kind || data.categories.size() < previous.categories.size())
    return;
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    const CellValue* name = cell(0, first_column + s);
    const std::string& named = data.series[s].name;
    if (!named.empty() && (name == nullptr || grid_text(*name) != named)) return;
  }
  // A name the caches did not hold: the data to write takes the workbook's.
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    if (const CellValue* name = cell(0, first_column + s);
        name != nullptr && data.series[s].name.empty() && previous.series[s].name.empty())
      data.series[s].name = grid_text(*name);
  }
  std::size_t rows = std::min(grid->size(), part_rows) - 1;
  const auto row_empty = [&](std::size_t r) {
    for (std::size_t c = 0; c < total_column; ++c) {
      if (c != 0 && c < first_column) continue;
      if (const CellValue* v = cell(r + 1, c); v && !std::holds_alternative<std::monostate>(*v))
        return false;
    }
    return true;
  };
  while (rows > 0 && row_empty(rows - 1))
    --rows;
  // Rows the caches claimed and did not hold were dropped on reading: the workbook's come back.
  for (ChartData* d : {&data, &previous}) {
    if (d->categories.size() < rows) d->categories.resize(rows);
    for (ChartSeries& series : d->series)
      series.values.resize(d->categories.size());
  }
  for (std::size_t k = 0; k < std::min(rows, data.categories.size()); ++k) {
    if (data.categories[k].empty() && previous.categories[k].empty()) {
      if (const CellValue* v = cell(k + 1, 0))
        data.categories[k] = previous.categories[k] = grid_text(*v);
    }
    for (std::size_t s = 0; s < data.series.size(); ++s) {
      if (data.series[s].values[k] || previous.series[s].values[k]) continue;
      const CellValue* v = cell(k + 1, first_column + s);
      const double* number = v != nullptr ? std::get_if<double>(v) : nullptr;
      if (number != nullptr && std::isfinite(*number))
        data.series[s].values[k] = previous.series[s].values[k] = *number;
    }
  }
  // A single-series waterfall read without its totals: the rows the workbook marks as totals.
  if (waterfall && data.series.size() == 1 && data.totals.empty() && previous.totals.empty()) {
    for (std::size_t k = 0; k < std::min(rows, data.categories.size()); ++k) {
      const CellValue* v = cell(k + 1, total_column);
      const double* flag = v != nullptr ? std::get_if<double>(v) : nullptr;
      if (flag != nullptr && *flag == 1) {
        data.totals.push_back({k, 0});
        previous.totals.push_back({k, 0});
      }
    }
  }
}

// Whether a sheet is the plain data block (names, categories, a column a series) and no more:
// no helper block, no Other column, no waterfall's or scatter's sheet.
bool plain_table(const SheetCells& sheet) {
  if (!sheet.series_ranges.empty()) return false;
  return std::ranges::all_of(sheet.rows, [&](const std::vector<SheetCell>& row) {
    return row.size() <= sheet.data_width;
  });
}

// Whether `data` is `before` with its rows and columns swapped.
bool swapped_of(const ChartData& before, const ChartData& data) {
  if (before.series.empty() || before.categories.empty() ||
      data.series.size() != before.categories.size() ||
      data.categories.size() != before.series.size())
    return false;
  if (data.series.size() == before.series.size() && data_eq(data, before)) return false;
  for (std::size_t k = 0; k < before.series.size(); ++k)
    if (data.categories[k] != before.series[k].name) return false;
  for (std::size_t i = 0; i < before.categories.size(); ++i) {
    if (data.series[i].name != before.categories[i]) return false;
    for (std::size_t k = 0; k < before.series.size(); ++k) {
      // A value missing on one side (a shorter row) matches only a missing value on the other.
      const auto& old = before.series[k].values;
      const auto& now = data.series[i].values;
      const bool had = i < old.size() && old[i].has_value();
      const bool has = k < now.size() && now[k].has_value();
      if (had != has || (had && *old[i] != *now[k])) return false;
    }
  }
  return true;
}

// A series' own formula (a workbook name, a union) that can't name the cells a change gives it.
std::string not_followed_text(std::string_view formula) {
  return own_layout_text(fmt::format(
      "a series' formula names {}, which can't follow the cells this change gives the series",
      formula));
}

// The patched package, or the error that sends the build to the scratch way. `before`: the chart
// before the change as the program writes it (`previous_data` with the old tag, at the old size).
// `keep_own_series`: the change is one of looks on a chart read without values, whose series the
// part keeps as it held them.
std::expected<std::string, std::string> patched_package(
    const CopiedChart& own, const ShapeBox& target, const ChartData& data, const Prepared& fresh,
    const PreviousChart& previous, const ChartData& previous_data, const Prepared& before,
    bool keep_own_series, const WorkbookPlace& place, const WorkbookPlace& fresh_place,
    const std::expected<std::string, WorkbookRefusal>& gated) {
  CopiedChart copied = own;
  // Both parts the merge compares name the chart's own sheet and table, as its part does.
  const std::string base =
      placed_part(write_chart_part(previous_data, before.plot, before.sheet), place);
  std::string copied_part = copied.chart_xml;
  if (fresh.plot.scatter) {
    auto reset = reset_labels(copied_part, base);
    if (!reset) return std::unexpected(reset.error());
    copied_part = std::move(*reset);
  }
  const std::string program_part = write_chart_part(data, fresh.plot, fresh.sheet);
  if (const std::optional<std::string> lost = formula_not_followed(program_part, fresh_place))
    return std::unexpected(not_followed_text(*lost));
  const std::string fresh_part = placed_part(program_part, fresh_place);
  auto merged =
      merged_part(base, fresh_part, copied_part, previous.origin == ChangeOrigin::data_sheet);
  if (!merged) return std::unexpected(merged.error());
  if (keep_own_series) {
    merged = with_own_series(*merged, own.chart_xml);
    if (!merged) return std::unexpected(merged.error());
  }
  merged = with_filtered_series(std::move(*merged), own.chart_xml);
  if (!merged) return std::unexpected(merged.error());
  merged = with_category_levels(std::move(*merged), own.chart_xml);
  if (!merged) return std::unexpected(merged.error());
  copied.chart_xml = std::move(*merged);
  // The workbook changes only with changed data, and then only in the cells the change wrote: a
  // change of the chart's looks keeps the workbook byte for byte, whatever the part's caches held
  // of it, and a data change keeps every cell, row, sheet and part it does not edit (a total row,
  // a note beside the table, the user's formulas, a second sheet).
  if (!keep_own_series && !(fresh.sheet == before.sheet)) {
    const CopiedPart* workbook = workbook_of(copied);
    if (workbook == nullptr)
      return std::unexpected(std::string("the chart has no workbook of its own"));
    if (!gated) return std::unexpected(gated.error().text);
    if (auto replaced = replace_copied_workbook(copied, *gated); !replaced)
      return std::unexpected(replaced.error());
  }
  return write_patched_package(copied, target.width, target.height);
}

}  // namespace

void read_workbook_dates(const CopiedChart& copied, ChartData& data) {
  if (scatter_kind(data) || data.categories.empty()) return;
  // The cells' own format (the first category's, where the part's ranges name the table). A
  // chart without a workbook has only its cache's format to go by: its dates are read as dates,
  // and drawn in the program's format from the cells it writes.
  std::string code;
  const CopiedPart* workbook = workbook_of(copied);
  if (workbook != nullptr) {
    const WorkbookPlace place = table_place(copied, *workbook, data);
    if (const std::optional<SheetSpot> first = table_spot(place, 1, 0))
      code = workbook_date_code(workbook->bytes, place.sheet, first->row + 1, first->column + 1);
  }
  if (code.empty() && (workbook != nullptr || cached_date_code(copied.chart_xml).empty())) return;
  // Categories read as the serial days their cache holds are those days, as the dates' texts.
  for (std::string& category : data.categories)
    if (const std::optional<std::int64_t> day = serial_of_category(category))
      category = date_text_of_serial(*day);
  data.date_code = std::move(code);
}

void fill_from_workbook(const CopiedChart& copied, ChartData& read) {
  ChartData twin = clone_chart_data(read);
  fill_unread_cells(copied, read, twin);
}

bool read_without_cells(const ChartData& read) {
  if (read.scatter || read.kind == ChartKind::scatter || read.kind == ChartKind::bubble ||
      read.series.empty())
    return false;
  if (read.categories.empty()) return true;
  bool any_value = false;
  for (const ChartSeries& series : read.series) {
    if (referenced_cell(series.name)) return true;
    for (const std::optional<double>& value : series.values)
      any_value = any_value || value.has_value();
  }
  return !any_value;
}

namespace {

// The labels of the first series' categories in levels as its part's level caches hold them
// (`c:multiLvlStrCache`, the innermost level first), none where it holds none: a chart whose
// workbook can't be read (an .xls, a link) still shows its categories.
std::vector<std::string> cached_level_labels(const std::string& chart_xml) {
  if (chart_xml.find("<c:multiLvlStrCache>") == std::string::npos) return {};
  auto part = parse_element_tree(chart_xml);
  if (!part) return {};
  std::vector<XmlElement*> series;
  collect_series_of(*part, series);
  if (series.empty()) return {};
  XmlElement* cat = child_named(*series.front(), "c:cat");
  XmlElement* ref = cat != nullptr ? child_named(*cat, "c:multiLvlStrRef") : nullptr;
  XmlElement* cache = ref != nullptr ? child_named(*ref, "c:multiLvlStrCache") : nullptr;
  XmlElement* count = cache != nullptr ? child_named(*cache, "c:ptCount") : nullptr;
  if (count == nullptr) return {};
  const std::string_view count_text = count->attribute_value("val").value_or("0");
  std::size_t n = 0;
  std::from_chars(count_text.data(), count_text.data() + count_text.size(), n);
  n = std::min<std::size_t>(n, max_grid_rows);
  std::vector<std::vector<std::string>> levels;
  for (XmlNode& child : cache->children) {
    auto* level = std::get_if<XmlElement>(&child);
    if (level == nullptr || level->name != "c:lvl") continue;
    std::vector<std::string> texts(n);
    for (XmlNode& node : level->children) {
      auto* pt = std::get_if<XmlElement>(&node);
      if (pt == nullptr || pt->name != "c:pt") continue;
      const std::string_view idx_text = pt->attribute_value("idx").value_or("");
      std::size_t idx = 0;
      const auto [end, ec] =
          std::from_chars(idx_text.data(), idx_text.data() + idx_text.size(), idx);
      if (ec != std::errc{} || idx >= n) continue;
      if (XmlElement* v = child_named(*pt, "c:v")) texts[idx] = element_text_of(*v);
    }
    levels.insert(levels.begin(), std::move(texts));
  }
  if (levels.empty()) return {};
  return category_level_labels(levels);
}

// Whether a category with no name and no value in any series stands between others: a point no
// cache of the part holds (a row hidden from a chart of visible cells only, a wholly blank row).
bool holds_a_gap(const ChartData& read) {
  if (scatter_kind(read)) return false;
  const auto carries_nothing = [&](std::size_t k) {
    return read.categories[k].empty() &&
           std::ranges::none_of(read.series, [&](const ChartSeries& series) {
             return k < series.values.size() && series.values[k].has_value();
           });
  };
  for (std::size_t k = 0; k + 1 < read.categories.size(); ++k)
    if (carries_nothing(k)) return true;
  return false;
}

// The read without the categories at the positions the chart doesn't plot (`unplotted`, of
// the place its part names): they are cells of the workbook, never categories of the table, so
// that the table's categories stand at their own cells and no row of the user's moves.
void drop_unplotted(const CopiedChart& copied, ChartData& read) {
  const CopiedPart* workbook = workbook_of(copied);
  if (workbook == nullptr) return;
  const WorkbookPlace place = table_place(copied, *workbook, read);
  if (!own_series_cells(place) || place.unplotted.empty() ||
      read.categories.size() != place.series.front().values.size())
    return;
  for (auto p = place.unplotted.rbegin(); p != place.unplotted.rend(); ++p) {
    const auto at = static_cast<std::ptrdiff_t>(*p);
    read.categories.erase(read.categories.begin() + at);
    for (ChartSeries& series : read.series)
      if (*p < series.values.size()) series.values.erase(series.values.begin() + at);
  }
}

}  // namespace

void complete_from_workbook(ChartHost& host, ChartId id, ChartData& read,
                            const std::optional<Tag>& tag) {
  // Categories the part's cache gave as serial days may be dates its workbook shows as such (the
  // chart's package is copied for them only: whole numbers from 1910's first day on, never years).
  constexpr std::int64_t first_day_of_1910 = 3654;
  const bool serials = !scatter_kind(read) && !read.categories.empty() &&
                       std::ranges::all_of(read.categories, [](const std::string& category) {
                         const std::optional<std::int64_t> day = serial_of_category(category);
                         return day && *day >= first_day_of_1910;
                       });
  const bool unread = read_without_cells(read);
  const bool gaps = holds_a_gap(read);
  if (!unread && !serials && !gaps) return;
  HostResult<Bytes> bytes = host.host_copied_chart(id);
  if (!bytes) return;
  auto copied = read_copied_package(as_text(*bytes));
  if (!copied) return;
  if (gaps) drop_unplotted(*copied, read);
  if (!unread && !serials) return;
  // Categories in levels the presentation gave none of: labelled as the part caches them.
  if (read.categories.empty()) read.categories = cached_level_labels(copied->chart_xml);
  if (!unread) {
    read_workbook_dates(*copied, read);
    return;
  }
  const std::vector<std::uint64_t> no_order;
  const std::vector<std::uint64_t>& rows =
      tag && !sheet_lists_points(read.kind) ? tag->style.axes.rows : no_order;
  if (rows.empty()) {
    fill_from_workbook(*copied, read);
    return;
  }
  // Categories in an order of their own: the workbook's data block holds them in the sheet's
  // order (the part names the helper block that draws them in the chart's). The read is completed
  // in the sheet's order, its series named by the block's header, then put in the chart's order.
  ChartData sheet = data_in_sheet_order(read, rows);
  for (ChartSeries& series : sheet.series)
    if (referenced_cell(series.name)) series.name.clear();
  fill_from_workbook(*copied, sheet);
  if (holds_no_value(sheet)) return;
  read = is_category_order(rows, sheet.categories.size()) ? reorder_categories(sheet, rows)
                                                          : std::move(sheet);
}

HostResult<ChartId> build_chart_package(ChartHost& host, ChartId shape_id, const ChartData& given,
                                        const Tag& tag, const std::optional<ShapeBox>& box,
                                        const PreviousChart* previous) {
  HostResult<ShapeBox> old_box = host.host_shape_by_id(shape_id);
  if (!old_box) return std::unexpected(std::move(old_box.error()));
  const ShapeBox target = box.value_or(*old_box);
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  const ChartMetrics sizes = chart_metrics(host, target.width, target.height);
  const bool adopted = previous != nullptr && previous->adopted;
  const bool patch = previous != nullptr && !adopted && !previous->tag.cut && !tag.cut;
  // The chart's own package, read once: the patched way merges into it, and either way edits its
  // workbook.
  std::optional<std::expected<CopiedChart, std::string>> copied;
  bool copy_had = false;  // the host gave the package's bytes
  const auto fetch = [&] {
    if (HostResult<Bytes> bytes = host.host_copied_chart(shape_id); !bytes) {
      copied = std::unexpected(std::move(bytes.error()));
    } else {
      copy_had = true;
      copied = read_copied_package(as_text(*bytes));
    }
  };
  if (previous != nullptr) fetch();
  // A package the host gave that its reader can't take (a workbook past the size a part may
  // hold, a part not in UTF-8) may hold the user's workbook: it is left as it is, never written
  // anew.
  if (copied && !*copied && copy_had)
    return std::unexpected(unedited_workbook_text(copied->error()));
  ChartData filled = clone_chart_data(given);
  ChartData previous_read = previous != nullptr ? clone_chart_data(previous->data) : ChartData{};
  // Only while the categories stand in the sheet's order (the data block's rows are theirs).
  if (copied && *copied && tag.style.axes.rows.empty() &&
      (previous == nullptr || previous->tag.style.axes.rows.empty()))
    fill_unread_cells(**copied, filled, previous_read);
  // The dates the workbook holds as dates keep its cells and their format, whichever road the
  // change came by (a data sheet's rows carry no format).
  if (copied && *copied) {
    read_workbook_dates(**copied, filled);
    read_workbook_dates(**copied, previous_read);
  }
  // A chart read without values is never written back over a workbook that holds them (the
  // read could not be completed from it): the workbook and what the chart draws would lose them.
  // Only a change of looks on the patched way goes through: it writes no cell and keeps the
  // part's own series (checked below, once the sheets before and after are known).
  const ChartData& read_before = previous != nullptr && !adopted ? previous_read : filled;
  bool unread = false;
  if (holds_no_value(read_before)) {
    if (!copied) fetch();
    if (*copied && workbook_holds_values(**copied, read_before)) {
      if (!patch) return std::unexpected(std::string(unread_workbook_text));
      unread = true;
    }
  }
  const CopiedChart* own = copied && *copied ? &**copied : nullptr;
  const std::string tag_text = write_tag(chart_facts(filled, copy_style(tag.style)));
  const ChartData data = data_for_part(filled);
  const Prepared fresh = prepare(data, *theme, tag, sizes);

  // The chart before the change as the program writes it: the cells of the workbook the change
  // edits are those where it differs from the fresh chart's.
  const CopiedPart* workbook = own != nullptr ? workbook_of(*own) : nullptr;
  // A workbook the gate can't edit in place (an .xls embedding, a link outside the deck) is left
  // byte for byte: only a change of looks on the patched way, which writes no cell, goes through.
  const std::optional<std::string> uneditable =
      own != nullptr ? uneditable_workbook(*own) : std::nullopt;
  WorkbookPlace place =
      workbook != nullptr ? table_place(*own, *workbook, filled) : WorkbookPlace{};
  ChartData previous_data;
  std::optional<Prepared> before;
  if (previous != nullptr) {
    previous_data = data_for_part(previous_read);
    before = prepare(previous_data, *theme, previous->tag,
                     chart_metrics(host, old_box->width, old_box->height));
    if (unread && !(data_eq(data, previous_data) && tag.kind == previous->tag.kind &&
                    fresh.sheet.series_ranges == before->sheet.series_ranges &&
                    writes_no_cell(before->sheet.rows, fresh.sheet.rows)))
      return std::unexpected(std::string(unread_workbook_text));
  }
  const bool writes_cells = before && !(fresh.sheet == before->sheet);
  if (uneditable && (writes_cells || !patch)) return std::unexpected(*uneditable);
  // Series in cells of their own (in rows, with the user's columns between them, hidden with the
  // chart's filter, unions, names) are read and written there, each cell at its own; the
  // program's helper blocks (an order, a break, label texts, the Other column) are written only
  // beside its own layout.
  if (own_series_cells(place) && before && !plain_table(before->sheet)) {
    place.series.clear();
    place.unplotted.clear();
  }
  WorkbookPlace fresh_place = place;
  const std::vector<std::vector<SheetCell>>* before_rows = before ? &before->sheet.rows : nullptr;
  const std::vector<std::vector<SheetCell>>* after_rows = &fresh.sheet.rows;
  // A chart drawn in a category order of its own (the program's helper block beside its table)
  // swaps the table's rows in that order.
  const std::vector<std::uint64_t> no_order;
  const std::vector<std::uint64_t>& order =
      previous != nullptr && !previous->tag.cut &&
              is_category_order(previous->tag.style.axes.rows, previous_data.categories.size())
          ? previous->tag.style.axes.rows
          : no_order;
  SheetCells table_only;
  if (before && (plain_table(before->sheet) || !order.empty()) && plain_table(fresh.sheet) &&
      swapped_of(previous_data, data)) {
    // Rows and columns swapped: the series' formulas are pointed the other way round, and no
    // cell of the table changes (the order's helper block goes: the chart no longer draws it).
    if (const std::string* levels = leveled_categories(place))
      return std::unexpected(category_levels_text(*levels));
    if (!place.computed_name.empty())
      return std::unexpected(computed_name_text(place.computed_name));
    if (own_series_cells(place) && !place.unplotted.empty())
      return std::unexpected(own_layout_text(
          "its formulas name a category's cells the chart doesn't plot (hidden, or wholly "
          "blank), which swapped would be a series of its own"));
    std::optional<WorkbookPlace> swapped =
        swapped_place(place, previous_data.series.size(), previous_data.categories.size(), order);
    if (!swapped)
      return std::unexpected(own_layout_text(
          "a series' name or a category stands in no cell of its own, so the series' formulas "
          "can't be pointed the other way round"));
    if (const std::optional<std::string> name = name_lost_by_swap(place, *swapped))
      return std::unexpected(own_layout_text(fmt::format(
          "a series' formula names the workbook's name {}, which can't be pointed the other way "
          "round",
          *name)));
    fresh_place = std::move(*swapped);
    if (order.empty()) {
      before_rows = &fresh.sheet.rows;
    } else {
      table_only = data_block_cells(data_in_sheet_order(previous_data, order));
      after_rows = &table_only.rows;
    }
  } else if (own_series_cells(place) && before && !plain_table(fresh.sheet)) {
    if (const std::string* levels = leveled_categories(place);
        levels != nullptr && !tag.style.axes.rows.empty())
      return std::unexpected(category_levels_text(*levels));
    return std::unexpected(own_layout_text(
        "a category order, a break, label texts from cells and an Other series need the "
        "program's block beside a table laid out as its own"));
  }
  // The one gate: the chart's own workbook with this change's cells, or the refusal naming the
  // user's cells in its way. From the data sheet, the table it showed is the user's own edit.
  std::expected<std::string, WorkbookRefusal> gated =
      std::unexpected(WorkbookRefusal{false, "the chart has no workbook of its own"});
  if (workbook != nullptr && before) {
    const bool data_sheet = previous->origin == ChangeOrigin::data_sheet;
    // (A swap in a category order clears the order's helper block at the table's place.)
    gated = write_chart_workbook({workbook->bytes, order.empty() ? fresh_place : place, before_rows,
                                  after_rows, data_sheet ? before->sheet.rows.size() : 0,
                                  data_sheet ? before->sheet.data_width : 0});
    if (!gated && gated.error().in_the_way) return std::unexpected(gated.error().text);
    // Nothing writes the chart a workbook anew while it has one.
    if (!gated) return std::unexpected(unedited_workbook_text(gated.error().text));
  }

  std::optional<ChartId> pasted;
  if (patch) {
    if (own == nullptr) {
      host.host_log(fmt::format("chart {} written from scratch: {}", shape_id, copied->error()));
    } else {
      auto package = patched_package(*own, target, data, fresh, *previous, previous_data, *before,
                                     unread, place, fresh_place, gated);
      // Written anew, the part would draw the read without values.
      if (!package && unread) return std::unexpected(std::string(unread_workbook_text));
      if (!package) {
        host.host_log(fmt::format("chart {} written from scratch: {}", shape_id, package.error()));
      } else {
        HostResult<PastedChart> done =
            host.paste_chart(to_bytes(*package), target, shape_id, tag_text);
        if (done) {
          pasted = done->id;
        } else {
          if (unread || !host.host_shape_by_id(shape_id))
            return std::unexpected(std::move(done.error()));
          host.host_log(
              fmt::format("chart {}: its patched part wasn't pasted ({}): written from scratch",
                          shape_id, done.error()));
        }
      }
    }
  }
  if (!pasted) {
    // A chart whose package holds a workbook the gate couldn't edit in place is never given a
    // new one.
    if (uneditable) return std::unexpected(*uneditable);
    // A new part, and the chart's own workbook with the cells the change writes edited in place
    // on the sheet and at the table its part names (every other cell, sheet and part of it
    // kept); a new workbook only for a chart that has none.
    std::string part = write_chart_part(data, fresh.plot, fresh.sheet);
    // A series' own formula (a workbook name, a union) that can't name the cells the change gives
    // it: refused naming it, never rewritten as other cells.
    if (workbook != nullptr)
      if (const std::optional<std::string> lost = formula_not_followed(part, fresh_place))
        return std::unexpected(not_followed_text(*lost));
    std::string book;
    if (workbook != nullptr && gated) {
      book = std::move(*gated);
      part = placed_part(std::move(part), fresh_place);
    } else if (workbook != nullptr) {
      // Its workbook, unchanged: the change wrote no cell of it (none came before it).
      auto kept = write_chart_workbook(
          {workbook->bytes, fresh_place, &fresh.sheet.rows, &fresh.sheet.rows, 0, 0});
      if (!kept) return std::unexpected(unedited_workbook_text(kept.error().text));
      book = std::move(*kept);
      part = placed_part(std::move(part), fresh_place);
    }
    if (own != nullptr) {
      auto kept = with_filtered_series(std::move(part), own->chart_xml);
      if (kept) kept = with_category_levels(std::move(*kept), own->chart_xml);
      if (!kept) return std::unexpected(std::move(kept.error()));
      part = std::move(*kept);
    }
    if (workbook == nullptr) {
      auto anew = write_chart_workbook({{}, {}, nullptr, &fresh.sheet.rows, 0, 0});
      if (!anew) return std::unexpected(std::move(anew.error().text));
      book = std::move(*anew);
    }
    // The chart's own workbook keeps its file name and content type (a macro-enabled one among
    // them).
    std::string_view name;
    std::string_view content_type;
    if (workbook != nullptr) {
      const std::size_t slash = workbook->target.rfind('/');
      name = std::string_view(workbook->target).substr(slash == std::string::npos ? 0 : slash + 1);
      content_type = workbook->content_type;
    }
    auto package = write_clipboard_package(part, std::move(book), target.width, target.height, name,
                                           content_type);
    if (!package) return std::unexpected(std::move(package.error()));
    HostResult<PastedChart> done = host.paste_chart(to_bytes(*package), target, shape_id, tag_text);
    if (!done) return std::unexpected(std::move(done.error()));
    pasted = done->id;
  }
  if (box) {
    if (auto placed = host.group_item_frames(*pasted, *box); !placed)
      return std::unexpected(std::move(placed.error()));
  }
  if (auto parts = build_annotation_parts(host, *pasted, filled, tag.style); !parts)
    return std::unexpected(std::move(parts.error()));
  return *pasted;
}

}  // namespace chart
