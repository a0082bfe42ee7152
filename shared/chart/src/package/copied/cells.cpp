// Reading a copied scatter or bubble chart's cells from its embedded workbook.
#include "chart/chart_xml.h"
#include "chart/copied_cells.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "chart/family.h"
#include "chart/worksheet.h"
#include "package/copied/archive.h"

namespace chart {
namespace {

// Reads a copied chart's cells, dates, tables, merged ranges and names from a workbook held as zip
// bytes, and writes changed cells back into it. Each reader opens its own archive, finds the sheet
// through the workbook part and its relations, and returns nothing or an error text when a needed
// part is missing. Cell values come from a parsed tree, whose text is first cut to the rows
// wanted, while edits splice new text between untouched stretches of the sheet. Rows of a scatter
// or bubble sheet are then grouped into series. The number parsing at the end serves these rows
// and also values typed by a user.
constexpr std::string_view package_rel_type = package_text::package_rel_type;

using copied_detail::Archive;

// Decodes each sequence instead of only checking its shape, so overlong forms, surrogates and
// values above U+10FFFF are refused too. C0 80 has a fitting shape but decodes to 0, below the
// 0x80 a two-byte form must reach.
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
    // Must come before the continuation bytes are read, as a text may end in the middle of a
    // sequence.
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
  // A missing entry, a failed read, too large a part and ill-formed text all give nothing, so
  // callers cannot tell them apart. Some treat that as an optional part being absent, others as an
  // error.
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return std::nullopt;
  // Closes the entry on each of the returns below.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closing(file, zip_fclose);
  std::string out;
  char chunk[16384];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // Counts the unpacked bytes as they arrive and checks before appending, so the text cannot
    // outgrow the limit whatever size the archive declares.
    if (out.size() + static_cast<std::size_t>(n) > max_part_bytes) return std::nullopt;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}

// Lets `x:row` and `row` be treated alike, since a workbook may prefix its elements or not.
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

// Joins the text inside `t` and `v` elements at any depth, in document order, so a string split
// into formatted runs comes out whole. White space between the runs is not taken, and phonetic
// hints (`rPh`) are left out with everything below them.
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
  // `from_chars` does not take a leading plus, so it is removed by hand. A minus fails, the target
  // being unsigned, and so do trailing characters and a value past 64 bits.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A text of nothing but white space gives an empty view. The result points into the argument and
// lives no longer than it.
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
    // `1e999` has no minus after its `e` and becomes infinity, while `-1e-999` becomes negative
    // zero. Callers that need a finite number test for it themselves.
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
  // Reads letters as a base-26 number without a zero: in BC12, B gives 2 and C gives 2 * 26 + 3 =
  // 55, so the result is column 55, row 12. A `$` is not accepted, so callers take it out first.
  std::uint64_t column = 0;
  std::size_t i = 0;
  while (i < text.size() &&
         ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    const char upper = static_cast<char>(text[i] & ~0x20);
    // Once past the widest column the value stops growing, so a long run of letters cannot
    // overflow and still ends up beyond the limit.
    if (column <= max_grid_columns)
      column = column * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::optional<std::uint64_t> row = whole_number(text.substr(i));
  // Refusing a zero row and a zero column lets callers subtract 1 for a zero-based place without
  // wrapping round.
  if (!row || *row == 0 || column == 0) return std::nullopt;
  return std::pair{column, *row};
}

// ---- the worksheet's rows as text ----
//
// A sheet of a hundred thousand rows below a chart's block is neither read into a tree nor
// written anew: its rows are found in the text, and only those of the block are read or edited.

// Just past the `>` that ends the tag beginning at `at` (quoted values may hold one), or npos.
std::size_t tag_end(std::string_view text, std::size_t at) {
  // The open quote is remembered by its own character, so an apostrophe inside a double-quoted
  // value does not end it.
  char quote = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The value of attribute `name` in a start tag, entity references left as written.
std::optional<std::string_view> tag_attribute(std::string_view tag, std::string_view name) {
  // Steps through the attributes one after another instead of searching for the name, so a name
  // that occurs inside another attribute's value is not mistaken for the attribute. The result is
  // a view into `tag`, valid only while that text lives and stays unchanged.
  std::size_t i = tag.find_first_of(" \t\r\n");
  while (i != std::string_view::npos && i < tag.size()) {
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n'))
      ++i;
    const std::size_t name_at = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != ' ' && tag[i] != '>' && tag[i] != '/')
      ++i;
    const std::string_view found = tag.substr(name_at, i - name_at);
    while (i < tag.size() && tag[i] == ' ')
      ++i;
    // Also the way out at the end of the tag: on `/` or `>` the name is empty and no `=` follows.
    if (i >= tag.size() || tag[i] != '=') return std::nullopt;
    ++i;
    while (i < tag.size() && tag[i] == ' ')
      ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
    const char quote = tag[i++];
    const std::size_t close = tag.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    if (found == name) return tag.substr(i, close - i);
    i = close + 1;
  }
  return std::nullopt;
}

// The start tag with attribute `name` and the white space before it taken out.
std::string without_attribute(std::string_view tag, std::string_view name) {
  const std::optional<std::string_view> value = tag_attribute(tag, name);
  if (!value) return std::string(tag);
  // The value is a view into the same tag, so the difference of the two pointers is its offset.
  const std::size_t value_at = static_cast<std::size_t>(value->data() - tag.data());
  // Searching backwards from the value finds the attribute's own name. With `spans`, `<row r="3"
  // spans="1:4">` becomes `<row r="3">`; the one character skipped after the value is its closing
  // quote.
  std::size_t from = tag.rfind(name, value_at);
  while (from > 0 && (tag[from - 1] == ' ' || tag[from - 1] == '\t' || tag[from - 1] == '\r' ||
                      tag[from - 1] == '\n'))
    --from;
  std::string out(tag.substr(0, from));
  out += tag.substr(value_at + value->size() + 1);
  return out;
}

// Compares byte by byte without regard to letter case, so names of different byte length never
// match.
bool same_sheet_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The next `<sheet ` start tag from `from`, with or without a prefix (`<x:sheet `, as the Open XML
// SDK writes SpreadsheetML), or npos.
std::size_t next_element_tag(std::string_view text, std::string_view local, std::size_t from) {
  // White space must follow the name, so a search for `sheet` passes over `<sheets>` and
  // `<sheetData>`. A tag without attributes is passed over as well, which suits the callers, as
  // they all go on to read an attribute. End tags do not match because of their slash.
  for (std::size_t at = text.find('<', from); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    std::string_view rest = text.substr(at + 1);
    const std::size_t colon = rest.find_first_of(": />");
    if (colon != std::string_view::npos && rest[colon] == ':') rest.remove_prefix(colon + 1);
    if (rest.starts_with(local) && rest.size() > local.size() &&
        (rest[local.size()] == ' ' || rest[local.size()] == '\t' || rest[local.size()] == '\n' ||
         rest[local.size()] == '\r'))
      return at;
  }
  return std::string_view::npos;
}

// The worksheet's path from the workbook and its relationships: the sheet named `wanted` (the
// spreadsheet program's names ignore letter case), or the first sheet where `wanted` is empty or
// names none; nothing when they lead to none.
std::optional<std::string> sheet_path(std::string_view workbook, std::string_view rels,
                                      std::string_view wanted) {
  // The first sheet is kept as the answer unless the loop below finds the wanted name, which gives
  // the fallback without a second search.
  std::size_t sheet = next_element_tag(workbook, "sheet", 0);
  if (sheet == std::string_view::npos) return std::nullopt;
  if (!wanted.empty()) {
    for (std::size_t at = sheet; at != std::string_view::npos;
         at = next_element_tag(workbook, "sheet", at + 1)) {
      const std::size_t end = tag_end(workbook, at);
      const std::string_view tag =
          workbook.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      const std::optional<std::string_view> name = tag_attribute(tag, "name");
      // The name is unescaped before the comparison, since a sheet called `A & B` is stored with
      // an entity.
      if (name && same_sheet_name(xml::unescape(*name), wanted)) {
        sheet = at;
        break;
      }
    }
  }
  std::size_t close = workbook.find('>', sheet);
  if (close == std::string_view::npos) close = workbook.size();
  const std::string_view tag = workbook.substr(sheet, close - sheet);
  constexpr std::string_view id_key = " r:id=\"";
  const std::size_t id_at = tag.find(id_key);
  if (id_at == std::string_view::npos) return std::nullopt;
  std::string_view id = tag.substr(id_at + id_key.size());
  id = id.substr(0, std::min(id.find('"'), id.size()));

  // The closing quote belongs to the search text, so that `rId1` does not match `rId10`.
  const std::string wanted_id = fmt::format("Id=\"{}\"", id);
  constexpr std::string_view marker = "<Relationship ";
  std::size_t at = rels.find(marker);
  while (at != std::string_view::npos) {
    const std::size_t next = rels.find(marker, at + marker.size());
    // Each piece runs up to the next relationship, so the target found below belongs to the same
    // element as the id, whichever of the two comes first.
    const std::string_view piece =
        rels.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (piece.find(wanted_id) != std::string_view::npos) {
      constexpr std::string_view target_key = "Target=\"";
      const std::size_t target_at = piece.find(target_key);
      if (target_at == std::string_view::npos) return std::nullopt;
      std::string_view target = piece.substr(target_at + target_key.size());
      target = target.substr(0, std::min(target.find('"'), target.size()));
      // A target starting with a slash counts from the package's root and only loses it:
      // `/xl/worksheets/sheet2.xml` gives `xl/worksheets/sheet2.xml`. A relative
      // `worksheets/sheet2.xml` gets `xl/` put before it and ends up the same.
      while (target.starts_with('/'))
        target.remove_prefix(1);
      if (target.starts_with("xl/")) return std::string(target);
      return "xl/" + std::string(target);
    }
    at = next;
  }
  return std::nullopt;
}

// The path of the workbook's sheet named `wanted` (its first where that names none), as its
// workbook part and their relations name it (the usual one where either is missing).
std::expected<std::string, std::string> named_sheet_path(zip_t* archive, std::string_view wanted) {
  std::optional<std::string> book = read_workbook_text(archive, "xl/workbook.xml");
  std::optional<std::string> rels = read_workbook_text(archive, "xl/_rels/workbook.xml.rels");
  // With either part unreadable the sheet cannot be looked up, so the usual path is tried and
  // `wanted` has no effect. The read that follows reports an error if nothing is there.
  if (!book || !rels) return std::string("xl/worksheets/sheet1.xml");
  std::optional<std::string> found = sheet_path(*book, *rels, wanted);
  if (!found) return std::unexpected(std::string("the workbook has no sheet"));
  return std::move(*found);
}

// An element `<{prefix}{local}` starting at `at`, followed by white space, `>` or `/`.
bool element_at(std::string_view text, std::size_t at, std::string_view prefix,
                std::string_view local) {
  if (at >= text.size() || text[at] != '<') return false;
  std::string_view rest = text.substr(at + 1);
  if (!rest.starts_with(prefix)) return false;
  rest.remove_prefix(prefix.size());
  // The character after the name is tested so that `c` does not match `<cols>`, nor `row` match
  // `<rowBreaks>`.
  if (!rest.starts_with(local) || rest.size() == local.size()) return false;
  const char next = rest[local.size()];
  return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\r' || next == '\n';
}

// Where the sheet's `sheetData` stands: its prefix ("x:" or none), its start tag, and its content.
struct SheetDataText {
  std::string prefix;
  std::size_t open = 0;         // the start tag's `<`
  std::size_t content = 0;      // just past the start tag
  std::size_t content_end = 0;  // the end tag's `<` (the content's end); `content` when empty
  bool closed_empty = false;    // written `<sheetData/>`
};

std::optional<SheetDataText> find_sheet_data(std::string_view sheet) {
  // The prefix is not known yet, so the bare word is searched for and the text walked back from it
  // to the `<`. In `<x:sheetData>` the walk stops before `x` and the prefix becomes `x:`. A hit in
  // an end tag or in running text does not lead back to `<` and is passed over.
  std::size_t at = sheet.find("sheetData");
  while (at != std::string_view::npos) {
    std::size_t start = at;
    while (start > 0 && sheet[start - 1] != '<' && sheet[start - 1] != '/' &&
           sheet[start - 1] != ' ' && sheet[start - 1] != '>')
      --start;
    if (start > 0 && sheet[start - 1] == '<') {
      SheetDataText out;
      out.open = start - 1;
      out.prefix = std::string(sheet.substr(start, at - start));
      // A name that merely ends in the word has no colon before it; the search gives up there.
      if (!out.prefix.empty() && out.prefix.back() != ':') return std::nullopt;
      if (!element_at(sheet, out.open, out.prefix, "sheetData")) return std::nullopt;
      const std::size_t end = tag_end(sheet, out.open);
      if (end == std::string_view::npos) return std::nullopt;
      out.content = end;
      // The end lies just past the `>`, so two characters back stands the slash of an element
      // written closed.
      if (sheet[end - 2] == '/') {
        out.closed_empty = true;
        out.content_end = end;
        return out;
      }
      const std::size_t close = sheet.find("</" + out.prefix + "sheetData>", end);
      if (close == std::string_view::npos) return std::nullopt;
      out.content_end = close;
      return out;
    }
    at = sheet.find("sheetData", at + 1);
  }
  return std::nullopt;
}

// One element of the sheet's text (a row or a cell): its span and its start tag.
struct ElementText {
  std::size_t begin = 0;     // its `<`
  std::size_t open_end = 0;  // just past its start tag
  std::size_t close = 0;     // its end tag's `<`; open_end when written closed
  std::size_t end = 0;       // just past the whole element
  bool closed_empty = false;
};

// The next element `<{prefix}{local}` in text[from, limit), or nothing.
std::optional<ElementText> next_element(std::string_view text, std::size_t from, std::size_t limit,
                                        std::string_view prefix, std::string_view local) {
  // Looks for `<` and tests each one, since the searched name may also occur in text. The result's
  // positions count from the start of `text`, not from `from`.
  std::size_t at = text.find('<', from);
  while (at != std::string_view::npos && at < limit) {
    if (element_at(text, at, prefix, local)) {
      ElementText out;
      out.begin = at;
      out.open_end = tag_end(text, at);
      if (out.open_end == std::string_view::npos || out.open_end > limit) return std::nullopt;
      if (text[out.open_end - 2] == '/') {
        out.closed_empty = true;
        out.close = out.end = out.open_end;
        return out;
      }
      const std::string end_tag = fmt::format("</{}{}>", prefix, local);
      // The first matching end tag closes the element. This holds for rows and cells because
      // neither contains another of its own kind.
      out.close = text.find(end_tag, out.open_end);
      // An element that runs past the limit is not returned, so a caller's loop simply ends there.
      if (out.close == std::string_view::npos || out.close > limit) return std::nullopt;
      out.end = out.close + end_tag.size();
      return out;
    }
    at = text.find('<', at + 1);
  }
  return std::nullopt;
}

// The sheet's text up to the rows past `last_row` (their sheet row numbers), the rest of the
// sheet after its rows kept: a well-formed sheet of the rows up to it.
std::string sheet_up_to_row(std::string_view sheet, std::uint64_t last_row) {
  // Works on the text so that rows below the wanted block are not parsed. A sheet without rows, or
  // without any past the limit, comes back whole.
  const std::optional<SheetDataText> data = find_sheet_data(sheet);
  if (!data || data->closed_empty) return std::string(sheet);
  std::uint64_t previous = 0;
  std::size_t at = data->content;
  while (auto row = next_element(sheet, at, data->content_end, data->prefix, "row")) {
    const std::string_view tag = sheet.substr(row->begin, row->open_end - row->begin);
    std::optional<std::uint64_t> number;
    if (auto r = tag_attribute(tag, "r")) number = whole_number(*r);
    // A row without a readable number stands one after the row before it, the same count the tree
    // readers and the editor use.
    previous = number ? *number : previous + 1;
    // Stops at the first row beyond the limit: with a limit of 5 and rows 1, 2 and 9, the text is
    // cut before row 9 and goes on at the end tag of `sheetData`. This relies on the rows standing
    // in rising order.
    if (previous > last_row) {
      std::string out(sheet.substr(0, row->begin));
      out += sheet.substr(data->content_end);
      return out;
    }
    at = row->end;
  }
  return std::string(sheet);
}

// The generated cell text with the sheet's prefix on every element name.
std::string prefixed(std::string_view xml, std::string_view prefix) {
  // With `x:`, `<c r="A1"><v>5</v></c>` becomes `<x:c r="A1"><x:v>5</x:v></x:c>`. Every `<` is
  // taken for a tag, so values must be escaped before they come here.
  if (prefix.empty()) return std::string(xml);
  std::string out;
  out.reserve(xml.size() + 16);
  for (std::size_t i = 0; i < xml.size(); ++i) {
    out += xml[i];
    if (xml[i] != '<') continue;
    if (i + 1 < xml.size() && xml[i + 1] == '/') {
      out += '/';
      ++i;
    }
    out += prefix;
  }
  return out;
}

// A changed cell's new text: the written cell with the old cell's style kept.
std::string changed_cell_text(std::uint64_t row, std::uint64_t column, const SheetCell& cell,
                              std::optional<std::string_view> style, std::string_view prefix) {
  std::string xml = sheet_cell_xml(fmt::format("{}{}", column_letters(column), row), cell);
  // An empty cell has no text at all, and returning none is how a cell is deleted from its row.
  if (xml.empty()) return xml;
  if (style) {
    // Finds the quote that closes the reference and puts the style after it: `<c r="B2"` becomes
    // `<c r="B2" s="4"`. The generated text must therefore carry its reference in double quotes.
    const std::size_t after_ref = xml.find('"', xml.find("r=\"") + 3) + 1;
    xml.insert(after_ref, fmt::format(" s=\"{}\"", *style));
  }
  return prefixed(xml, prefix);
}

using RowChanges = std::vector<std::pair<std::uint64_t, const SheetCell*>>;  // column from 1

// One row element with its changed cells written in column order among the kept ones.
std::string edited_row(std::string_view sheet, const ElementText& row, std::uint64_t number,
                       const RowChanges& changes, std::string_view prefix) {
  // `spans` names the columns a row uses and is optional. It is dropped because an added cell may
  // lie outside it.
  std::string tag = without_attribute(sheet.substr(row.begin, row.open_end - row.begin), "spans");
  if (row.closed_empty) {
    // `<row r="3"/>` becomes `<row r="3">` so that it can hold cells; the matching end tag is
    // added at the bottom.
    tag.erase(tag.size() - 2);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
      tag.pop_back();
    tag += '>';
  }
  std::string out = std::move(tag);
  std::size_t change = 0;
  std::uint64_t next_column = 1;
  std::size_t at = row.open_end;
  // Merges two lists sorted by column. With cells A and D in the row and changes for B and D, A is
  // copied, B is written before D, and D is replaced. The text between cells is copied along, so
  // nothing else in the row is lost.
  while (auto cell = next_element(sheet, at, row.close, prefix, "c")) {
    out += sheet.substr(at, cell->begin - at);
    const std::string_view cell_tag = sheet.substr(cell->begin, cell->open_end - cell->begin);
    std::uint64_t column = next_column;
    if (auto r = tag_attribute(cell_tag, "r")) {
      // An unreadable reference leaves the cell at the place after the one before it.
      if (auto reference = cell_reference(*r)) column = reference->first;
    }
    next_column = column + 1;
    while (change < changes.size() && changes[change].first < column) {
      out += changed_cell_text(number, changes[change].first, *changes[change].second, std::nullopt,
                               prefix);
      ++change;
    }
    if (change < changes.size() && changes[change].first == column) {
      // Only a replaced cell passes on a style, that of the cell it replaces; cells written where
      // none stood have none.
      out += changed_cell_text(number, column, *changes[change].second,
                               tag_attribute(cell_tag, "s"), prefix);
      ++change;
    } else {
      out += sheet.substr(cell->begin, cell->end - cell->begin);
    }
    at = cell->end;
  }
  // Changes to the right of the last cell, and all of them when the row was written closed.
  for (; change < changes.size(); ++change)
    out += changed_cell_text(number, changes[change].first, *changes[change].second, std::nullopt,
                             prefix);
  if (row.closed_empty) {
    out += fmt::format("</{}row>", prefix);
  } else {
    out += sheet.substr(at, row.end - at);
  }
  return out;
}

// A row the sheet did not have, holding only changed cells; nothing when they are all empty.
std::string new_row(std::uint64_t number, const RowChanges& changes, std::string_view prefix) {
  std::string cells;
  for (const auto& [column, cell] : changes)
    cells += changed_cell_text(number, column, *cell, std::nullopt, prefix);
  // Lets the caller append the result without a test: changes that only clear cells in an absent
  // row leave no empty row behind.
  if (cells.empty()) return cells;
  return fmt::format("<{0}row r=\"{1}\">{2}</{0}row>", prefix, number, cells);
}

// A shared formula's text moved down `rows` and right `columns`: each relative reference moves,
// each `$` part stays (as the spreadsheet program reads the range's other cells); texts in
// double quotes and quoted sheet names kept.
std::string moved_relative(std::string_view f, std::uint64_t rows, std::uint64_t columns) {
  // Copies the formula token by token and rewrites only those that are references. Moved by two
  // rows and one column, `A1+$B$2` becomes `B3+$B$2`. A doubled quote inside a quoted text needs
  // no care, as it reads as two quoted stretches side by side.
  std::string out;
  std::size_t i = 0;
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  };
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      std::size_t j = f.find(c, i + 1);
      j = j == std::string_view::npos ? f.size() : j + 1;
      out += f.substr(i, j - i);
      i = j;
      continue;
    }
    // A token may begin only where no name is already under way, or the `B2` in `TAX_B2` would be
    // moved.
    const bool starts = (c == '$' || std::isalpha(static_cast<unsigned char>(c))) &&
                        (i == 0 || (!word(f[i - 1]) && f[i - 1] != '$'));
    if (!starts) {
      out += c;
      ++i;
      continue;
    }
    std::size_t j = i;
    const bool column_fixed = f[j] == '$';
    if (column_fixed) ++j;
    const std::size_t letters = j;
    while (j < f.size() && std::isalpha(static_cast<unsigned char>(f[j])))
      ++j;
    const std::size_t letters_end = j;
    const bool row_fixed = j < f.size() && f[j] == '$';
    if (row_fixed) ++j;
    const std::size_t digits = j;
    while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])))
      ++j;
    // At most three letters, then digits, and no bracket or exclamation mark after them: `LOG10(`
    // stays a function and the `Q1` in `Q1!A1` stays a sheet name.
    const bool reference = letters_end > letters && letters_end - letters <= 3 && j > digits &&
                           (j == f.size() || (!word(f[j]) && f[j] != '(' && f[j] != '!'));
    if (!reference) {
      // Copies the whole word at once, so that its tail is not looked at again as a possible
      // reference.
      std::size_t k = i + 1;
      while (k < f.size() && (word(f[k]) || f[k] == '$'))
        ++k;
      out += f.substr(i, k - i);
      i = k;
      continue;
    }
    const auto at = cell_reference(std::string(f.substr(letters, letters_end - letters)) +
                                   std::string(f.substr(digits, j - digits)));
    // Something like `A0` has the right shape but no valid row, so it is kept as written.
    if (!at) {
      out += f.substr(i, j - i);
      i = j;
      continue;
    }
    out += fmt::format("{}{}{}{}", column_fixed ? "$" : "",
                       column_letters(column_fixed ? at->first : at->first + columns),
                       row_fixed ? "$" : "", row_fixed ? at->second : at->second + rows);
    i = j;
  }
  return out;
}

