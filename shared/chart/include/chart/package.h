// The chart's Office Open XML packages: the embedded workbook, the clipboard package written
// from scratch or patched from a copied chart, and the reader of a copied chart's package.
// Every ZIP entry is deflated at level 6 and dated 1980-01-01 00:00:00; entries stand in a fixed
// order so that the same chart always gives the same bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/worksheet.h"

namespace chart {

// ---- fixed texts (their byte counts are part of the format) ----
namespace package_text {
extern const std::string_view content_types;           // 658 bytes
extern const std::string_view root_rels;               // 304 bytes
extern const std::string_view drawing_rels;            // 291 bytes
extern const std::string_view chart_rels;              // 317 bytes
extern const std::string_view chart_override;          // 131 bytes
extern const std::string_view workbook_content_types;  // 679 bytes
extern const std::string_view workbook_root_rels;      // 295 bytes
extern const std::string_view workbook;                // 283 bytes
extern const std::string_view workbook_rels;           // 423 bytes
extern const std::string_view styles;                  // 693 bytes
inline constexpr std::string_view package_rel_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";
inline constexpr std::string_view chart_rel_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
}  // namespace package_text

// One entry of a ZIP archive.
struct ZipEntry {
  std::string name;
  std::string data;
  bool operator==(const ZipEntry&) const = default;
};

// The entries zipped in order (Deflate 6, DOS date 0x0021, time 0), the bytes libzip writes for
// them; on failure the text libzip gives ("File already exists" for a name twice, "Invalid
// argument" for a name that is not UTF-8). Safe to call from several threads at once.
std::expected<std::string, std::string> zip_package(const std::vector<ZipEntry>& entries);

// ---- the embedded workbook ----

// The `<sheetData>` rows and the `<dimension>` of the sheet, and the whole sheet part.
std::string write_sheet_xml(const std::vector<std::vector<SheetCell>>& rows);
// One cell's `<c>` element at `ref` (B2) as the sheet writes it; nothing for an empty cell.
std::string sheet_cell_xml(std::string_view ref, const SheetCell& cell);
std::expected<std::string, std::string> write_workbook(
    const std::vector<std::vector<SheetCell>>& rows);

// ---- the clipboard package ----

// The drawing part of a chart `width` x `height` points large.
std::string drawing_xml(float width, float height);

// The seven entries of a package written from scratch, zipped: the fixed parts, the drawing,
// the chart part text as given and the workbook of `sheet`.
std::expected<std::string, std::string> write_clipboard_package(std::string_view chart_xml,
                                                                const SheetCells& sheet,
                                                                float width, float height);
// The same package holding `workbook`'s bytes as its workbook (a chart's own, edited in place);
// with `name` and `content_type` (a chart's own macro-enabled ".xlsm", say), the workbook part
// keeps its file name and content type.
std::expected<std::string, std::string> write_clipboard_package(std::string_view chart_xml,
                                                                std::string workbook, float width,
                                                                float height,
                                                                std::string_view name = {},
                                                                std::string_view content_type = {});

struct CopiedPart {
  std::string target;
  std::string rel_type;
  std::string content_type;
  std::string bytes;
  bool operator==(const CopiedPart&) const = default;
};

struct CopiedChart {
  std::string chart_xml;
  std::string chart_path;
  std::vector<CopiedPart> parts;
  std::optional<std::string> chart_rels;
  bool operator==(const CopiedChart&) const = default;
};

// Gives the first embedded package among the parts the workbook bytes.
std::expected<void, std::string> replace_copied_workbook(CopiedChart& chart, std::string bytes);
// Repackages a copied chart with its own chart part name and related parts.
std::expected<std::string, std::string> write_patched_package(const CopiedChart& chart, float width,
                                                              float height);
// The relative target of a chart part from the drawing part (../charts/chart3.xml).
std::string chart_target_from_drawing(std::string_view chart_path);
// `folder/_rels/file.rels`, or `_rels/name.rels` for a name without a folder.
std::string relationships_path_of(std::string_view path);

// ---- reading a copied chart ----

// Whatever an entry claims, none inflates beyond this.
inline constexpr std::uint64_t max_part_bytes = 64ull << 20;
// Whatever its relationships claim, a whole copied package, its repeated parts counted each time
// they are returned, inflates to no more than this.
inline constexpr std::uint64_t max_package_bytes = 128ull << 20;

struct PackageRelationship {
  std::string rel_type;
  std::string target;
  bool operator==(const PackageRelationship&) const = default;
};

std::expected<CopiedChart, std::string> read_copied_package(std::string_view bytes);
std::vector<PackageRelationship> read_relationships(std::string_view text,
                                                    std::string_view source_path);
std::optional<std::string> content_type_of(std::string_view content_types,
                                           std::string_view part_path);
std::optional<std::string> xml_attribute(std::string_view element, std::string_view name);
std::string resolve_target(std::string_view source_path, std::string_view target);

}  // namespace chart

namespace chart {

// The whole clipboard package of a laid-out chart: its worksheet (`build_sheet_cells`), the
// chart part naming that worksheet's cells, the drawing and the workbook.
std::expected<std::string, std::string> write_chart_package(const ChartData& data,
                                                            const ChartPlot& plot, float width,
                                                            float height);

}  // namespace chart
