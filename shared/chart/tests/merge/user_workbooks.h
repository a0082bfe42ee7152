// Users' workbooks as the spreadsheet program and openpyxl write them, for the tests of the
// chart's workbook gate: the chart's table on a sheet of any name, listed anywhere, at any anchor,
// its texts as shared strings; the user's own cells of every kind around it (numbers, shared and
// inline strings, formulas with and without a value, errors, booleans, dates); other sheets,
// defined names, a table object and merged cells. And the chart's part naming that table, as a
// chart the spreadsheet program made would: the program's own part with its formulas moved there
// (a regular expression of the test's, not the gate's own mover).
#pragma once

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "chart/data.h"
#include "chart/package.h"
#include "chart/reshape.h"
#include "chart/worksheet.h"

namespace chart::user_books {

// A cell's column and row from 0.
using Cell = std::pair<std::size_t, std::size_t>;  // column, row

// Both parts of a `Cell` count from 0 while sheet names count from 1, so each gets one added: {3,
// 7} becomes "D8".
inline std::string cell_name(Cell cell) {
  return fmt::format("{}{}", column_letters(cell.first + 1), cell.second + 1);
}

// The kinds of a user's cell.
enum class UserKind {
  number,
  shared,
  inline_text,
  formula,
  formula_without_value,
  error,
  boolean,
  date,
  text_formula,
  // An empty cell with a format alone, as LibreOffice Calc writes it (`s` only) and as openpyxl
  // does (`t="n"`, the default type, beside it): no cell of the user's (never in `user_kinds`).
  formatted_empty,
  formatted_empty_typed
};
// The generated runs draw their cells from this list, so a kind added to the enum reaches them
// only when it is listed here as well.
inline constexpr UserKind user_kinds[] = {UserKind::number,
                                          UserKind::shared,
                                          UserKind::inline_text,
                                          UserKind::formula,
                                          UserKind::formula_without_value,
                                          UserKind::error,
                                          UserKind::boolean,
                                          UserKind::date,
                                          UserKind::text_formula};

// `sheet` has to equal one of the book's sheet names exactly. `user_workbook` writes the cell on
// the sheet that matches, and a name that matches none leaves the cell out without an error.
struct UserCell {
  std::string sheet;
  Cell cell;
  UserKind kind;
};

struct UserBook {
  // The chart's sheet is found again by comparing names, so this name must not also stand in the
  // two lists below, or the table would be written twice.
  std::string chart_sheet = "Sheet1";
  std::vector<std::string> sheets_before;  // the user's sheets listed before the chart's
  std::vector<std::string> sheets_after;
  std::size_t row = 0;  // rows above the table's header
  std::size_t column = 0;
  // These are written after the table, so a cell placed inside the table's range replaces the
  // table's own cell there.
  std::vector<UserCell> cells;
  // Adds a workbook name `Total` for cell A1 of the chart's sheet, wherever the table is anchored.
  bool defined_name = false;
  // Needs a table with at least one row, since the object's range and its column names come from
  // the table's rows.
  bool table_object = false;
  // The range goes on the chart's sheet whatever that sheet is called, and is put in the XML as
  // given, in sheet coordinates that don't move with the anchor.
  std::string merged;  // a range of Sheet1 merged into one ("" none)
  // The table's categories are dates the user shows in this number format ("" plain texts): its
  // category cells hold their serial days in that format.
  std::string date_code;
};

inline std::string escaped(std::string_view text) {
  std::string out;
  // One pass over the source characters keeps an ampersand written here from being escaped again.
  // Quotes are covered too, so the result fits inside a double-quoted attribute as well as in
  // element text.
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// A package's bytes as text.
inline std::string_view bytes_text(const Bytes& bytes) {
  // The view borrows the bytes without copying them, so the `Bytes` must outlive it and stay
  // unchanged while it is in use.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A text as a JSON string, for the judges' manifests.
inline std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The test above casts to unsigned char because a plain char may be signed: the bytes of "é"
      // would then be negative, count as below 0x20 and be broken up instead of passing through as
      // UTF-8.
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A sheet's name as a formula names it, quoted unless plain letters and digits.
inline std::string quoted_sheet(std::string_view name) {
  static const std::regex plain("[A-Za-z_][A-Za-z0-9_]*");
  // A name shaped like a cell reference needs quotes even though it is plain: "AB12" matches and
  // is quoted, while "Sheet1" has five letters before its digit, doesn't match and stays bare.
  static const std::regex cell("[A-Za-z]{1,3}[0-9]+");
  const std::string text(name);
  if (std::regex_match(text, plain) && !std::regex_match(text, cell)) return text;
  std::string out = "'";
  for (char c : name) {
    out += c;
    // An apostrophe inside a quoted name is doubled, as formulas require: Bob's becomes 'Bob''s'.
    // The result is formula text, not XML, so callers still have to escape it.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Collects finished cell elements in whatever order they come and writes them out by row, then by
// column, as a sheet's XML must list them.
class SheetWriter {
 public:
  // The pair is turned round to (row, column) so that the map's own ordering is the order of the
  // sheet. A second `put` at the same place replaces the first, which lets a user's cell win over
  // the table's.
  void put(Cell cell, std::string xml) { cells_[{cell.second, cell.first}] = std::move(xml); }
  // `tail` holds what follows the cell data in a worksheet, such as merged cells and table parts,
  // already in the order the schema wants.
  std::string xml(const std::string& tail) const {
    std::string out =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    out += "<sheetData>";
    // The largest size_t stands for "no row opened yet". It keeps a closing tag from being written
    // before the first row, and a sheet without cells gets an empty `sheetData`.
    std::size_t row = static_cast<std::size_t>(-1);
    for (const auto& [at, cell] : cells_) {
      // A row element is opened when the first cell of that row turns up, so rows without cells
      // are left out altogether.
      if (at.first != row) {
        if (row != static_cast<std::size_t>(-1)) out += "</row>";
        row = at.first;
        out += fmt::format(R"(<row r="{}">)", row + 1);
      }
      out += cell;
    }
    if (row != static_cast<std::size_t>(-1)) out += "</row>";
    out += "</sheetData>" + tail + "</worksheet>";
    return out;
  }

 private:
  std::map<std::pair<std::size_t, std::size_t>, std::string> cells_;  // (row, column)
};

// One table of texts serves all sheets of a workbook. Texts are appended and never moved, so an
// index already written into a cell stays right; `xml` has to be called after the last `index`.
class SharedStrings {
 public:
  std::size_t index(const std::string& text) {
    // A text seen before gives back its old index, so equal texts share one entry. The search is
    // linear, which is enough for a test's small workbooks.
    for (std::size_t i = 0; i < texts_.size(); ++i)
      if (texts_[i] == text) return i;
    texts_.push_back(text);
    return texts_.size() - 1;
  }
  std::string xml() const {
    std::string out = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{0}" uniqueCount="{0}">)",
        texts_.size());
    // The space attribute keeps blanks at a text's ends, which a reader of the XML could otherwise
    // drop.
    for (const auto& t : texts_)
      out += fmt::format(R"(<si><t xml:space="preserve">{}</t></si>)", escaped(t));
    return out + "</sst>";
  }

 private:
  std::vector<std::string> texts_;
};

// Most values are made from the cell's own place, so a test can tell which cell it is looking at:
// the inline text at {0, 7} reads "kept A8". The shared kind also adds its text to `shared`, so
// this must run before the shared strings are written out.
inline std::string user_cell_xml(const UserCell& u, SharedStrings& shared) {
  const std::string ref = cell_name(u.cell);
  switch (u.kind) {
    case UserKind::number:
      // The number follows the row counted from 0: a cell on sheet row 8 holds 7 + 7 = 14.
      return fmt::format(R"(<c r="{}"><v>{}</v></c>)", ref, 7 + u.cell.second);
    case UserKind::shared:
      return fmt::format(R"(<c r="{}" t="s"><v>{}</v></c>)", ref,
                         shared.index(fmt::format("note {}", ref)));
    case UserKind::inline_text:
      return fmt::format(R"(<c r="{}" t="inlineStr"><is><t>kept {}</t></is></c>)", ref, ref);
    // The stored value agrees with the formula: on sheet row 8 it is SUM(1,7) with the value 8.
    case UserKind::formula:
      return fmt::format(R"(<c r="{}"><f>SUM(1,{})</f><v>{}</v></c>)", ref, u.cell.second,
                         1 + u.cell.second);
    case UserKind::formula_without_value:
      // Without a `v` element a reader that looks at values alone sees nothing here, yet the
      // formula still makes the cell the user's.
      return fmt::format(R"(<c r="{}"><f>SUM(2,{})</f></c>)", ref, u.cell.second);
    case UserKind::error:
      return fmt::format(R"(<c r="{}" t="e"><v>#N/A</v></c>)", ref);
    case UserKind::boolean:
      return fmt::format(R"(<c r="{}" t="b"><v>1</v></c>)", ref);
    case UserKind::date:
      // Style 1 is the second entry of `cellXfs` in the workbook's styles, a built-in date format;
      // a date is otherwise stored as a plain number.
      return fmt::format(R"(<c r="{}" s="1"><v>44927</v></c>)", ref);
    case UserKind::text_formula:
      // The ampersand is escaped by hand, because this literal doesn't pass through `escaped`: the
      // formula reads "a"&"b" and its stored value is ab.
      return fmt::format(R"(<c r="{}" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)", ref);
    case UserKind::formatted_empty:
      return fmt::format(R"(<c r="{}" s="1"/>)", ref);
    case UserKind::formatted_empty_typed:
      return fmt::format(R"(<c r="{}" s="1" t="n"/>)", ref);
  }
  // Each enumerator returns above, so this is reached only by a value outside the enum.
  return {};
}

// A formula of the program's sheet (its table at A1) moved to the book's anchor.
inline std::string moved_formula(std::string_view formula, const UserBook& book) {
  // Matches anything shaped like a reference, with or without dollar signs, so the loop below has
  // to sort out strings, function names and the tails of longer names.
  static const std::regex reference("(\\$?)([A-Z]{1,3})(\\$?)([0-9]+)");
  std::string text(formula);
  // The `f` element of a sheet holds its formula without the leading equals sign.
  if (text.starts_with('=')) text.erase(0, 1);
  std::string out;
  auto from = text.cbegin();
  bool quoted = false;
  for (auto r = std::sregex_iterator(text.begin(), text.end(), reference);
       r != std::sregex_iterator(); ++r) {
    const std::string before(from, text.cbegin() + r->position());
    // Each double quote passed flips the state, so an odd number so far means the match lies
    // inside a string literal. A doubled quote within a literal flips it twice and changes
    // nothing. A match holds no quotes itself, so counting between matches is enough.
    for (char c : before)
      if (c == '"') quoted = !quoted;
    out += before;
    // A match followed by an opening parenthesis is a function: LOG10( has the shape of a
    // reference but must stay as it is.
    const bool call = static_cast<std::size_t>(r->position() + r->length()) < text.size() &&
                      text[r->position() + r->length()] == '(';
    // The pattern can match the end of a longer word: in TOTAL1 it finds TAL1, and the letter
    // before it shows that it isn't a reference.
    const bool inside_name =
        r->position() > 0 && (std::isalnum(static_cast<unsigned char>(text[r->position() - 1])));
    if (quoted || call || inside_name) {
      out += r->str();
    } else {
      // Column letters are read as digits in base 26 with A as 1, so AA gives 1 * 26 + 1 = 27, the
      // count from 1 that `column_letters` takes.
      std::size_t column = 0;
      for (char c : (*r)[2].str())
        column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
      // Absolute references move as well, since the whole table has moved; the dollar signs are
      // kept. With the anchor one column right and two rows down, $B$2 becomes $C$4.
      out += (*r)[1].str() + column_letters(column + book.column) + (*r)[3].str() +
             std::to_string(std::stoul((*r)[4].str()) + book.row);
    }
    from = text.cbegin() + r->position() + r->length();
  }
  // Copies what follows the last reference; a formula with none comes back whole.
  out.append(from, text.cend());
  return out;
}

inline std::string number_text(double value) {
  // Whole numbers are written without a fraction or an exponent, 30.0 as "30". The bound keeps the
  // cast well inside long long, and larger or fractional values take fmt's shortest text that
  // reads back the same. Callers test for finite values first, as "inf" or "nan" is no number in a
  // sheet.
  if (std::trunc(value) == value && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  return fmt::format("{}", value);
}

// The workbook: the program's sheet of the chart (`table`, row r column c as the program writes
// it from A1) at the book's anchor on its sheet, texts as shared strings and formulas with their
// values, as the spreadsheet program saves it; the user's cells and sheets around it.
inline std::string user_workbook(const UserBook& book,
                                 const std::vector<std::vector<SheetCell>>& table,
                                 std::size_t data_width) {
  // Filled as the sheets are written, which is why the shared strings' part is added to the
  // package only after the loop.
  SharedStrings shared;
  std::vector<std::string> names = book.sheets_before;
  names.push_back(book.chart_sheet);
  names.insert(names.end(), book.sheets_after.begin(), book.sheets_after.end());
  std::vector<ZipEntry> entries;
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
  std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  const std::size_t rows = table.size();
  // `data_width` counts the category column along with the series, so a width of 4 means three
  // series; the test for zero keeps the unsigned subtraction from wrapping.
  const std::size_t series = data_width > 0 ? data_width - 1 : 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool chart = names[i] == book.chart_sheet;
    // A sheet's place in the list, from 1, serves as its sheet id, its relationship id and its
    // file number, so these entries must keep using the same `i + 1` to name the same sheet.
    workbook += fmt::format(R"(<sheet name="{}" sheetId="{}" r:id="rId{}"/>)", escaped(names[i]),
                            i + 1, i + 1);
    rels += fmt::format(
        R"(<Relationship Id="rId{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet{}.xml"/>)",
        i + 1, i + 1);
    types += fmt::format(
        R"(<Override PartName="/xl/worksheets/sheet{}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)",
        i + 1);
    SheetWriter sheet;
    std::string tail;
    if (chart) {
      for (std::size_t r = 0; r < table.size(); ++r) {
        for (std::size_t c = 0; c < table[r].size(); ++c) {
          const Cell at{book.column + c, book.row + r};
          const std::string ref = cell_name(at);
          const SheetCell& cell = table[r][c];
          const auto* t = std::get_if<SheetText>(&cell);
          // A date is tried only in the first column below the header, and only when the book has
          // a date format. A text that doesn't parse as a date falls through and is stored as an
          // ordinary shared string.
          const std::optional<std::int64_t> day =
              t != nullptr && c == 0 && r > 0 && !book.date_code.empty()
                  ? parse_category_date(t->text)
                  : std::nullopt;
          if (day) {
            // Style 2 is the third entry of `cellXfs`, the one that carries the book's own date
            // format; the cell itself holds the serial day.
            sheet.put(at, fmt::format(R"(<c r="{}" s="2"><v>{}</v></c>)", ref, *day));
          } else if (t != nullptr) {
            sheet.put(at,
                      fmt::format(R"(<c r="{}" t="s"><v>{}</v></c>)", ref, shared.index(t->text)));
          } else if (const auto* n = std::get_if<SheetNumber>(&cell)) {
            // A value that isn't finite writes no cell at all, just as an empty table cell
            // doesn't.
            if (std::isfinite(n->value))
              sheet.put(at, fmt::format(R"(<c r="{}"><v>{}</v></c>)", ref, number_text(n->value)));
          } else if (const auto* f = std::get_if<NumberFormula>(&cell)) {
            // The formula is moved first and escaped afterwards, because the mover finds string
            // literals by their quotes, and escaping would have turned those into entities.
            const std::string moved = escaped(moved_formula(f->formula, book));
            // A formula whose cached value isn't finite is saved as an error cell, with the
            // formula kept and #N/A as its value.
            if (std::isfinite(f->cached))
              sheet.put(at, fmt::format(R"(<c r="{}"><f>{}</f><v>{}</v></c>)", ref, moved,
                                        number_text(f->cached)));
            else
              sheet.put(at, fmt::format(R"(<c r="{}" t="e"><f>{}</f><v>#N/A</v></c>)", ref, moved));
          } else if (const auto* f = std::get_if<TextFormula>(&cell)) {
            sheet.put(at,
                      fmt::format(R"(<c r="{}" t="str"><f>{}</f><v>{}</v></c>)", ref,
                                  escaped(moved_formula(f->formula, book)), escaped(f->cached)));
          }
        }
      }
      // Merged cells have to come before table parts in a worksheet, so the order of these two
      // blocks matters.
      if (!book.merged.empty())
        tail +=
            fmt::format(R"(<mergeCells count="1"><mergeCell ref="{}"/></mergeCells>)", book.merged);
      // `rId1` is looked up in this sheet's own relationships, written further down, and has
      // nothing to do with the `rId1` of the workbook.
      if (book.table_object)
        tail += R"(<tableParts count="1"><tablePart r:id="rId1"/></tableParts>)";
    }
    // Runs after the table is in place, and for the other sheets too. It may add shared strings.
    for (const UserCell& u : book.cells)
      if (u.sheet == names[i]) sheet.put(u.cell, user_cell_xml(u, shared));
    // Gives each other sheet a known value, so a test can see that nothing was written there. It
    // comes last and so replaces a user's cell at A1 of such a sheet.
    if (!chart) sheet.put({0, 0}, R"(<c r="A1"><v>77</v></c>)");
    entries.push_back({fmt::format("xl/worksheets/sheet{}.xml", i + 1), sheet.xml(tail)});
    if (chart && book.table_object) {
      // From the header's first cell to the last series' last row: anchored at B3 with three
      // series and six rows, the range is B3:E8.
      const std::string range = fmt::format("{}:{}", cell_name({book.column, book.row}),
                                            cell_name({book.column + series, book.row + rows - 1}));
      std::string columns;
      columns += R"(<tableColumn id="1" name="Column1"/>)";
      // Table columns are numbered from 1 with the categories first, so series p gets id p + 2.
      // Its name is the header's text; a header that is missing or isn't plain text gives
      // "Column2" for the first series, and so on.
      for (std::size_t p = 0; p < series; ++p) {
        const auto* name =
            p + 1 < table[0].size() ? std::get_if<SheetText>(&table[0][p + 1]) : nullptr;
        columns += fmt::format(R"(<tableColumn id="{}" name="{}"/>)", p + 2,
                               escaped(name ? name->text : fmt::format("Column{}", p + 2)));
      }
      entries.push_back(
          {fmt::format("xl/worksheets/_rels/sheet{}.xml.rels", i + 1),
           R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table1.xml"/></Relationships>)"});
      entries.push_back(
          {"xl/tables/table1.xml",
           fmt::format(
               R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Table1" displayName="Table1" ref="{0}"><autoFilter ref="{0}"/><tableColumns count="{1}">{2}</tableColumns><tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/></table>)",
               range, series + 1, columns)});
      // The package must declare the type of the table's part, or it would count as plain XML by
      // the default for its extension.
      types +=
          R"(<Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>)";
    }
  }
  workbook += "</sheets>";
  // The defined names follow the sheets, as the workbook's schema orders them.
  if (book.defined_name)
    workbook += fmt::format(
        R"(<definedNames><definedName name="Total">{}!$A$1</definedName></definedNames>)",
        escaped(quoted_sheet(book.chart_sheet)));
  workbook += "</workbook>";
  // These two ids continue after the sheets' own: with two sheets, which hold rId1 and rId2,
  // styles gets rId3 and the shared strings rId4.
  rels += fmt::format(
      R"(<Relationship Id="rId{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="rId{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)",
      names.size() + 1, names.size() + 2);
  rels += "</Relationships>";
  types += "</Types>";
  // The content types, the workbook and its relationships are complete only after the loop over
  // the sheets, so they are put in front of the sheets now, the content types first.
  entries.insert(entries.begin(), {"[Content_Types].xml", types});
  entries.insert(
      entries.begin() + 1,
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
  entries.insert(entries.begin() + 2, {"xl/workbook.xml", workbook});
  entries.insert(entries.begin() + 3, {"xl/_rels/workbook.xml.rels", rels});
  entries.push_back(
      {"xl/styles.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           fmt::format(R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="{}"/></numFmts>)",
                       escaped(book.date_code.empty() ? "General" : book.date_code)) +
           R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)"});
  // All sheets have been written by now, so each index used in a cell has its text in this part.
  entries.push_back({"xl/sharedStrings.xml", shared.xml()});
  auto zipped = zip_package(entries);
  // A failure to zip comes back as an empty string, which callers have to test for.
  return zipped.value_or(std::string());
}

// The program's part (its formulas on "Sheet1" from A1) naming the book's sheet and anchor.
inline std::string user_part(const std::string& program_part, const UserBook& book) {
  // Formulas stand in the chart's own elements and in those of the `c15` extension; the prefix is
  // captured so that the same one is written back.
  static const std::regex formula("<(c|c15):f>([^<]*)</(c|c15):f>");
  static const std::regex reference("(\\$?)([A-Z]{1,3})(\\$?)([0-9]+)");
  std::string sheet = quoted_sheet(book.chart_sheet);
  std::string sheet_xml;
  // The name goes into element text, where an ampersand and a less-than sign must be escaped but
  // quotes may stay: the sheet A&B is written as 'A&amp;B'.
  for (char c : sheet)
    sheet_xml += c == '&'   ? std::string("&amp;")
                 : c == '<' ? std::string("&lt;")
                            : std::string(1, c);
  std::string out;
  auto last = program_part.cbegin();
  for (auto it = std::sregex_iterator(program_part.begin(), program_part.end(), formula);
       it != std::sregex_iterator(); ++it) {
    out.append(last, program_part.cbegin() + it->position());
    std::string text = (*it)[2].str();
    std::string moved;
    auto from = text.cbegin();
    // The program's sheet name can't be taken for a reference, because the letter before its digit
    // is lower case. Anchored one column right and two rows down, Sheet1!$B$2:$B$6 turns into
    // Sheet1!$C$4:$C$8 here, still with the old sheet.
    for (auto r = std::sregex_iterator(text.begin(), text.end(), reference);
         r != std::sregex_iterator(); ++r) {
      moved.append(from, text.cbegin() + r->position());
      std::size_t column = 0;
      for (char c : (*r)[2].str())
        column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
      moved += (*r)[1].str() + column_letters(column + book.column) + (*r)[3].str() +
               std::to_string(std::stoul((*r)[4].str()) + book.row);
      from = text.cbegin() + r->position() + r->length();
    }
    moved.append(from, text.cend());
    // The sheet is renamed after the references have moved; done the other way round, a sheet
    // called AB12 would itself be shifted like a cell.
    const std::string prefix = "Sheet1!";
    // The search goes on behind the name just written and its exclamation mark, so a book that
    // keeps the name Sheet1 doesn't find its own replacement again and loop forever.
    for (std::size_t at = moved.find(prefix); at != std::string::npos;
         at = moved.find(prefix, at + sheet_xml.size() + 1))
      moved.replace(at, prefix.size(), sheet_xml + "!");
    out += fmt::format("<{0}:f>{1}</{0}:f>", (*it)[1].str(), moved);
    last = program_part.cbegin() + it->position() + it->length();
  }
  out.append(last, program_part.cend());
  return out;
}

inline std::string xml_text_of(std::string text) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  // The ampersand's entity comes last in the list, so text that was escaped twice loses one level
  // only: &amp;lt; becomes &lt; and not a bare less-than sign. Searching on from `at + 1` passes
  // over the character just put in.
  for (const auto& [from, to] : entities)
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::strlen(from), to);
  return text;
}

// A cache's points by index, `ptCount` long.
inline std::vector<std::optional<std::string>> cache_points(const std::string& holder) {
  static const std::regex count("<c:ptCount val=\"([0-9]+)\"/>");
  // Allows for further attributes on the point and for a number format ahead of its value.
  static const std::regex point(
      "<c:pt idx=\"([0-9]+)\"[^>]*>(?:<c:formatCode>[^<]*</c:formatCode>)?<c:v>([^<]*)</c:v>");
  std::smatch match;
  std::vector<std::optional<std::string>> out;
  // Sizing by the declared count first leaves gaps as empty optionals: a count of 3 with points 0
  // and 2 gives three entries, the middle one empty.
  if (std::regex_search(holder, match, count)) out.resize(std::stoul(match[1].str()));
  for (auto it = std::sregex_iterator(holder.begin(), holder.end(), point);
       it != std::sregex_iterator(); ++it) {
    const std::size_t idx = std::stoul((*it)[1].str());
    // An index past the declared count, or a cache without a count, lengthens the list instead of
    // writing outside it.
    if (idx >= out.size()) out.resize(idx + 1);
    out[idx] = xml_text_of((*it)[2].str());
  }
  return out;
}

// The data a category chart's part draws, as the presentation reads it from its caches.
inline ChartData part_caches(const std::string& part, ChartKind kind) {
  // The class [\s\S] is used because a dot doesn't match line breaks here, and the lazy repeat
  // ends at the nearest closing tag, so neighbouring series aren't read as one.
  static const std::regex series("<c:ser>([\\s\\S]*?)</c:ser>");
  static const std::regex name("<c:tx>([\\s\\S]*?)</c:tx>");
  static const std::regex categories("<c:cat>([\\s\\S]*?)</c:cat>");
  static const std::regex values("<c:val>([\\s\\S]*?)</c:val>");
  ChartData data;
  data.kind = kind;
  bool first = true;
  for (auto it = std::sregex_iterator(part.begin(), part.end(), series);
       it != std::sregex_iterator(); ++it) {
    const std::string ser = (*it)[1].str();
    std::smatch match;
    ChartSeries one;
    if (std::regex_search(ser, match, name)) {
      auto points = cache_points(match[1].str());
      // A series whose name has no cached first point keeps an empty name.
      if (!points.empty() && points[0]) one.name = *points[0];
    }
    // Categories in levels (`c:multiLvlStrCache`) are read as the simulated program reads them:
    // none, the add-in taking them from the workbook.
    if (first && std::regex_search(ser, match, categories) &&
        match[1].str().find("<c:multiLvlStrRef>") == std::string::npos) {
      // A missing point becomes an empty text, so later categories keep their positions beside the
      // values.
      for (const auto& point : cache_points(match[1].str()))
        data.categories.push_back(point.value_or(std::string()));
    }
    // Categories are taken from the first series alone; if it has none, those of later series
    // aren't looked at.
    first = false;
    if (std::regex_search(ser, match, values)) {
      // A gap in the cache stays a missing value and doesn't turn into 0. A cached text that isn't
      // a number makes `std::stod` throw.
      for (const auto& point : cache_points(match[1].str()))
        one.values.push_back(point ? std::optional<double>(std::stod(*point)) : std::nullopt);
    }
    data.series.push_back(std::move(one));
  }
  return data;
}

}  // namespace chart::user_books
