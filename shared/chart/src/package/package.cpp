// The embedded workbook and the clipboard package: fixed parts joined by hand, the sheet and
// drawing texts, and the ZIP archive in memory, written over zlib.
#include "chart/package.h"

#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <zlib.h>

#include <fmt/format.h>

#include "chart/chart_xml.h"

namespace chart {

namespace package_text {
// The package's parts are typed by extension (rels, xlsx, xml) with overrides for the drawing and
// the chart. The writers below edit a copy of this text by searching it, so its wording matters:
// clipboard_package_with looks for the closing Types tag and write_patched_package for
// chart_override.
const std::string_view content_types =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.open)"
    R"(xmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="applic)"
    R"(ation/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xlsx" ContentTy)"
    R"(pe="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"/><Default Extensi)"
    R"(on="xml" ContentType="application/xml"/><Override PartName="/clipboard/drawings/drawing1)"
    R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/><Override)"
    R"( PartName="/clipboard/charts/chart1.xml" ContentType="application/vnd.openxmlformats-off)"
    R"(icedocument.drawingml.chart+xml"/></Types>)";
// The drawing is the sole relationship here, which suits read_copied_package: it follows the first
// one it finds.
const std::string_view root_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://sche)"
    R"(mas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://)"
    R"(schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="clipboard/)"
    R"(drawings/drawing1.xml"/></Relationships>)";
// The id rId1 is the one drawing_xml puts on its chart reference. write_patched_package searches
// for the target "../charts/chart1.xml" and swaps it, so the two must stay in step.
const std::string_view drawing_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://sche)"
    R"(mas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://)"
    R"(schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/ch)"
    R"(art1.xml"/></Relationships>)";
// clipboard_package_with finds the workbook's file name in this text and replaces it; a changed
// name here needs the same change in own_name there.
const std::string_view chart_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://sche)"
    R"(mas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://)"
    R"(schemas.openxmlformats.org/officeDocument/2006/relationships/package" Target="../embeddi)"
    R"(ngs/Microsoft_Excel_Worksheet.xlsx"/></Relationships>)";
// Has to match its stretch of content_types character for character. write_patched_package
// searches for it and replaces it, and std::string::replace throws if the search finds nothing.
const std::string_view chart_override =
    R"(<Override PartName="/clipboard/charts/chart1.xml" ContentType="application/vnd.openxmlfo)"
    R"(rmats-officedocument.drawingml.chart+xml"/>)";
// Belongs to the embedded workbook, an archive of its own inside the package, so its part names
// start from that archive's root.
const std::string_view workbook_content_types =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.open)"
    R"(xmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="applic)"
    R"(ation/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentTyp)"
    R"(e="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.)"
    R"(openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/wor)"
    R"(ksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadshe)"
    R"(etml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.op)"
    R"(enxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)";
const std::string_view workbook_root_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://sche)"
    R"(mas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://)"
    R"(schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/)"
    R"(workbook.xml"/></Relationships>)";
// The sheet's r:id is resolved through workbook_rels, where rId1 is the worksheet and rId2 the
// styles.
const std::string_view workbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.o)"
    R"(penxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/of)"
    R"(ficeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><)"
    R"(/sheets></workbook>)";
const std::string_view workbook_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://sche)"
    R"(mas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://)"
    R"(schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="workshee)"
    R"(ts/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDo)"
    R"(cument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
// The least a workbook needs: one font, one border and one cell format, which cells without a
// style attribute use. The fills "none" and "gray125" are both there because spreadsheet programs
// reserve the first two fill slots for them.
const std::string_view styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas)"
    R"(.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name )"
    R"(val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></)"
    R"(fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border)"
    R"(><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf)"
    R"( numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf )"
    R"(numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1)"
    R"("><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
}  // namespace package_text