// The sheet with each shared formula whose master cell the change writes (`written`: row and
// column from 1) handed to the next cell of its range the change leaves, which becomes the
// master of the rest of the range (its text moved there), so that every other cell keeps its
// formula. A range with no such cell left needs nothing.
std::string with_shared_masters_kept(
    std::string sheet, const std::set<std::pair<std::uint64_t, std::uint64_t>>& written,
    std::string_view prefix) {
  // In a shared formula only the master cell holds the text and the range; the others carry just
  // the index. Overwriting the master would leave them without a formula. For `A2*2` in B2 shared
  // over B2:B5, writing B2 makes B3 the master of B3:B5 with the text `A3*2`.
  const std::string f_open = fmt::format("<{}f", prefix);
  const std::string c_open = fmt::format("<{}c", prefix);
  for (std::size_t hit = sheet.find("t=\"shared\""); hit != std::string::npos;
       hit = sheet.find("t=\"shared\"", hit + 1)) {
    const std::size_t f_at = sheet.rfind(f_open, hit);
    if (f_at == std::string::npos) continue;
    const std::size_t f_end = tag_end(sheet, f_at);
    // The hit must lie inside the formula's own start tag, or it belongs to something else.
    if (f_end == std::string_view::npos || f_end <= hit) continue;
    const std::string f_tag = sheet.substr(f_at, f_end - f_at);
    const std::optional<std::string_view> ref = tag_attribute(f_tag, "ref");
    const std::optional<std::string_view> si = tag_attribute(f_tag, "si");
    // Dependent cells have no range, so only masters that hold a text get past this test.
    if (!ref || !si || f_tag.ends_with("/>")) continue;
    const std::size_t c_at = sheet.rfind(c_open, f_at);
    if (c_at == std::string::npos) continue;
    const std::optional<std::string_view> r =
        tag_attribute(std::string_view(sheet).substr(c_at, tag_end(sheet, c_at) - c_at), "r");
    const auto master = r ? cell_reference(*r) : std::nullopt;
    // The set's pairs hold the row first, the reverse of what `cell_reference` returns, hence the
    // swap.
    if (!master || !written.contains({master->second, master->first})) continue;
    const std::size_t text_end = sheet.find('<', f_end);
    if (text_end == std::string::npos) continue;
    const std::string formula = sheet.substr(f_end, text_end - f_end);
    const std::string range(*ref);
    const std::string index(*si);
    const std::size_t colon = range.find(':');
    const auto first = cell_reference(range.substr(0, colon));
    const auto last = colon == std::string::npos ? first : cell_reference(range.substr(colon + 1));
    if (!first || !last) continue;
    // The next cell of the range, row by row, that the change leaves and that names the master.
    for (std::uint64_t row = first->second; row <= last->second; ++row) {
      bool moved = false;
      for (std::uint64_t column = first->first; column <= last->first; ++column) {
        // Starts behind the master in reading order, since the sheet's text is searched from there
        // on as well.
        if (row < master->second || (row == master->second && column <= master->first)) continue;
        if (written.contains({row, column})) continue;
        const std::string name = fmt::format("{}{}", column_letters(column), row);
        const std::size_t cell = sheet.find(fmt::format(" r=\"{}\"", name), text_end);
        if (cell == std::string::npos) continue;
        const std::size_t cell_start = sheet.rfind(c_open, cell);
        const std::size_t cell_end = sheet.find(fmt::format("</{}c>", prefix), cell);
        if (cell_start == std::string::npos || cell_end == std::string::npos) continue;
        const std::size_t dependent = sheet.find(f_open, cell_start);
        if (dependent == std::string::npos || dependent > cell_end) continue;
        const std::size_t dependent_end = tag_end(sheet, dependent);
        const std::string_view dependent_tag =
            std::string_view(sheet).substr(dependent, dependent_end - dependent);
        // A cell inside the range may carry a formula of its own or of another group; taking it
        // over would destroy that formula.
        if (tag_attribute(dependent_tag, "si") != std::optional<std::string_view>(index)) continue;
        // A dependent written closed ends with its tag; otherwise the replacement must also cover
        // its text and end tag, or a stray end tag would remain.
        std::size_t replace_end = dependent_end;
        if (!dependent_tag.ends_with("/>"))
          replace_end = sheet.find('>', sheet.find('<', dependent_end)) + 1;
        const std::string rest =
            fmt::format("{}:{}{}", name, column_letters(last->first), last->second);
        // The formula is unescaped before it is moved and escaped again after, since the letters
        // of an entity such as `&amp;` would otherwise be read as part of the formula.
        const std::string master_text =
            fmt::format("{} t=\"shared\" ref=\"{}\" si=\"{}\">{}</{}f>", f_open, rest, index,
                        xml::escape(moved_relative(xml::unescape(formula), row - master->second,
                                                   column - master->first)),
                        prefix);
        // This changes the string the outer loop is searching. The search goes on after the old
        // hit, and the new master is skipped when met, its cell not being in `written`.
        sheet.replace(dependent, replace_end - dependent, master_text);
        moved = true;
        break;
      }
      if (moved) break;
    }
  }
  return sheet;
}

