// Reading a copied scatter or bubble chart's cells from its embedded workbook.
#include "chart/copied_cells.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "chart/family.h"
#include "package/copied/archive.h"

namespace chart {
namespace {

constexpr std::string_view package_rel_type = package_text::package_rel_type;

using copied_detail::Archive;

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The whole part as UTF-8 text, or nothing.
std::optional<std::string> read_workbook_text(zip_t* archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return std::nullopt;
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closing(file, zip_fclose);
  std::string out;
  char chunk[16384];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_part_bytes) return std::nullopt;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}

std::string_view local_part(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const std::string* attribute_of(const XmlElement& element, std::string_view name) {
  for (const XmlAttribute& a : element.attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

const XmlElement* first_local_child(const XmlElement& element, std::string_view local) {
  for (const XmlNode& node : element.children) {
    if (const auto* child = std::get_if<XmlElement>(&node)) {
      if (local_part(child->name) == local) return child;
    }
  }
  return nullptr;
}

void collect_text(const XmlElement& element, std::string& out) {
  const std::string_view local = local_part(element.name);
  if (local == "rPh") return;
  const bool takes_text = local == "t" || local == "v";
  for (const XmlNode& node : element.children) {
    if (const auto* child = std::get_if<XmlElement>(&node)) {
      collect_text(*child, out);
    } else if (takes_text) {
      out += std::get<std::string>(node);
    }
  }
}

// Decimal digits, optionally led by "+", fitting in 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::optional<double> cell_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Only the plain decimal syntax: no words for infinity or not-a-number, no hexadecimal.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // An exponent beyond the range: infinity or zero with the text's sign.
    const bool negative = text.starts_with('-');
    const std::size_t e = text.find_first_of("eE");
    const bool big =
        e != std::string_view::npos && text.substr(e + 1).find('-') == std::string_view::npos;
    value = big ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    return value;
  }
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// The reference's column (A = 1) and row, when it has letters and a non-zero row.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cell_reference(std::string_view text) {
  std::uint64_t column = 0;
  std::size_t i = 0;
  while (i < text.size() &&
         ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    const char upper = static_cast<char>(text[i] & ~0x20);
    if (column <= max_grid_columns)
      column = column * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::optional<std::uint64_t> row = whole_number(text.substr(i));
  if (!row || *row == 0 || column == 0) return std::nullopt;
  return std::pair{column, *row};
}

// The worksheet's path from the workbook and its relationships, or nothing when they lead to
// none.
std::optional<std::string> sheet_path(std::string_view workbook, std::string_view rels) {
  const std::size_t sheet = workbook.find("<sheet ");
  if (sheet == std::string_view::npos) return std::nullopt;
  std::size_t tag_end = workbook.find('>', sheet);
  if (tag_end == std::string_view::npos) tag_end = workbook.size();
  const std::string_view tag = workbook.substr(sheet, tag_end - sheet);
  constexpr std::string_view id_key = " r:id=\"";
  const std::size_t id_at = tag.find(id_key);
  if (id_at == std::string_view::npos) return std::nullopt;
  std::string_view id = tag.substr(id_at + id_key.size());
  id = id.substr(0, std::min(id.find('"'), id.size()));

  const std::string wanted = fmt::format("Id=\"{}\"", id);
  constexpr std::string_view marker = "<Relationship ";
  std::size_t at = rels.find(marker);
  while (at != std::string_view::npos) {
    const std::size_t next = rels.find(marker, at + marker.size());
    const std::string_view piece =
        rels.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (piece.find(wanted) != std::string_view::npos) {
      constexpr std::string_view target_key = "Target=\"";
      const std::size_t target_at = piece.find(target_key);
      if (target_at == std::string_view::npos) return std::nullopt;
      std::string_view target = piece.substr(target_at + target_key.size());
      target = target.substr(0, std::min(target.find('"'), target.size()));
      while (target.starts_with('/'))
        target.remove_prefix(1);
      if (target.starts_with("xl/")) return std::string(target);
      return "xl/" + std::string(target);
    }
    at = next;
  }
  return std::nullopt;
}

std::string text_column(const std::vector<CellValue>& row, std::size_t column) {
  if (column >= row.size()) return {};
  if (const auto* text = std::get_if<std::string>(&row[column])) return *text;
  if (const auto* number = std::get_if<double>(&row[column])) return number_cell_text(*number);
  return {};
}

std::optional<double> number_column(const std::vector<CellValue>& row, std::size_t column) {
  if (column >= row.size()) return std::nullopt;
  if (const auto* number = std::get_if<double>(&row[column])) {
    if (std::isfinite(*number)) return *number;
    return std::nullopt;
  }
  if (const auto* text = std::get_if<std::string>(&row[column])) return parse_number_text(*text);
  return std::nullopt;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string cell_text_of(const XmlElement& element) {
  std::string out;
  collect_text(element, out);
  return out;
}

std::uint64_t scatter_columns(ChartKind kind) {
  return kind == ChartKind::bubble ? 6 : 5;
}

CellGrid worksheet_grid(const XmlElement& worksheet, const std::vector<std::string>& shared,
                        std::uint64_t columns) {
  columns = std::min(columns, max_grid_columns);
  CellGrid grid;
  std::size_t cells = 0;
  const XmlElement* sheet_data = first_local_child(worksheet, "sheetData");
  if (sheet_data == nullptr) return grid;
  std::uint64_t previous_row = 0;
  for (const XmlNode& row_node : sheet_data->children) {
    const auto* row = std::get_if<XmlElement>(&row_node);
    if (row == nullptr || local_part(row->name) != "row") continue;
    std::optional<std::uint64_t> number;
    if (const std::string* r = attribute_of(*row, "r")) number = whole_number(*r);
    const std::uint64_t row_number = number ? *number : previous_row + 1;
    previous_row = row_number;
    std::uint64_t next_column = 0;
    for (const XmlNode& cell_node : row->children) {
      const auto* cell = std::get_if<XmlElement>(&cell_node);
      if (cell == nullptr || local_part(cell->name) != "c") continue;
      std::uint64_t cell_row = row_number;
      std::uint64_t column = next_column;
      if (const std::string* r = attribute_of(*cell, "r")) {
        if (auto reference = cell_reference(*r)) {
          column = reference->first - 1;
          cell_row = reference->second;
        }
      }
      next_column = column + 1;

      const XmlElement* v = first_local_child(*cell, "v");
      const XmlElement* is = first_local_child(*cell, "is");
      const std::string* type = attribute_of(*cell, "t");
      CellValue value;
      if (type != nullptr && *type == "inlineStr") {
        if (is == nullptr) continue;
        value = cell_text_of(*is);
      } else if (type != nullptr && *type == "str") {
        if (v == nullptr) continue;
        value = cell_text_of(*v);
      } else if (type != nullptr && *type == "s") {
        if (v == nullptr) continue;
        std::optional<std::uint64_t> index = whole_number(trimmed(cell_text_of(*v)));
        if (!index || *index >= shared.size()) continue;
        value = shared[*index];
      } else if (type != nullptr && (*type == "b" || *type == "e")) {
        continue;
      } else {
        if (v == nullptr) continue;
        std::optional<double> number_value = cell_decimal(trimmed(cell_text_of(*v)));
        if (!number_value) continue;
        value = *number_value;
      }

      // Row 0 has no place in the grid; beyond the sheet's size or the cell budget, a cell is
      // ignored rather than making every row and cell before it exist.
      if (cell_row == 0 || cell_row > max_grid_rows || column >= columns) continue;
      const std::size_t r = static_cast<std::size_t>(cell_row - 1);
      const std::size_t c = static_cast<std::size_t>(column);
      std::size_t added = r + 1 > grid.size() ? r + 1 - grid.size() : 0;
      const std::size_t have = r < grid.size() ? grid[r].size() : 0;
      if (c + 1 > have) added += c + 1 - have;
      if (cells + added > max_grid_cells) continue;
      if (grid.size() <= r) grid.resize(r + 1);
      if (grid[r].size() <= c) grid[r].resize(c + 1);
      cells += added;
      grid[r][c] = std::move(value);
    }
  }
  return grid;
}

std::vector<ScatterRow> scatter_rows(ChartKind kind, const CellGrid& grid) {
  const bool bubble = kind == ChartKind::bubble;
  std::vector<ScatterRow> rows;
  for (std::size_t i = 1; i < grid.size(); ++i) {
    const std::vector<CellValue>& cells = grid[i];
    ScatterRow row;
    row.name = text_column(cells, 0);
    row.x = number_column(cells, 1);
    row.y = number_column(cells, 2);
    if (bubble) {
      row.size = number_column(cells, 3);
      row.group = text_column(cells, 4);
      row.label = text_column(cells, 5);
    } else {
      row.group = text_column(cells, 3);
      row.label = text_column(cells, 4);
    }
    rows.push_back(std::move(row));
  }
  while (!rows.empty()) {
    const ScatterRow& last = rows.back();
    if (!last.name.empty() || last.x || last.y || last.size || !last.group.empty() ||
        !last.label.empty()) {
      break;
    }
    rows.pop_back();
  }
  return rows;
}

ChartData scatter_data_from_rows(ChartKind kind, const std::vector<ScatterRow>& rows) {
  ChartData data;
  data.kind = kind;
  ScatterData block;
  std::vector<std::string> keys;
  for (const ScatterRow& row : rows) {
    if (row.group.empty()) continue;
    const std::string key = lower_ascii(row.group);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    data.series.push_back(ChartSeries{row.group, {}});
  }
  if (data.series.empty()) data.series.push_back(ChartSeries{});
  for (ChartSeries& series : data.series)
    series.values.assign(rows.size(), std::nullopt);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScatterRow& row = rows[i];
    std::uint64_t group = 0;
    if (!row.group.empty()) {
      const std::string key = lower_ascii(row.group);
      group = static_cast<std::uint64_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    }
    data.categories.push_back(row.name);
    block.x_values.push_back(row.x);
    block.sizes.push_back(kind == ChartKind::bubble ? row.size : std::nullopt);
    block.groups.push_back(group);
    block.labels.push_back(row.label);
    data.series[group].values[i] = row.y;
  }
  data.scatter = std::move(block);
  return data;
}

std::expected<CellGrid, std::string> read_workbook_grid(std::string_view workbook,
                                                        std::uint64_t columns) {
  Archive archive;
  if (const auto failure = copied_detail::open_archive(archive, workbook)) {
    return std::unexpected(fmt::format("the workbook can't be read: {}", *failure));
  }

  std::vector<std::string> shared;
  if (std::optional<std::string> text = read_workbook_text(archive.zip, "xl/sharedStrings.xml")) {
    std::expected<XmlElement, std::string> tree = parse_element_tree(*text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    for (const XmlNode& node : tree->children) {
      const auto* item = std::get_if<XmlElement>(&node);
      if (item != nullptr && local_part(item->name) == "si") shared.push_back(cell_text_of(*item));
    }
  }

  std::string path = "xl/worksheets/sheet1.xml";
  std::optional<std::string> book = read_workbook_text(archive.zip, "xl/workbook.xml");
  std::optional<std::string> rels = read_workbook_text(archive.zip, "xl/_rels/workbook.xml.rels");
  if (book && rels) {
    std::optional<std::string> found = sheet_path(*book, *rels);
    if (!found) return std::unexpected(std::string("the workbook has no sheet"));
    path = std::move(*found);
  }

  std::optional<std::string> sheet = read_workbook_text(archive.zip, path);
  if (!sheet) return std::unexpected(fmt::format("the workbook's {} can't be read", path));
  std::expected<XmlElement, std::string> tree = parse_element_tree(*sheet);
  if (!tree) return std::unexpected(std::move(tree.error()));

  return worksheet_grid(*tree, shared, columns);
}

std::expected<ChartData, std::string> read_copied_cells(ChartKind kind, std::string_view workbook) {
  std::expected<CellGrid, std::string> grid = read_workbook_grid(workbook, scatter_columns(kind));
  if (!grid) return std::unexpected(std::move(grid.error()));
  return scatter_data_from_rows(kind, scatter_rows(kind, *grid));
}

std::expected<ChartData, std::string> read_copied_cells(ChartKind kind,
                                                        const std::vector<CopiedPart>& parts) {
  for (const CopiedPart& part : parts) {
    if (part.rel_type == package_rel_type) return read_copied_cells(kind, part.bytes);
  }
  return std::unexpected(std::string("the chart has no workbook of its own"));
}

namespace {

std::string cell_number_text(double value) {
  if (std::isfinite(value) && std::fabs(value) < 1e15 && std::trunc(value) == value) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  if (!std::isfinite(value)) return fmt::format("{}", value);
  const std::string fixed = fmt::format("{:.10f}", value);
  double again = value;
  std::from_chars(fixed.data(), fixed.data() + fixed.size(), again);
  char buffer[400];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, again, std::chars_format::fixed);
  if (ec != std::errc{}) return fixed;
  std::string out(buffer, ptr);
  if (out == "-0") out = "0";
  // Hundreds of digits (1e308) are shown in the shortest round-trip form, with an exponent.
  if (out.size() > 32) {
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, again);
    if (shortest.ec == std::errc{}) out.assign(buffer, shortest.ptr);
  }
  return out;
}

}  // namespace

std::string number_cell_text(double value, const NumberSeparators& separators) {
  std::string text = cell_number_text(value);
  if (separators.decimal == "." || separators.decimal.empty()) return text;
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separators.decimal);
  return text;
}

namespace {

// The number under one pair of separators; none when a thousands separator stands after the
// decimal point or a second decimal point follows (the text fits another format, or none).
// `grouped`: thousands separators must part groups of three digits.
std::optional<double> number_under(std::string_view text, const NumberSeparators& separators,
                                   bool grouped) {
  const std::string_view decimal =
      separators.decimal.empty() ? std::string_view(".") : std::string_view(separators.decimal);
  const std::string_view thousands =
      separators.thousands == decimal ? std::string_view() : std::string_view(separators.thousands);
  std::string kept;
  bool after_point = false;
  std::size_t digits = 0;  // since the last thousands separator
  bool separated = false;
  auto group_ends = [&] { return !grouped || !separated || digits == 3; };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '$') {
      ++i;
      continue;
    }
    if (!thousands.empty() && text.substr(i).starts_with(thousands)) {
      if (after_point || !group_ends() || (grouped && digits == 0)) return std::nullopt;
      separated = true;
      digits = 0;
      i += thousands.size();
      continue;
    }
    if (text.substr(i).starts_with(decimal)) {
      if (after_point || !group_ends()) return std::nullopt;
      after_point = true;
      kept.push_back('.');
      i += decimal.size();
      continue;
    }
    if (c == '.') after_point = true;
    if (c >= '0' && c <= '9' && !after_point) ++digits;
    // U+00A0 no-break space, U+00A3 pound, U+00A5 yen (two bytes); U+20AC euro (three bytes).
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d == 0xA0 || d == 0xA3 || d == 0xA5) {
        i += 2;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x82 &&
        static_cast<unsigned char>(text[i + 2]) == 0xAC) {
      i += 3;
      continue;
    }
    kept.push_back(text[i]);
    ++i;
  }
  if (!after_point && !group_ends()) return std::nullopt;
  std::string_view rest = trimmed(kept);
  bool percent = false;
  if (rest.ends_with('%')) {
    rest.remove_suffix(1);
    percent = true;
  }
  std::string bracketed;
  if (rest.size() > 1 && rest.front() == '(' && rest.back() == ')') {
    bracketed = "-" + std::string(rest.substr(1, rest.size() - 2));
    rest = bracketed;
  }
  std::optional<double> value = cell_decimal(rest);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return percent ? *value / 100 : *value;
}

}  // namespace

std::optional<double> parse_number_text(std::string_view text, const NumberSeparators& separators) {
  if (std::optional<double> value = number_under(text, separators, false)) return value;
  // A number in the invariant form, its thousands in groups of three ("1,234.5"), is taken under
  // other separators too.
  const NumberSeparators invariant;
  if (separators == invariant) return std::nullopt;
  return number_under(text, invariant, true);
}

}  // namespace chart