namespace {

// The f element holds a formula without its equals sign. A run of them is removed, so "==A1"
// becomes "A1".
std::string_view without_leading_equals(std::string_view formula) {
  while (!formula.empty() && formula.front() == '=')
    formula.remove_prefix(1);
  return formula;
}

// Writes nothing for an empty cell, which holds none of the four alternatives tested here.
void append_cell(std::string& out, const std::string& ref, const SheetCell& cell) {
  if (const auto* text = std::get_if<SheetText>(&cell)) {
    // Inline text spares the workbook a shared-strings part, and xml:space keeps leading and
    // trailing blanks.
    out += fmt::format(R"(<c r="{}" t="inlineStr"><is><t xml:space="preserve">{}</t></is></c>)",
                       ref, xml::escape(text->text));
    return;
  }
  if (const auto* number = std::get_if<SheetNumber>(&cell)) {
    // A number that is not finite has no cell form: the cell stays empty.
    const std::string value = xml::number_text(number->value);
    if (!value.empty()) out += fmt::format(R"(<c r="{}"><v>{}</v></c>)", ref, value);
    return;
  }
  if (const auto* formula = std::get_if<NumberFormula>(&cell)) {
    const std::string f = xml::escape(without_leading_equals(formula->formula));
    const std::string value = xml::number_text(formula->cached);
    // A cached result that is not finite has no number text. The cell is then typed as an error
    // with #N/A, so the formula is kept where a plain number would have been left out.
    if (value.empty()) {
      out += fmt::format(R"(<c r="{}" t="e"><f>{}</f><v>#N/A</v></c>)", ref, f);
    } else {
      out += fmt::format(R"(<c r="{}"><f>{}</f><v>{}</v></c>)", ref, f, value);
    }
    return;
  }
  if (const auto* formula = std::get_if<TextFormula>(&cell)) {
    // The type "str" marks the cached value as a formula's text; without it the value would be
    // read as a number.
    out += fmt::format(R"(<c r="{}" t="str"><f>{}</f><v>{}</v></c>)", ref,
                       xml::escape(without_leading_equals(formula->formula)),
                       xml::escape(formula->cached));
  }
}

// Keeps empty segments, unlike resolve_target: "a//b" gives three pieces and an empty text gives
// one empty piece.
std::vector<std::string_view> split_path(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = text.find('/', start);
    out.push_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

constexpr std::string_view drawing_path = "clipboard/drawings/drawing1.xml";

// One raw deflate stream (level 6, 32 KiB window, memory level 9) whose state and buffers serve
// every entry: a fresh stream for each entry allocates and faults in some 400 KB again.
class Deflater {
 public:
  Deflater() {
    // Negative window bits select raw deflate, without zlib's header and checksum, which is the
    // form a ZIP entry holds.
    ready_ = deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    // Only a stream whose set-up succeeded has state to release.
    if (ready_) deflateEnd(&stream_);
  }
  // zlib's internal state points back to its z_stream, so a copied one would not work.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends the deflated `data` to `out`; false when the stream cannot be used.
  bool append(std::string_view data, std::string& out) {
    // The reset clears the state left by the previous entry, total_out included, on which the
    // final resize below relies. It also makes the stream usable again after an entry that failed.
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    const std::size_t at = out.size();
    const uLong bound = deflateBound(&stream_, static_cast<uLong>(data.size()));
    // zlib counts its input and output in 32-bit fields and both are passed in one go, so larger
    // sizes are refused, not split.
    if (data.size() > UINT_MAX || bound > UINT_MAX) return false;
    // With room for the worst case, a single deflate call can finish the entry and no loop is
    // needed.
    out.resize(at + bound);
    // The cast only satisfies zlib's pointer type; deflate does not write to its input.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    stream_.avail_out = static_cast<uInt>(bound);
    const int status = deflate(&stream_, Z_FINISH);
    // Cuts the buffer from the worst case to what was written. This happens on failure as well, so
    // the caller must look at the result before using `out`.
    out.resize(at + stream_.total_out);
    return status == Z_STREAM_END;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The process's one stream while no other writer holds it, else a stream of the writer's own.
class DeflaterLease {
 public:
  // try_to_lock makes a second writer go on with its own stream where it would otherwise wait. A
  // thread that already has a lease must not make another, as try_lock on a mutex the thread holds
  // is undefined; that is why the functions ending in _with take the deflater as an argument.
  DeflaterLease() : lock_(mutex(), std::try_to_lock) {
    if (!lock_.owns_lock()) own_.emplace();
  }
  // The reference is good only while the lease lives: after that the shared stream may be in
  // another writer's hands and an own one is gone.
  Deflater& get() { return own_ ? *own_ : shared(); }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static Deflater& shared() {
    // Set up on first use and then kept until the process ends, which is what saves the repeated
    // allocation.
    static Deflater d;
    return d;
  }
  std::unique_lock<std::mutex> lock_;
  std::optional<Deflater> own_;
};

// ZIP numbers are little-endian whatever the machine: put32 of 0x04034b50 writes the bytes 50 4B
// 03 04, "PK" and two numbers.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
// Overwrites four bytes already written, lowest first like put32; `at + 3` must lie inside `out`.
void patch32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// 0 for a name in ASCII, 1 for one in UTF-8 beyond it, -1 for one that is not UTF-8.
int name_encoding(std::string_view name) {
  int out = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    // The lead byte alone gives the length; 0 stands for a byte that cannot start a character,
    // such as a continuation byte.
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || i + length > name.size()) return -1;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return -1;
    }
    if (length > 1) out = 1;
    i += length;
  }
  return out;
}

// The archive as written: for each entry a local header and its deflated data, then the central
// directory and its end record; no ZIP64, no extra fields, every entry stamped 1980-01-01
// 00:00:00 (date word 0x0021, time word 0) and made on Unix (version 6.3) as a file of mode
// 0666, a name beyond ASCII flagged as UTF-8.
std::expected<std::string, std::string> zip_with(Deflater& deflater,
                                                 const std::vector<ZipEntry>& entries) {
  constexpr std::uint32_t date = 0x0021;
  // Sizes and offsets must stay below this value and the entry count below 0xFFFF, because ZIP
  // reserves those all-ones numbers to announce ZIP64 fields, which are not written.
  constexpr std::uint32_t limit = 0xFFFFFFFF;
  if (entries.size() >= 0xFFFF) return std::unexpected(std::string("Too many entries"));
  std::size_t data_size = 0;
  for (const auto& entry : entries)
    data_size += entry.name.size() + entry.data.size();
  std::string out;
  // Only a first guess to avoid regrowth. The fixed fields take 76 bytes an entry, 30 in the local
  // header and 46 in the directory, and the end record takes 22.
  out.reserve(data_size + 100 * entries.size() + 64);
  std::string directory;
  // The set holds views into `entries`, which stay valid as the vector is not changed here.
  std::set<std::string_view> names;
  for (const auto& entry : entries) {
    const int encoding = name_encoding(entry.name);
    if (encoding < 0) return std::unexpected(std::string("Invalid argument"));
    if (!names.insert(entry.name).second)
      return std::unexpected(std::string("File already exists"));
    if (entry.name.size() > 0xFFFF || entry.data.size() >= limit || out.size() >= limit) {
      return std::unexpected(std::string("Entry too large"));
    }
    // Bit 11 tells readers that the name is UTF-8. It is left clear for ASCII names, which read
    // the same in the older encoding.
    const std::uint32_t flags = encoding == 1 ? 0x0800 : 0;
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size()));
    // Where this entry's local header starts; the directory record below needs it to find the
    // entry.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    // Version 2.0, the lowest that can extract a deflated entry.
    put16(out, 20);
    put16(out, flags);
    put16(out, Z_DEFLATED);
    put16(out, 0);
    put16(out, date);
    put32(out, crc);
    const std::size_t sizes_at = out.size();
    // The deflated size isn't known yet. Its place is remembered, 18 bytes into the header, and
    // filled in once the data is written, so no data descriptor is needed behind the entry.
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    const std::size_t data_at = out.size();
    if (!deflater.append(entry.data, out)) return std::unexpected(std::string("Compression error"));
    // Checked apart from the input size, since data that does not compress comes out slightly
    // larger than it went in.
    if (out.size() - data_at >= limit) return std::unexpected(std::string("Entry too large"));
    const auto compressed = static_cast<std::uint32_t>(out.size() - data_at);
    patch32(out, sizes_at, compressed);