// The dimension's reference widened to the written cells.
std::string widened_dimension(std::string sheet, std::size_t before, std::string_view prefix,
                              std::uint64_t last_column, std::uint64_t last_row) {
  const std::size_t at = sheet.find("<" + std::string(prefix) + "dimension");
  // The dimension stands before the rows, so a hit after `sheetData` is something else. A sheet
  // without one is left as it is.
  if (at == std::string::npos || at > before) return sheet;
  const std::size_t end = tag_end(sheet, at);
  if (end == std::string_view::npos) return sheet;
  const std::string_view tag = std::string_view(sheet).substr(at, end - at);
  const std::optional<std::string_view> ref = tag_attribute(tag, "ref");
  if (!ref) return sheet;
  std::string_view first = *ref;
  std::string_view last = *ref;
  if (const std::size_t colon = ref->find(':'); colon != std::string_view::npos) {
    first = ref->substr(0, colon);
    last = ref->substr(colon + 1);
  }
  // Takes the `$` out, since `cell_reference` does not accept it.
  auto strip = [](std::string_view text) {
    std::string out;
    for (char c : text)
      if (c != '$') out += c;
    return out;
  };
  const auto from = cell_reference(strip(first));
  const auto to = cell_reference(strip(last));
  if (!from || !to) return sheet;
  // The range only grows: `A1:C4` with a cell written in D2 becomes `A1:D4`. An edit that only
  // clears cells passes zeros and so keeps the end.
  const std::uint64_t column = std::max(to->first, last_column);
  const std::uint64_t row = std::max(to->second, last_row);
  // The chart's block starts at A1.
  const std::string widened = fmt::format("A1:{}{}", column_letters(column), row);
  // `ref` points into the sheet's own text, so its place must be worked out before the replacement
  // changes that text.
  const std::size_t value_at = at + static_cast<std::size_t>(ref->data() - tag.data());
  sheet.replace(value_at, ref->size(), widened);
  return sheet;
}

