#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/copied_cells.h"
#include "chart/package.h"
#include "chart/workbook_gate.h"

// The copied-cells reader over arbitrary bytes. The first byte chooses how the rest is read: as
// the workbook package itself, or as the worksheet part (odd first byte, with the part the
// second half names as the shared strings) of a workbook zipped around it, that sheet also read
// up to a row and with a chart's cells edited into it, directly and through the workbook's gate
// (the halves then also read as a chart part's formulas). Every answer is data or an error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const chart::ChartKind kind =
      (data[0] & 2) != 0 ? chart::ChartKind::bubble : chart::ChartKind::scatter;
  if ((data[0] & 1) == 0) {
    (void)chart::read_copied_cells(kind, rest);
    return 0;
  }
  const std::size_t half = rest.size() / 2;
  auto zipped = chart::zip_package({{"xl/worksheets/sheet1.xml", std::string(rest.substr(0, half))},
                                    {"xl/sharedStrings.xml", std::string(rest.substr(half))}});
  if (!zipped) return 0;
  (void)chart::read_copied_cells(kind, *zipped);
  // The same sheet read up to a row the first byte names, and a chart's cells edited into it.
  const std::uint64_t last_row = data[0] >> 2;
  (void)chart::read_copied_cells(kind, *zipped, last_row);
  const std::vector<std::vector<chart::SheetCell>> before{
      {std::monostate{}, chart::SheetText{"a"}}, {chart::SheetText{"b"}, chart::SheetNumber{1}}};
  std::vector<std::vector<chart::SheetCell>> after = before;
  after[1][1] = chart::SheetNumber{2};
  after.resize(last_row % 5 + 1);
  after.back().push_back(chart::NumberFormula{"=B2*2", 4});
  if (auto edited = chart::edit_workbook_cells(*zipped, before, after))
    (void)chart::read_copied_cells(kind, *edited);
  // The gate over the same sheet: its filled cells, a place read from the bytes as a chart
  // part's formulas, and the change written there.
  (void)chart::read_filled_cells(*zipped, {}, last_row + 1, 64);
  const std::string part = "<c:ser><c:cat><c:f>" + std::string(rest.substr(0, half)) +
                           "</c:f></c:cat><c:val><c:f>" + std::string(rest.substr(half)) +
                           "</c:f></c:val></c:ser>";
  const chart::WorkbookPlace place = chart::part_workbook_place(part, *zipped);
  (void)chart::placed_part(part, place);
  (void)chart::shifted_formula(rest, last_row, 3, "Sales & Co");
  (void)chart::write_chart_workbook({*zipped,
                                     chart::WorkbookPlace{{}, place.row % 50, place.column % 50},
                                     &before, &after, 1, 1});
  return 0;
}