    // The directory grows beside the archive because it must follow the last entry. Its flags,
    // checksum, sizes and name repeat the local header's values, and the two have to agree.
    put32(directory, 0x02014b50);
    // The high byte 3 means Unix and the low byte 0x3F is 63, for version 6.3.
    put16(directory, 0x033F);
    put16(directory, 20);
    put16(directory, flags);
    put16(directory, Z_DEFLATED);
    put16(directory, 0);
    put16(directory, date);
    put32(directory, crc);
    put32(directory, compressed);
    put32(directory, static_cast<std::uint32_t>(entry.data.size()));
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The upper half of this field is the Unix mode: octal 100000 for a regular file plus 0666.
    put32(directory, 0100666u << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  // One test covers both the directory's start and its size, as neither can be larger than their
  // sum.
  if (out.size() + directory.size() >= limit)
    return std::unexpected(std::string("Archive too large"));
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The count is written twice: entries on this disk and entries in all, equal for an archive in
  // one piece.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, 0);
  return out;
}

// The part names must be those that workbook_content_types and the two relationship texts refer
// to; a renamed part would have to change there as well.
std::expected<std::string, std::string> workbook_with(
    Deflater& deflater, const std::vector<std::vector<SheetCell>>& rows) {
  using namespace package_text;
  return zip_with(deflater, {
                                {"[Content_Types].xml", std::string(workbook_content_types)},
                                {"_rels/.rels", std::string(workbook_root_rels)},
                                {"xl/workbook.xml", std::string(workbook)},
                                {"xl/_rels/workbook.xml.rels", std::string(workbook_rels)},
                                {"xl/styles.xml", std::string(styles)},
                                {"xl/worksheets/sheet1.xml", write_sheet_xml(rows)},
                            });
}

}  // namespace