// The raw bytes of every entry of an archive, in its order.
std::expected<std::vector<ZipEntry>, std::string> archive_entries(zip_t* zip) {
  // Unpacks all entries into memory, since the edited workbook is written anew from this list.
  // Unlike the reading of a single part, any failure ends the work with an error: leaving an entry
  // out would lose part of the user's workbook.
  std::vector<ZipEntry> out;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) return std::unexpected(std::string(zip_strerror(zip)));
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) return std::unexpected(fmt::format("{}: {}", name, zip_strerror(zip)));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closing(file, zip_fclose);
    ZipEntry entry{name, {}};
    char chunk[16384];
    for (;;) {
      const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
      if (n < 0) return std::unexpected(fmt::format("{}: {}", name, zip_file_strerror(file)));
      if (n == 0) break;
      // Checked before appending, so an entry is refused as soon as it would cross the limit.
      if (entry.data.size() + static_cast<std::size_t>(n) > max_part_bytes)
        return std::unexpected(fmt::format("{} is larger than the {} MiB a part may hold", name,
                                           max_part_bytes >> 20));
      entry.data.append(chunk, static_cast<std::size_t>(n));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The element of `text` (a start tag through its end, or a closed one) that holds `marker`,
// taken out.
void remove_element_holding(std::string& text, std::string_view element, std::string_view marker) {
  // Goes from the marker back to the nearest start of such an element and erases that tag. Only
  // the tag goes, which is the whole element when it is written closed. Without the marker the
  // text stays as it is.
  const std::size_t hit = text.find(marker);
  if (hit == std::string::npos) return;
  const std::size_t start = text.rfind("<" + std::string(element), hit);
  if (start == std::string::npos) return;
  const std::size_t end = tag_end(text, start);
  if (end == std::string_view::npos) return;
  text.erase(start, end - start);
}

// A column past the row's end reads as empty, as rows are only as long as their last filled cell.
// Numbers come back as text, so a group or name typed as 2020 gives `2020`.
std::string text_column(const std::vector<CellValue>& row, std::size_t column) {
  if (column >= row.size()) return {};
  if (const auto* text = std::get_if<std::string>(&row[column])) return *text;
  if (const auto* number = std::get_if<double>(&row[column])) return number_cell_text(*number);
  return {};
}

// Text that reads as a number counts as one, so a cell holding the text `12%` gives 0.12. Infinite
// values and not-a-number count as missing.
std::optional<double> number_column(const std::vector<CellValue>& row, std::size_t column) {
  if (column >= row.size()) return std::nullopt;
  if (const auto* number = std::get_if<double>(&row[column])) {
    if (std::isfinite(*number)) return *number;
    return std::nullopt;
  }
  if (const auto* text = std::get_if<std::string>(&row[column])) return parse_number_text(*text);
  return std::nullopt;
}

// Changes A to Z only, so accented letters in different case make different keys.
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

// Must match the columns `scatter_rows` reads: name, x, y, the size for bubbles only, group and
// label.
std::uint64_t scatter_columns(ChartKind kind) {
  return kind == ChartKind::bubble ? 6 : 5;
}

namespace {

// "yyyy-mm-dd" of a serial day (day 0 is 30 December 1899, the proleptic Gregorian calendar).
std::string iso_date_text(std::int64_t serial) {
  // Serial 45292 gives `2024-01-01`.
  const CivilDay c = civil_day_from_serial(serial);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

// Whether a number format shows a date: the built-in date formats, or a code naming a year or a
// day, or a month without hours or seconds (quoted text, bracketed parts and escapes aside).
bool date_format(std::uint64_t id, std::string_view code) {
  // These numbers are settled without looking at the code. Any other number below 164 is no date,
  // as a workbook's own formats start there, and only for those is the code examined.
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  if (id < 164) return false;
  bool year_or_day = false, month = false, time = false;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    if (quoted) {
      quoted = c != '"';
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Each of these three takes the next character literally, so it is stepped over and a `\d`
      // does not count as a day.
      ++i;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i);
      if (close == std::string_view::npos) break;
      // An elapsed time ("[h]", "[mm]") counts as time; a colour or a condition as nothing.
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
        time = true;
      i = close;
    } else if (c == 'y' || c == 'd') {
      year_or_day = true;
    } else if (c == 'm') {
      month = true;
    } else if (c == 'h' || c == 's') {
      time = true;
    }
  }
  // `mmm` alone is a month and shows a date. In `mm:ss` the seconds mark the m as minutes, so it
  // does not, while `yyyy h:mm` does through its year.
  return year_or_day || (month && !time);
}

// The code of a built-in date format the chart part can name ("" for the others).
std::string_view builtin_date_code(std::uint64_t id) {
  // Knows fewer numbers than `date_format` accepts; for the others the empty result does not mean
  // that no date is shown.
  switch (id) {
    case 14:
      return "m/d/yyyy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    default:
      return {};
  }
}

// For each cell style of the workbook (`cellXfs`): the number format code it shows a date in,
// or "" for a style that shows no date (`dated` marks a date style whose code is none of these).
std::vector<std::string> workbook_date_codes(zip_t* archive, std::vector<bool>* dated = nullptr) {
  // The result is indexed by a cell's style number, so every `xf` adds an entry, also when it
  // shows no date. Skipping one would shift all later styles. A missing or unreadable styles part
  // gives an empty list.
  std::vector<std::string> out;
  std::optional<std::string> text = read_workbook_text(archive, "xl/styles.xml");
  if (!text) return out;
  std::expected<XmlElement, std::string> tree = parse_element_tree(*text);
  if (!tree) return out;
  std::vector<std::pair<std::uint64_t, std::string>> codes;
  if (const XmlElement* formats = first_local_child(*tree, "numFmts")) {
    for (const XmlNode& node : formats->children) {
      const auto* format = std::get_if<XmlElement>(&node);
      if (format == nullptr || local_part(format->name) != "numFmt") continue;
      const std::string* id = attribute_of(*format, "numFmtId");
      const std::string* code = attribute_of(*format, "formatCode");
      if (id == nullptr || code == nullptr) continue;
      if (auto number = whole_number(*id)) codes.emplace_back(*number, *code);
    }
  }
  const XmlElement* xfs = first_local_child(*tree, "cellXfs");
  if (xfs == nullptr) return out;
  for (const XmlNode& node : xfs->children) {
    const auto* xf = std::get_if<XmlElement>(&node);
    if (xf == nullptr || local_part(xf->name) != "xf") continue;
    std::uint64_t id = 0;
    // A missing or unreadable number counts as format 0, which shows no date.
    if (const std::string* n = attribute_of(*xf, "numFmtId")) id = whole_number(*n).value_or(0);
    std::string_view code;
    // When a number is defined twice, the later code wins.
    for (const auto& [number, text_code] : codes)
      if (number == id) code = text_code;
    const bool date = date_format(id, code);
    if (dated != nullptr) dated->push_back(date);
    // Format 14 gives `m/d/yyyy`, and 165 defined as `dd.mm.yy` gives that code. Format 22 gives
    // an empty text although it shows a date, which is what `dated` is for.
    out.emplace_back(!date ? std::string_view() : id < 164 ? builtin_date_code(id) : code);
  }
  return out;
}

// For each cell style of the workbook (`cellXfs`), whether it shows a date.
std::vector<bool> workbook_date_styles(zip_t* archive) {
  std::vector<bool> out;
  workbook_date_codes(archive, &out);
  return out;
}

// Every cell (`<c>`) of a worksheet's sheetData, in order, with its row (from 1) and its column
// (from 0): a row or a cell without a readable reference takes the place after the one before,
// as the spreadsheet program reads it. `visit(row, column, cell)` returns false to stop.
template <typename Visit>
void for_each_sheet_cell(const XmlElement& worksheet, Visit&& visit) {
  // Rows come with their number from 1 but columns from 0, and callers must keep the two apart. A
  // false from `visit` ends the whole walk, not just the row.
  const XmlElement* sheet_data = first_local_child(worksheet, "sheetData");
  if (sheet_data == nullptr) return;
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
      // A reference may also move the cell to another row than the one it stands in; the reference
      // is believed. An unreadable one leaves the counted place.
      if (const std::string* r = attribute_of(*cell, "r")) {
        if (auto reference = cell_reference(*r)) {
          column = reference->first - 1;
          cell_row = reference->second;
        }
      }
      next_column = column + 1;
      if (!visit(cell_row, column, *cell)) return;
    }
  }
}

}  // namespace