// For callers without a lease of their own; code that holds one must call zip_with.
std::expected<std::string, std::string> zip_package(const std::vector<ZipEntry>& entries) {
  DeflaterLease deflater;
  return zip_with(deflater.get(), entries);
}

// Gives an empty string for an empty cell and for a number that is not finite.
std::string sheet_cell_xml(std::string_view ref, const SheetCell& cell) {
  std::string out;
  append_cell(out, std::string(ref), cell);
  return out;
}

std::string write_sheet_xml(const std::vector<std::vector<SheetCell>>& rows) {
  // Starts at 1, as the row count below does, so a sheet without cells gets the valid range
  // "A1:A1". Two rows of two and three cells give "A1:C2".
  std::size_t widest = 1;
  for (const auto& row : rows)
    widest = std::max(widest, row.size());
  std::string out;
  out.reserve(256 + rows.size() * 64);
  out += xml::declaration;
  out += R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  out += fmt::format(R"(<dimension ref="A1:{}{}"/><sheetData>)", column_letters(widest),
                     std::max<std::size_t>(rows.size(), 1));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows and columns are numbered from 1 in the sheet and from 0 here. A row without cells still
    // gets its element.
    out += fmt::format(R"(<row r="{}">)", r + 1);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (std::holds_alternative<std::monostate>(rows[r][c])) continue;
      append_cell(out, fmt::format("{}{}", column_letters(c + 1), r + 1), rows[r][c]);
    }
    out += "</row>";
  }
  out += "</sheetData></worksheet>";
  return out;
}

std::expected<std::string, std::string> write_workbook(
    const std::vector<std::vector<SheetCell>>& rows) {
  DeflaterLease deflater;
  return workbook_with(deflater.get(), rows);
}

// A locked canvas holding one graphic frame that refers to the chart. The same size is written for
// the group, for its child space and for the frame: with the first two equal, the group does not
// scale the chart.
std::string drawing_xml(float width, float height) {
  const std::int64_t w = xml::emu_of_points(width);
  const std::int64_t h = xml::emu_of_points(height);
  std::string out(xml::declaration);
  out += fmt::format(
      R"(<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas">)"
      R"(<lc:lockedCanvas xmlns:lc="http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas">)"
      R"(<a:nvGrpSpPr><a:cNvPr id="0" name=""/><a:cNvGrpSpPr/></a:nvGrpSpPr>)"
      R"(<a:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{0}" cy="{1}"/>)"
      R"(<a:chOff x="0" y="0"/><a:chExt cx="{0}" cy="{1}"/></a:xfrm></a:grpSpPr>)"
      R"(<a:graphicFrame><a:nvGraphicFramePr><a:cNvPr id="1000" name="Chart"/>)"
      R"(<a:cNvGraphicFramePr/></a:nvGraphicFramePr><a:graphic>)"
      R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
      R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
      R"(r:id="rId1"/></a:graphicData></a:graphic>)"
      R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="{0}" cy="{1}"/></a:xfrm></a:graphicFrame>)"
      R"(</lc:lockedCanvas></a:graphicData></a:graphic>)",
      w, h);
  return out;
}

namespace {

// A workbook file name the package may carry: a plain name of letters, digits, `_`, `-`, `.`
// and spaces ending in ".xlsx" or ".xlsm" (any other keeps the program's own).
bool plain_workbook_name(std::string_view name) {
  // A leading dot is refused, so a bare ".xlsx" isn't taken for a name.
  if (name.empty() || name.size() > 200 || name.starts_with('.')) return false;
  for (char c : name) {
    // No slash is allowed, so the workbook stays in the embeddings folder, and no XML special
    // character, so the name can be put into the relationship text unescaped. "Report 1.xlsx"
    // passes and "a/b.xlsx" does not.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == ' ';
    if (!plain) return false;
  }
  return name.ends_with(".xlsx") || name.ends_with(".xlsm");
}

// The workbook's name appears in up to three places, the relationship, the content-type override
// and the entry itself, which must agree or the chart loses its data. They are therefore filled
// from the one `name` settled at the start.
std::expected<std::string, std::string> clipboard_package_with(
    Deflater& deflater, std::string_view chart_xml, std::string workbook, float width, float height,
    std::string_view name = {}, std::string_view content_type = {}) {
  using namespace package_text;
  constexpr std::string_view own_name = "Microsoft_Excel_Worksheet.xlsx";
  if (!plain_workbook_name(name)) name = own_name;
  std::string types(content_types);
  std::string rels(package_text::chart_rels);
  if (name != own_name) {
    rels.replace(rels.find(own_name), own_name.size(), name);
    // A type containing a quote, an angle bracket or an ampersand would break the attribute it is
    // inserted into, so no override is written for it.
    if (!content_type.empty() && content_type.find_first_of("\"<>&") == std::string_view::npos) {
      const std::string override =
          fmt::format(R"(<Override PartName="/clipboard/embeddings/{}" ContentType="{}"/>)", name,
                      content_type);
      // An Override for the exact part takes precedence over the Default for xlsx, so the caller's
      // type holds for this workbook.
      types.insert(types.rfind("</Types>"), override);
    }
  }
  return zip_with(deflater,
                  {
                      {"[Content_Types].xml", std::move(types)},
                      {"_rels/.rels", std::string(root_rels)},
                      {std::string(drawing_path), drawing_xml(width, height)},
                      {"clipboard/drawings/_rels/drawing1.xml.rels", std::string(drawing_rels)},
                      {"clipboard/charts/chart1.xml", std::string(chart_xml)},
                      {"clipboard/charts/_rels/chart1.xml.rels", std::move(rels)},
                      {fmt::format("clipboard/embeddings/{}", name), std::move(workbook)},
                  });
}

}  // namespace

std::expected<std::string, std::string> write_clipboard_package(std::string_view chart_xml,
                                                                const SheetCells& sheet,
                                                                float width, float height) {
  DeflaterLease deflater;
  // The workbook is finished before the package is begun, so both archives can use the one leased
  // stream in turn; zip_with must not be entered twice at once with it.
  auto workbook_bytes = workbook_with(deflater.get(), sheet.rows);
  if (!workbook_bytes) return std::unexpected(workbook_bytes.error());
  return clipboard_package_with(deflater.get(), chart_xml, std::move(*workbook_bytes), width,
                                height);
}