CellGrid worksheet_grid(const XmlElement& worksheet, const std::vector<std::string>& shared,
                        std::uint64_t columns, const std::vector<bool>& date_styles,
                        std::uint64_t date_columns) {
  // The limit also bounds what a caller asks for, so the columns made for a row stay within the
  // grid's size.
  columns = std::min(columns, max_grid_columns);
  CellGrid grid;
  std::size_t cells = 0;
  for_each_sheet_cell(
      worksheet, [&](std::uint64_t cell_row, std::uint64_t column, const XmlElement& cell) {
        const XmlElement* v = first_local_child(cell, "v");
        const XmlElement* is = first_local_child(cell, "is");
        const std::string* type = attribute_of(cell, "t");
        CellValue value;
        // The type decides where the value stands: in `is` for inline strings, in `v` as text for
        // formula results, and in `v` as an index for shared strings. Truth values and errors
        // leave the place empty, and anything else is read as a number.
        if (type != nullptr && *type == "inlineStr") {
          if (is == nullptr) return true;
          value = cell_text_of(*is);
        } else if (type != nullptr && *type == "str") {
          if (v == nullptr) return true;
          value = cell_text_of(*v);
        } else if (type != nullptr && *type == "s") {
          if (v == nullptr) return true;
          std::optional<std::uint64_t> index = whole_number(trimmed(cell_text_of(*v)));
          // An index without a string leaves the cell empty instead of failing the whole sheet.
          if (!index || *index >= shared.size()) return true;
          value = shared[*index];
        } else if (type != nullptr && (*type == "b" || *type == "e")) {
          return true;
        } else {
          if (v == nullptr) return true;
          std::optional<double> number_value = cell_decimal(trimmed(cell_text_of(*v)));
          if (!number_value) return true;
          value = *number_value;
          // A date the spreadsheet program shows as one: its text, as a category reads.
          if (column < date_columns && std::isfinite(*number_value) && *number_value >= 1 &&
              *number_value < 2958466) {
            // Only a number whose style shows a date becomes text. In a date column 45292.75 is
            // cut to day 45292 and reads `2024-01-01`, the time of day being dropped.
            std::optional<std::uint64_t> style;
            if (const std::string* st = attribute_of(cell, "s")) style = whole_number(*st);
            if (style && *style < date_styles.size() && date_styles[*style])
              value = iso_date_text(static_cast<std::int64_t>(std::floor(*number_value)));
          }
        }

        // Row 0 has no place in the grid; beyond the sheet's size or the cell budget, a cell is
        // ignored rather than making every row and cell before it exist.
        if (cell_row == 0 || cell_row > max_grid_rows || column >= columns) return true;
        const std::size_t r = static_cast<std::size_t>(cell_row - 1);
        const std::size_t c = static_cast<std::size_t>(column);
        // The budget counts new rows as well as new cells, because an empty row takes memory too.
        // With two rows present, a cell in C5 costs 3 rows and 3 cells, so 6.
        std::size_t added = r + 1 > grid.size() ? r + 1 - grid.size() : 0;
        const std::size_t have = r < grid.size() ? grid[r].size() : 0;
        if (c + 1 > have) added += c + 1 - have;
        if (cells + added > max_grid_cells) return true;
        // Nothing grows before the budget is checked. A refused cell does not end the reading, and
        // a later one that costs less can still be placed.
        if (grid.size() <= r) grid.resize(r + 1);
        if (grid[r].size() <= c) grid[r].resize(c + 1);
        cells += added;
        grid[r][c] = std::move(value);
        return true;
      });
  return grid;
}