// Takes a finished workbook and stores its bytes unchanged. A name that isn't plain is replaced by
// the program's own, and `content_type` then has no effect.
std::expected<std::string, std::string> write_clipboard_package(std::string_view chart_xml,
                                                                std::string workbook, float width,
                                                                float height, std::string_view name,
                                                                std::string_view content_type) {
  DeflaterLease deflater;
  return clipboard_package_with(deflater.get(), chart_xml, std::move(workbook), width, height, name,
                                content_type);
}

// Replaces the bytes of the first part whose relationship is of the package type. Its target, type
// and content type stay, so the new bytes must be of the same file format.
std::expected<void, std::string> replace_copied_workbook(CopiedChart& chart, std::string bytes) {
  for (auto& part : chart.parts) {
    if (part.rel_type != package_text::package_rel_type) continue;
    part.bytes = std::move(bytes);
    return {};
  }
  return std::unexpected(std::string("the chart has no workbook of its own"));
}

// The path to the chart as seen from the drawing's folder: the shared leading folders are dropped
// and one ".." is added for each folder left. "clipboard/charts/chart1.xml" gives
// "../charts/chart1.xml", and "ppt/charts/chart3.xml" gives "../../ppt/charts/chart3.xml".
std::string chart_target_from_drawing(std::string_view chart_path) {
  // The folder of drawing_path, split by hand; the two must change together.
  const std::vector<std::string_view> folder = {"clipboard", "drawings"};
  const auto segments = split_path(chart_path);
  std::size_t equal = 0;
  while (equal < folder.size() && equal < segments.size() && folder[equal] == segments[equal]) {
    ++equal;
  }
  std::vector<std::string_view> parts;
  for (std::size_t i = equal; i < folder.size(); ++i)
    parts.emplace_back("..");
  for (std::size_t i = equal; i < segments.size(); ++i)
    parts.push_back(segments[i]);
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// A part's relationships lie in a _rels folder beside it: "clipboard/charts/chart1.xml" gives
// "clipboard/charts/_rels/chart1.xml.rels". read_copied_package and write_patched_package both use
// this, so reading and writing agree on the place.
std::string relationships_path_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", path);
  return fmt::format("{}/_rels/{}.rels", path.substr(0, slash), path.substr(slash + 1));
}

// Writes a copied chart back under its own path. The targets in its relationships are relative to
// that path, so keeping it lets chart_rels go in unchanged. The drawing is written anew with the
// given size.
std::expected<std::string, std::string> write_patched_package(const CopiedChart& chart, float width,
                                                              float height) {
  using namespace package_text;
  std::string rels(drawing_rels);
  const std::string target = chart_target_from_drawing(chart.chart_path);
  constexpr std::string_view fixed_target = "../charts/chart1.xml";
  // Continuing behind the inserted target matters: a chart at the usual path yields the very text
  // searched for, and a search from `at` again would never end.
  for (auto at = rels.find(fixed_target); at != std::string::npos;
       at = rels.find(fixed_target, at + target.size())) {
    rels.replace(at, fixed_target.size(), target);
  }
  std::string overrides = fmt::format(
      R"(<Override PartName="/{}" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>)",
      xml::escape(chart.chart_path));
  // Parts of a copied chart can have extensions the fixed defaults do not know, so each is typed
  // by an override with the content type it was read with.
  for (const auto& part : chart.parts) {
    overrides += fmt::format(R"(<Override PartName="/{}" ContentType="{}"/>)",
                             xml::escape(part.target), xml::escape(part.content_type));
  }
  std::string types(content_types);
  types.replace(types.find(chart_override), chart_override.size(), overrides);

  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", std::move(types)},
      {"_rels/.rels", std::string(root_rels)},
      {std::string(drawing_path), drawing_xml(width, height)},
      {"clipboard/drawings/_rels/drawing1.xml.rels", std::move(rels)},
      {chart.chart_path, chart.chart_xml},
  };
  // A chart read without relationships gets no entry for them, so an absent file does not turn
  // into an empty one.
  if (chart.chart_rels)
    entries.push_back({relationships_path_of(chart.chart_path), *chart.chart_rels});
  for (const auto& part : chart.parts)
    entries.push_back({part.target, part.bytes});
  return zip_package(entries);
}

}  // namespace chart