std::vector<ScatterRow> scatter_rows(ChartKind kind, const CellGrid& grid) {
  const bool bubble = kind == ChartKind::bubble;
  std::vector<ScatterRow> rows;
  // Starts at the second row, since the first holds the headings.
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
  // Drops empty rows at the end only. An empty row in the middle is kept, so that row `i` here is
  // still sheet row `i + 2`.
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
  // A first pass finds the series, in the order in which their groups appear and without regard to
  // ASCII letter case: North, north and South give two series, named North and South. The second
  // pass can then size and fill them, as it needs all series to exist.
  std::vector<std::string> keys;
  for (const ScatterRow& row : rows) {
    if (row.group.empty()) continue;
    const std::string key = lower_ascii(row.group);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    data.series.push_back(ChartSeries{row.group, {}});
  }
  // Rows without any group still need a series, so one without a name holds them all. It also
  // exists when there are no rows.
  if (data.series.empty()) data.series.push_back(ChartSeries{});
  // Every series is as long as the row list, and a row fills just the place in its own series,
  // leaving the others empty there.
  for (ChartSeries& series : data.series)
    series.values.assign(rows.size(), std::nullopt);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScatterRow& row = rows[i];
    // In a sheet that has groups, a row without one joins the first series.
    std::uint64_t group = 0;
    if (!row.group.empty()) {
      const std::string key = lower_ascii(row.group);
      // The key is sure to be found, as the first pass went over the same rows.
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

std::expected<CellGrid, std::string> read_workbook_grid(
    std::string_view workbook, std::uint64_t columns, std::optional<std::uint64_t> last_row,
    std::string_view sheet_name, bool dated_categories, std::uint64_t dated_columns) {
  Archive archive;
  if (const auto failure = copied_detail::open_archive(archive, workbook)) {
    return std::unexpected(fmt::format("the workbook can't be read: {}", *failure));
  }

  // The shared strings are an optional part. Without them the cells that refer to them are left
  // empty, but a part that is there and cannot be parsed is an error.
  std::vector<std::string> shared;
  if (std::optional<std::string> text = read_workbook_text(archive.zip, "xl/sharedStrings.xml")) {
    std::expected<XmlElement, std::string> tree = parse_element_tree(*text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    for (const XmlNode& node : tree->children) {
      const auto* item = std::get_if<XmlElement>(&node);
      // Cells refer to strings by their position, so each `si` must add one entry, even an empty
      // one.
      if (item != nullptr && local_part(item->name) == "si") shared.push_back(cell_text_of(*item));
    }
  }

  auto sheet_path = named_sheet_path(archive.zip, sheet_name);
  if (!sheet_path) return std::unexpected(std::move(sheet_path.error()));
  const std::string path = std::move(*sheet_path);

  std::optional<std::string> sheet = read_workbook_text(archive.zip, path);
  if (!sheet) return std::unexpected(fmt::format("the workbook's {} can't be read", path));
  // Cutting comes before parsing, which is where the time and memory would go on a long sheet.
  // Without a last row the whole sheet is read.
  if (last_row) *sheet = sheet_up_to_row(*sheet, *last_row);
  std::expected<XmlElement, std::string> tree = parse_element_tree(*sheet);
  if (!tree) return std::unexpected(std::move(tree.error()));

  // The styles part is read only when dates are wanted as text; otherwise a date stays its serial
  // number.
  if (!dated_categories) return worksheet_grid(*tree, shared, columns);
  return worksheet_grid(*tree, shared, columns, workbook_date_styles(archive.zip), dated_columns);
}

std::string workbook_date_code(std::string_view workbook, std::string_view sheet_name,
                               std::uint64_t row, std::uint64_t column) {
  // Any failure gives an empty code, the same as a cell that shows no date. Both `row` and
  // `column` count from 1 here.
  Archive archive;
  if (copied_detail::open_archive(archive, workbook)) return {};
  const std::vector<std::string> codes = workbook_date_codes(archive.zip);
  if (codes.empty()) return {};
  auto sheet_path = named_sheet_path(archive.zip, sheet_name);
  if (!sheet_path) return {};
  std::optional<std::string> sheet = read_workbook_text(archive.zip, *sheet_path);
  if (!sheet) return {};
  *sheet = sheet_up_to_row(*sheet, row);
  std::expected<XmlElement, std::string> tree = parse_element_tree(*sheet);
  if (!tree) return {};
  std::string code;
  for_each_sheet_cell(
      *tree, [&](std::uint64_t cell_row, std::uint64_t cell_column, const XmlElement& cell) {
        // The walk counts columns from 0, hence the added 1.
        if (cell_column + 1 != column || cell_row != row) return true;
        const std::string* type = attribute_of(cell, "t");
        // Text has no date format whatever its style says. The cell has been found, so false ends
        // the walk.
        if (type != nullptr && *type != "n") return false;
        const std::string* st = attribute_of(cell, "s");
        const std::optional<std::uint64_t> style = st != nullptr ? whole_number(*st) : std::nullopt;
        if (style && *style < codes.size()) code = codes[*style];
        return false;
      });
  return code;
}

bool shows_date(std::string_view code) {
  // The first number that is not built in makes `date_format` judge by the code alone.
  return date_format(164, code);
}

std::string date_text_of_serial(std::int64_t serial) {
  return iso_date_text(serial);
}

std::string workbook_first_sheet(std::string_view workbook) {
  Archive archive;
  if (copied_detail::open_archive(archive, workbook)) return {};
  std::optional<std::string> book = read_workbook_text(archive.zip, "xl/workbook.xml");
  if (!book) return {};
  // First means first in the workbook part's list, the same sheet `sheet_path` falls back to. A
  // workbook that cannot be read gives an empty name.
  const std::size_t at = next_element_tag(*book, "sheet", 0);
  if (at == std::string::npos) return {};
  const std::size_t end = tag_end(*book, at);
  const std::string_view tag = std::string_view(*book).substr(
      at, end == std::string_view::npos ? std::string_view::npos : end - at);
  const std::optional<std::string_view> name = tag_attribute(tag, "name");
  return name ? xml::unescape(*name) : std::string();
}

bool workbook_has_sheet(std::string_view workbook, std::string_view sheet_name) {
  // Compares names as `sheet_path` does but has no fallback, so it tells a caller whether a name
  // would be met or the first sheet taken in its place.
  Archive archive;
  if (copied_detail::open_archive(archive, workbook)) return false;
  std::optional<std::string> book = read_workbook_text(archive.zip, "xl/workbook.xml");
  if (!book) return false;
  for (std::size_t at = next_element_tag(*book, "sheet", 0); at != std::string::npos;
       at = next_element_tag(*book, "sheet", at + 1)) {
    const std::size_t end = tag_end(*book, at);
    const std::string_view tag = std::string_view(*book).substr(
        at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const std::optional<std::string_view> name = tag_attribute(tag, "name");
    if (name && same_sheet_name(xml::unescape(*name), sheet_name)) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> workbook_defined_names(std::string_view workbook) {
  std::vector<std::pair<std::string, std::string>> out;
  Archive archive;
  if (copied_detail::open_archive(archive, workbook)) return out;
  std::optional<std::string> book = read_workbook_text(archive.zip, "xl/workbook.xml");
  if (!book) return out;
  const std::string_view text = *book;
  // One pair for each definition, in document order. The sheet a name is limited to is not read,
  // so a name defined for several sheets appears once for each.
  for (std::size_t at = next_element_tag(text, "definedName", 0); at != std::string_view::npos;
       at = next_element_tag(text, "definedName", at + 1)) {
    const std::size_t end = tag_end(text, at);
    // A name written closed has no formula and is left out.
    if (end == std::string_view::npos || text[end - 2] == '/') continue;
    const std::optional<std::string_view> name = tag_attribute(text.substr(at, end - at), "name");
    const std::size_t close = text.find('<', end);
    if (!name || close == std::string_view::npos) continue;
    out.emplace_back(xml::unescape(*name), xml::unescape(text.substr(end, close - end)));
  }
  return out;
}

namespace {

// The text of the sheet named `sheet_name` (as `read_workbook_grid` finds it), or why not.
std::expected<std::string, std::string> named_sheet_text(std::string_view workbook,
                                                         std::string_view sheet_name) {
  // The archive closes on return; the text handed back is its own copy.
  Archive archive;
  if (const auto failure = copied_detail::open_archive(archive, workbook))
    return std::unexpected(fmt::format("the workbook can't be read: {}", *failure));
  auto sheet_path = named_sheet_path(archive.zip, sheet_name);
  if (!sheet_path) return std::unexpected(std::move(sheet_path.error()));
  std::optional<std::string> sheet = read_workbook_text(archive.zip, *sheet_path);
  if (!sheet) return std::unexpected(fmt::format("the workbook's {} can't be read", *sheet_path));
  return std::move(*sheet);
}

}  // namespace

std::expected<std::vector<FilledCell>, std::string> read_filled_cells(std::string_view workbook,
                                                                      std::string_view sheet_name,
                                                                      std::uint64_t last_row,
                                                                      std::uint64_t columns) {
  auto sheet = named_sheet_text(workbook, sheet_name);
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  *sheet = sheet_up_to_row(*sheet, last_row);
  std::expected<XmlElement, std::string> tree = parse_element_tree(*sheet);
  if (!tree) return std::unexpected(std::move(tree.error()));
  std::vector<FilledCell> out;
  for_each_sheet_cell(
      *tree, [&](std::uint64_t cell_row, std::uint64_t column, const XmlElement& cell) {
        // Rows count from 1 and columns from 0, so `last_row` itself is included while `columns`
        // is one past the last.
        if (cell_row == 0 || cell_row > last_row || column >= columns) return true;
        const XmlElement* v = first_local_child(cell, "v");
        const XmlElement* f = first_local_child(cell, "f");
        const XmlElement* is = first_local_child(cell, "is");
        const std::string* type = attribute_of(cell, "t");
        // A style alone (`<c r="F3" s="2"/>`, or with the default type beside it, `t="n"`)
        // fills nothing; a value, a formula, an inline string or a type of another kind is the
        // user's.
        if (v == nullptr && f == nullptr && is == nullptr && (type == nullptr || *type == "n"))
          return true;
        // Both positions are zero-based here.
        FilledCell filled{
            static_cast<std::size_t>(cell_row - 1), static_cast<std::size_t>(column), {}, {}, {}};
        // The formula is gathered by hand, since `cell_text_of` takes only `t` and `v`. A
        // dependent of a shared formula has no text of its own, so its formula stays empty though
        // the cell is listed.
        if (f != nullptr) {
          for (const XmlNode& node : f->children)
            if (const auto* text = std::get_if<std::string>(&node)) filled.formula += *text;
        }
        if (v != nullptr) filled.value = cell_text_of(*v);
        // Comes second on purpose in effect: with both present, the inline string replaces the
        // value.
        if (is != nullptr) filled.value = cell_text_of(*is);
        if (type != nullptr) filled.type = *type;
        out.push_back(std::move(filled));
        return true;
      });
  return out;
}

namespace {

// The cells of a range reference (`A8:B9`, or one cell), or none.
std::optional<MergedRange> range_of_reference(std::string_view ref) {
  // The corners may come in either order: `A8:B9` and `B9:A8` both give rows 7 to 8 and columns 0
  // to 1, counted from zero. One cell is a range whose corners are the same.
  const std::size_t colon = ref.find(':');
  const auto first = cell_reference(ref.substr(0, colon));
  const auto last = colon == std::string_view::npos ? first : cell_reference(ref.substr(colon + 1));
  if (!first || !last) return std::nullopt;
  return MergedRange{static_cast<std::size_t>(std::min(first->second, last->second) - 1),
                     static_cast<std::size_t>(std::min(first->first, last->first) - 1),
                     static_cast<std::size_t>(std::max(first->second, last->second) - 1),
                     static_cast<std::size_t>(std::max(first->first, last->first) - 1)};
}

}  // namespace

std::vector<TableObject> read_table_objects(std::string_view workbook,
                                            std::string_view sheet_name) {
  std::vector<TableObject> out;
  Archive archive;
  if (copied_detail::open_archive(archive, workbook)) return out;
  auto path = named_sheet_path(archive.zip, sheet_name);
  if (!path) return out;
  // A part's relations lie in a `_rels` folder beside it: `xl/worksheets/sheet1.xml` has them in
  // `xl/worksheets/_rels/sheet1.xml.rels`. A sheet without that part has no tables.
  const std::size_t slash = path->rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path->substr(0, slash);
  const std::string rels_path = fmt::format(
      "{}/_rels/{}.rels", folder, slash == std::string::npos ? *path : path->substr(slash + 1));
  std::optional<std::string> rels = read_workbook_text(archive.zip, rels_path);
  if (!rels) return out;
  // The closing quote keeps longer type names that begin the same way from matching.
  constexpr std::string_view table_type = "/relationships/table\"";
  for (std::size_t at = rels->find("<Relationship "); at != std::string::npos;
       at = rels->find("<Relationship ", at + 1)) {
    const std::size_t end = rels->find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag = std::string_view(*rels).substr(at, end - at);
    if (tag.find(table_type) == std::string_view::npos) continue;
    const std::optional<std::string_view> target = tag_attribute(tag, "Target");
    if (!target) continue;
    // Relative to the sheet's folder (`../tables/table1.xml`), or from the package's root.
    std::string part = std::string(*target);
    if (part.starts_with('/')) {
      part.erase(0, 1);
    } else {
      std::string base = folder;
      // Each `../` takes one folder off: from `xl/worksheets`, `../tables/table1.xml` first leaves
      // `xl` and then gives `xl/tables/table1.xml`.
      while (part.starts_with("../")) {
        part.erase(0, 3);
        const std::size_t up = base.rfind('/');
        base = up == std::string::npos ? std::string() : base.substr(0, up);
      }
      part = base.empty() ? part : base + "/" + part;
    }
    std::optional<std::string> table = read_workbook_text(archive.zip, part);
    // A table that cannot be read, or has no range, is left out without failing the others.
    if (!table) continue;
    const std::size_t open = next_element_tag(*table, "table", 0);
    if (open == std::string::npos) continue;
    const std::size_t close = tag_end(*table, open);
    const std::string_view head = std::string_view(*table).substr(
        open, close == std::string_view::npos ? std::string_view::npos : close - open);
    const std::optional<std::string_view> ref = tag_attribute(head, "ref");
    std::optional<std::string_view> name = tag_attribute(head, "displayName");
    // The display name is the one formulas use, so it comes first. With neither name the table is
    // still listed, unnamed.
    if (!name) name = tag_attribute(head, "name");
    if (!ref) continue;
    if (const std::optional<MergedRange> range = range_of_reference(*ref))
      out.push_back({name ? xml::unescape(*name) : std::string(), std::string(*ref), *range});
  }
  return out;
}

std::expected<std::vector<MergedRange>, std::string> read_merged_ranges(
    std::string_view workbook, std::string_view sheet_name) {
  auto sheet = named_sheet_text(workbook, sheet_name);
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  // The merges follow the sheet's rows (`mergeCells` after `sheetData`).
  const std::string_view text = *sheet;
  // Starting after the rows spares a search through all the cells. A closed, empty `sheetData` has
  // no such end, and the search then begins at the top with the same result.
  const std::size_t rows_end = text.rfind("sheetData>");
  std::vector<MergedRange> out;
  for (std::size_t at =
           next_element_tag(text, "mergeCell", rows_end == std::string_view::npos ? 0 : rows_end);
       at != std::string_view::npos; at = next_element_tag(text, "mergeCell", at + 1)) {
    const std::size_t end = tag_end(text, at);
    if (end == std::string_view::npos) break;
    const std::optional<std::string_view> ref = tag_attribute(text.substr(at, end - at), "ref");
    if (!ref) continue;
    if (const std::optional<MergedRange> range = range_of_reference(*ref)) out.push_back(*range);
  }
  return out;
}

std::expected<std::vector<MergedRange>, std::string> read_array_formula_ranges(
    std::string_view workbook, std::string_view sheet_name) {
  auto sheet = named_sheet_text(workbook, sheet_name);
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  const std::string_view text = *sheet;
  std::vector<MergedRange> out;
  // An array formula stands in one cell and names its whole block in `ref`. Formulas without
  // attributes are passed over by the search, and they cannot be of this kind.
  for (std::size_t at = next_element_tag(text, "f", 0); at != std::string_view::npos;
       at = next_element_tag(text, "f", at + 1)) {
    const std::size_t end = tag_end(text, at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = text.substr(at, end - at);
    if (tag_attribute(tag, "t") != std::optional<std::string_view>("array")) continue;
    const std::optional<std::string_view> ref = tag_attribute(tag, "ref");
    if (!ref) continue;
    if (const std::optional<MergedRange> range = range_of_reference(*ref)) out.push_back(*range);
  }
  return out;
}

std::optional<std::uint64_t> part_last_row(std::string_view chart_xml) {
  // Takes the highest row named in any of the chart's formulas: `Sheet1!$C$2:$C$9` gives 9.
  // Callers use it to cut the sheet; with no reference at all they read every row.
  std::optional<std::uint64_t> last;
  constexpr std::string_view open = "<c:f>";
  constexpr std::string_view close = "</c:f>";
  for (std::size_t at = chart_xml.find(open); at != std::string_view::npos;
       at = chart_xml.find(open, at)) {
    at += open.size();
    const std::size_t end = chart_xml.find(close, at);
    if (end == std::string_view::npos) break;
    const std::string_view formula = chart_xml.substr(at, end - at);
    // Each reference: letters then digits (either may be led by `$`), outside quoted sheet names.
    bool quoted = false;
    for (std::size_t i = 0; i < formula.size(); ++i) {
      const char c = formula[i];
      if (c == '\'') quoted = !quoted;
      if (quoted || !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
      // Letters in the middle of a name do not start a reference.
      if (i > 0 && (std::isalnum(static_cast<unsigned char>(formula[i - 1])) ||
                    formula[i - 1] == '_' || formula[i - 1] == '.'))
        continue;
      std::size_t j = i;
      while (j < formula.size() && std::isalpha(static_cast<unsigned char>(formula[j])))
        ++j;
      // No column has more than three letters, so a longer word such as `Sheet` is skipped whole.
      if (j - i > 3) {
        i = j;
        continue;
      }
      if (j < formula.size() && formula[j] == '$') ++j;
      const std::size_t digits = j;
      std::uint64_t row = 0;
      // Stops taking digits once the row is past the limit, so a long number cannot overflow, and
      // the test below then drops it.
      while (j < formula.size() && formula[j] >= '0' && formula[j] <= '9' && row <= max_grid_rows)
        row = row * 10 + static_cast<std::uint64_t>(formula[j++] - '0');
      const bool ends =
          j == formula.size() || !std::isalnum(static_cast<unsigned char>(formula[j]));
      if (j > digits && ends && row > 0 && row <= max_grid_rows)
        last = std::max(last.value_or(0), row);
      i = j;
    }
    at = end + close.size();
  }
  return last;
}

std::string part_sheet_name(std::string_view chart_xml) {
  // The label range is looked at only when no ordinary formula is found. The first formula
  // decides, and an empty result makes the readers take the workbook's first sheet.
  for (std::string_view open : {std::string_view("<c:f>"), std::string_view("<c15:f>")}) {
    const std::size_t at = chart_xml.find(open);
    if (at == std::string_view::npos) continue;
    const std::size_t from = at + open.size();
    const std::size_t end = chart_xml.find('<', from);
    if (end == std::string_view::npos) continue;
    // The formula must be unescaped first, as the apostrophes of a quoted name may be stored as
    // entities.
    const std::string formula = xml::unescape(chart_xml.substr(from, end - from));
    std::string_view rest = trimmed(formula);
    // A reference to several areas is put in brackets, as in `(Sheet1!$A$2,Sheet1!$A$4)`.
    while (rest.starts_with('('))
      rest.remove_prefix(1);
    std::string name;
    if (rest.starts_with('\'')) {
      // A quoted name, its quotes doubled inside.
      for (std::size_t i = 1; i < rest.size(); ++i) {
        // `'It''s'!$A$1` gives `It's`: two apostrophes stand for one, and a single one ends the
        // name, which must then be followed by `!`.
        if (rest[i] != '\'') {
          name += rest[i];
        } else if (i + 1 < rest.size() && rest[i + 1] == '\'') {
          name += '\'';
          ++i;
        } else {
          return i + 1 < rest.size() && rest[i + 1] == '!' ? name : std::string();
        }
      }
      return {};
    }
    const std::size_t bang = rest.find('!');
    if (bang == std::string_view::npos) return {};
    return std::string(rest.substr(0, bang));
  }
  return {};
}

namespace {

// Cells that write the same text: a formula without a value is the same formula whatever NaN it
// caches, a number that is not finite writes nothing either way.
bool same_cell(const SheetCell& a, const SheetCell& b) {
  // Not-a-number equals nothing, not even itself, so plain equality would report a formula without
  // a result as changed and each edit would write it again. Those pairs are compared by formula
  // below.
  if (a == b) return true;
  if (const auto* x = std::get_if<NumberFormula>(&a)) {
    const auto* y = std::get_if<NumberFormula>(&b);
    return y != nullptr && x->formula == y->formula && !std::isfinite(x->cached) &&
           !std::isfinite(y->cached);
  }
  const auto* x = std::get_if<SheetNumber>(&a);
  const auto* y = std::get_if<SheetNumber>(&b);
  return x != nullptr && y != nullptr && !std::isfinite(x->value) && !std::isfinite(y->value);
}

}  // namespace

bool writes_no_cell(const std::vector<std::vector<SheetCell>>& before,
                    const std::vector<std::vector<SheetCell>>& after) {
  // Stands in for cells beyond a row's end or a table's last row, so a shorter row and one padded
  // with empty cells count as equal. When this returns true, `edit_workbook_cells` returns its
  // workbook unchanged.
  static const SheetCell empty{};
  const auto at = [](const std::vector<std::vector<SheetCell>>& rows, std::size_t r,
                     std::size_t c) -> const SheetCell& {
    return r < rows.size() && c < rows[r].size() ? rows[r][c] : empty;
  };
  for (std::size_t r = 0; r < std::max(before.size(), after.size()); ++r) {
    const std::size_t width =
        std::max(r < before.size() ? before[r].size() : 0, r < after.size() ? after[r].size() : 0);
    for (std::size_t c = 0; c < width; ++c)
      if (!same_cell(at(before, r, c), at(after, r, c))) return false;
  }
  return true;
}

std::expected<std::string, std::string> edit_workbook_cells(
    std::string_view workbook, const std::vector<std::vector<SheetCell>>& before,
    const std::vector<std::vector<SheetCell>>& after, std::string_view sheet_name) {
  // Static because the change list keeps pointers to cells, and a cleared cell may be this one.
  // The other pointers lead into `after`, which must stay in place until the text is written.
  static const SheetCell empty{};
  // The changed cells, by sheet row, each row's in column order.
  std::vector<std::pair<std::uint64_t, RowChanges>> changes;
  std::uint64_t last_column = 0;
  std::uint64_t last_row = 0;
  for (std::size_t r = 0; r < std::max(before.size(), after.size()); ++r) {
    const auto* old_row = r < before.size() ? &before[r] : nullptr;
    const auto* new_row_cells = r < after.size() ? &after[r] : nullptr;
    const std::size_t width =
        std::max(old_row ? old_row->size() : 0, new_row_cells ? new_row_cells->size() : 0);
    RowChanges row;
    for (std::size_t c = 0; c < width; ++c) {
      const SheetCell& was = old_row && c < old_row->size() ? (*old_row)[c] : empty;
      const SheetCell& now =
          new_row_cells && c < new_row_cells->size() ? (*new_row_cells)[c] : empty;
      if (same_cell(was, now)) continue;
      row.emplace_back(c + 1, &now);
      // Cleared cells are changes too but do not count here, since they must not widen the sheet's
      // dimension.
      if (!std::holds_alternative<std::monostate>(now)) {
        last_column = std::max<std::uint64_t>(last_column, c + 1);
        last_row = std::max<std::uint64_t>(last_row, r + 1);
      }
    }
    if (!row.empty()) changes.emplace_back(r + 1, std::move(row));
  }
  // Returned byte for byte, without opening or packing the archive.
  if (changes.empty()) return std::string(workbook);

  Archive archive;
  if (const auto failure = copied_detail::open_archive(archive, workbook))
    return std::unexpected(fmt::format("the workbook can't be read: {}", *failure));
  auto sheet_path = named_sheet_path(archive.zip, sheet_name);
  if (!sheet_path) return std::unexpected(std::move(sheet_path.error()));
  const std::string path = std::move(*sheet_path);
  auto entries = archive_entries(archive.zip);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // An iterator into the list, valid only until entries are erased further down.
  auto sheet_entry = std::ranges::find(*entries, path, &ZipEntry::name);
  if (sheet_entry == entries->end() || !valid_utf8(sheet_entry->data))
    return std::unexpected(fmt::format("the workbook's {} can't be read", path));
  // A shared formula's master the change writes hands the rest of its range to its next cell.
  std::set<std::pair<std::uint64_t, std::uint64_t>> written;
  for (const auto& [row, cells] : changes)
    for (const auto& [column, cell] : cells)
      written.insert({row, column});
  if (const std::optional<SheetDataText> found = find_sheet_data(sheet_entry->data))
    sheet_entry->data =
        with_shared_masters_kept(std::move(sheet_entry->data), written, found->prefix);
  // The new text is built from views into this string, so it is moved out of the entry, which is
  // overwritten at the end. The rows are located again below because handing on a shared formula
  // shifts the text.
  const std::string sheet_text = std::move(sheet_entry->data);
  const std::string_view sheet = sheet_text;
  const std::optional<SheetDataText> data = find_sheet_data(sheet);
  if (!data) return std::unexpected(fmt::format("the workbook's {} holds no cells", path));

  // `<sheetData/>` cannot hold rows, so the copy stops before it and an opening tag is written in
  // its place. Otherwise the existing start tag is copied along.
  std::string out(sheet.substr(0, data->closed_empty ? data->open : data->content));
  if (data->closed_empty) out += fmt::format("<{}sheetData>", data->prefix);
  std::size_t change = 0;
  std::size_t at = data->content;
  std::uint64_t previous = 0;
  // Merges the sheet's rows with the changed ones, both in rising order. With rows 2 and 5 in the
  // sheet and changes in 3 and 5, row 2 is copied, row 3 is written before row 5, and row 5 is
  // edited. The loop ends with the last change, and the remaining rows are copied in one piece.
  while (change < changes.size()) {
    auto row = next_element(sheet, at, data->content_end, data->prefix, "row");
    if (!row) break;
    const std::string_view tag = sheet.substr(row->begin, row->open_end - row->begin);
    std::optional<std::uint64_t> number;
    if (auto r = tag_attribute(tag, "r")) number = whole_number(*r);
    previous = number ? *number : previous + 1;
    // The text between rows is copied before any new row is put in, so it stays where it was.
    out += sheet.substr(at, row->begin - at);
    while (change < changes.size() && changes[change].first < previous) {
      out += new_row(changes[change].first, changes[change].second, data->prefix);
      ++change;
    }
    if (change < changes.size() && changes[change].first == previous) {
      out += edited_row(sheet, *row, previous, changes[change].second, data->prefix);
      ++change;
    } else {
      out += sheet.substr(row->begin, row->end - row->begin);
    }
    at = row->end;
  }
  // Reached when the sheet runs out of rows first: the changes left lie below its last row and go
  // before the end tag.
  if (change < changes.size()) {
    out += sheet.substr(at, data->content_end - at);
    for (; change < changes.size(); ++change)
      out += new_row(changes[change].first, changes[change].second, data->prefix);
    at = data->content_end;
  }
  if (data->closed_empty) {
    out += fmt::format("</{}sheetData>", data->prefix);
    out += sheet.substr(data->content_end);
  } else {
    out += sheet.substr(at);
  }
  // Must happen before the entries are erased below, which shifts them and makes `sheet_entry`
  // invalid.
  sheet_entry->data =
      widened_dimension(std::move(out), data->open, data->prefix, last_column, last_row);
  // The calculation chain only orders the formulas for the spreadsheet program, which makes it
  // anew; one naming a cell whose formula went would be refused there.
  if (std::erase_if(*entries, [](const ZipEntry& e) { return e.name == "xl/calcChain.xml"; })) {
    // Runs only when the part was there. Its content type and its relationship must go with it, or
    // the package would name a part it no longer has.
    for (ZipEntry& entry : *entries) {
      if (entry.name == "[Content_Types].xml")
        remove_element_holding(entry.data, "Override", "/xl/calcChain.xml\"");
      else if (entry.name == "xl/_rels/workbook.xml.rels")
        remove_element_holding(entry.data, "Relationship", "calcChain.xml\"");
    }
  }
  // Every entry not touched above goes back with the bytes it came with.
  return zip_package(*entries);
}

std::expected<ChartData, std::string> read_copied_cells(ChartKind kind, std::string_view workbook,
                                                        std::optional<std::uint64_t> last_row,
                                                        std::string_view sheet_name) {
  std::expected<CellGrid, std::string> grid =
      read_workbook_grid(workbook, scatter_columns(kind), last_row, sheet_name);
  if (!grid) return std::unexpected(std::move(grid.error()));
  // The kind is passed to both steps because it decides the columns that are read and whether
  // sizes are kept.
  return scatter_data_from_rows(kind, scatter_rows(kind, *grid));
}

std::expected<ChartData, std::string> read_copied_cells(ChartKind kind,
                                                        const std::vector<CopiedPart>& parts,
                                                        std::optional<std::uint64_t> last_row,
                                                        std::string_view sheet_name) {
  // The first part related as an embedded package is taken, and later ones are not looked at.
  for (const CopiedPart& part : parts) {
    if (part.rel_type == package_rel_type)
      return read_copied_cells(kind, part.bytes, last_row, sheet_name);
  }
  return std::unexpected(std::string("the chart has no workbook of its own"));
}

std::expected<ChartData, std::string> read_copied_cells(ChartKind kind, const CopiedChart& chart) {
  // Both limits come from the chart's own formulas, so cells below its block or on another sheet
  // are not taken for its data.
  return read_copied_cells(kind, chart.parts, part_last_row(chart.chart_xml),
                           part_sheet_name(chart.chart_xml));
}

namespace {

std::string cell_number_text(double value) {
  // Whole numbers are written without a point, so 3.0 gives `3`. The bound keeps the conversion to
  // an integer in range.
  if (std::isfinite(value) && std::fabs(value) < 1e15 && std::trunc(value) == value) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  if (!std::isfinite(value)) return fmt::format("{}", value);
  // Rounding to ten decimals and reading the result back removes the noise of binary fractions:
  // 0.1 + 0.2 gives `0.3`, not `0.30000000000000004`.
  const std::string fixed = fmt::format("{:.10f}", value);
  double again = value;
  std::from_chars(fixed.data(), fixed.data() + fixed.size(), again);
  char buffer[400];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, again, std::chars_format::fixed);
  if (ec != std::errc{}) return fixed;
  std::string out(buffer, ptr);
  // A tiny negative value rounds to minus zero and loses its sign.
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
  // Only the decimal point is swapped, so 1.5 with a comma gives `1,5`. Thousands separators are
  // not written.
  if (separators.decimal == "." || separators.decimal.empty()) return text;
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separators.decimal);
  return text;
}

namespace {

// The number under one pair of separators; none when a thousands separator stands after the
// decimal point or a second decimal point follows (the text fits another format, or none).
// `strict` (a value the user types): the thousands separators part the whole digits into the
// format's groups (the group before the decimal point `first_group` digits, each one before it
// `next_group`, the leftmost one to `next_group`), and a "." that is neither separator is no
// decimal point. Otherwise thousands separators are dropped wherever they stand before the point.
std::optional<double> number_under(std::string_view text, const NumberSeparators& separators,
                                   bool strict) {
  // A missing decimal separator means a point. If both separators are the same, the thousands one
  // is given up, so the sign always reads as the decimal.
  const std::string_view decimal =
      separators.decimal.empty() ? std::string_view(".") : std::string_view(separators.decimal);
  const std::string_view thousands =
      separators.thousands == decimal ? std::string_view() : std::string_view(separators.thousands);
  std::string kept;
  bool after_point = false;
  bool exponent = false;
  std::size_t digits = 0;           // whole digits since the last thousands separator
  std::vector<std::size_t> groups;  // the whole digits' groups before the last separator
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Blanks and dollar signs are dropped wherever they stand, before the separators are looked
    // at. A plain space used for thousands is thus accepted but not checked for its groups.
    if (c == ' ' || c == '$') {
      ++i;
      continue;
    }
    if (!thousands.empty() && text.substr(i).starts_with(thousands)) {
      // Strict input also needs a digit before each separator, so `,123` and `1,,234` are refused.
      if (after_point || exponent || (strict && digits == 0)) return std::nullopt;
      groups.push_back(digits);
      digits = 0;
      i += thousands.size();
      continue;
    }
    if (text.substr(i).starts_with(decimal)) {
      if (after_point || exponent) return std::nullopt;
      after_point = true;
      kept.push_back('.');
      i += decimal.size();
      continue;
    }
    // Reached only when the point is neither separator. Typed input is refused; other text takes
    // it as the decimal point, so `1.5` still reads as 1.5 where the comma is the decimal.
    if (c == '.') {
      if (strict) return std::nullopt;
      after_point = true;
    }
    // An `e` counts as an exponent only after something has been kept. From then on digits no
    // longer count towards the groups.
    if ((c == 'e' || c == 'E') && !kept.empty()) exponent = true;
    if (c >= '0' && c <= '9' && !after_point && !exponent) ++digits;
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
  // With groups of three, `1,234,567` leaves the groups 1 and 3 and a last run of 3, and passes;
  // `12,34` ends in a run of 2 and is refused. With a first group of 3 and later ones of 2,
  // `12,34,567` passes.
  if (strict && !groups.empty()) {
    // groups: the leftmost first, then the ones between separators; `digits` is the last one.
    if (digits != separators.first_group) return std::nullopt;
    if (groups.front() == 0 || groups.front() > separators.next_group) return std::nullopt;
    for (std::size_t k = 1; k < groups.size(); ++k)
      if (groups[k] != separators.next_group) return std::nullopt;
  }
  std::string_view rest = trimmed(kept);
  // The percent sign is taken off before the brackets, so `(12)%` gives -0.12, while `(12%)` is
  // refused because the sign is still inside.
  bool percent = false;
  if (rest.ends_with('%')) {
    rest.remove_suffix(1);
    percent = true;
  }
  // Declared outside the branch because `rest` is a view that points into it afterwards. A second
  // minus inside the brackets makes the number unreadable.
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

std::string with_ascii_digits(std::string_view text) {
  // The zeros of Unicode's decimal digits (each run of ten from its zero) beyond ASCII.
  static constexpr char32_t zeros[] = {
      0x0660, 0x06F0, 0x07C0, 0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66, 0x0CE6,
      0x0D66, 0x0DE6, 0x0E50, 0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946, 0x19D0,
      0x1A80, 0x1A90, 0x1B50, 0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0, 0xA9F0,
      0xAA50, 0xABF0, 0xFF10, 0x104A0, 0x11066, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6};
  // Replaces the decimal digits of other scripts by 0 to 9 and copies everything else, so the
  // parser only has to know ASCII.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A sequence cut off by the text's end is copied byte by byte, so nothing is read beyond it.
    if (length == 1 || i + length > text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    // The bytes D9 A3 give 0x19 from the lead and 0x23 from the second, together U+0663. That is
    // three above the zero at U+0660, so a `3` is written.
    char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const auto zero = std::find_if(std::begin(zeros), std::end(zeros),
                                   [c](char32_t z) { return c >= z && c < z + 10; });
    if (zero != std::end(zeros)) {
      out.push_back(static_cast<char>('0' + (c - *zero)));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::optional<double> parse_number_text(std::string_view text, const NumberSeparators& separators) {
  const std::string digits = with_ascii_digits(text);
  // The given separators are tried first and decide when they fit, even if the text could also be
  // read in the invariant form.
  if (std::optional<double> value = number_under(digits, separators, false)) return value;
  // A number in the invariant form, its thousands in groups of three ("1,234.5"), is taken under
  // other separators too.
  const NumberSeparators invariant;
  // The strict rules accept no more than the loose ones, so a second try with the same separators
  // could not succeed.
  if (separators == invariant) return std::nullopt;
  return number_under(digits, invariant, true);
}

std::optional<double> parse_typed_number(std::string_view text,
                                         const NumberSeparators& separators) {
  // There is no second try under other separators: a typed text must fit the given format or it is
  // refused.
  return number_under(with_ascii_digits(text), separators, true);
}

}  // namespace chart
