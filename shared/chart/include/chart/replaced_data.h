// The agent's slide code's changes of its charts' data (`replace_data` of its pptx package),
// written back into the slide through the one gate of charts' workbooks: the sandbox's read-back
// of a slide calls `write_slide_chart_changes` with the slide's entries and the listed changes.
//
//   auto changed = write_slide_chart_changes(entries, record["changes"]);
//   if (!changed) ... changed.error() ...   // the slide refused: the reason
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "chart/package.h"
#include "chart/workbook_gate.h"
#include "json/json.h"

namespace chart {

// The agent's slide code's change of a chart's data (`replace_data` of its pptx package) written
// back: `chart` the chart as the code left it (its part, relationships and parts, its workbook
// among them), `was_part` its part before the code ran, `before` and `after` the table the code
// listed (what the chart drew, what it is to draw). The table stands where `was_part`'s own
// formulas name it (`part_workbook_place`); the new data goes into it through the gate and each
// series' formulas name its own cells. A chart drawing its categories in an order of its own
// through the program's helper block keeps that order: the block's formulas stay, the new data
// is written into the table in the sheet's order so that the block computes what the chart draws,
// and the part names the block as before. Refused with the reason: a workbook the gate can't edit
// (`unedited_workbook_text`), categories standing in levels (the agent's data has one level), a
// helper block that computes more than an order (a break, label
// texts) or a change of the number of categories or series under it (`own_layout_text`), and the
// gate's own refusals. A chart without a workbook part is given back as it is.
struct ReplacedChart {
  std::string chart_xml;
  std::string workbook;  // empty: the chart has no workbook part
};
std::expected<ReplacedChart, WorkbookRefusal> write_replaced_chart_data(const CopiedChart& chart,
                                                                        std::string_view was_part,
                                                                        const ChartData& before,
                                                                        const ChartData& after);

// The slide package's entries with each listed change written (`changes`: [{"part": the chart
// part's name, "before": TABLE, "after": TABLE, "was": the part's text before the code ran}], a
// TABLE being {"categories": [text], "series": [{"name": text, "values": [number or null]}]}):
// each chart's part and workbook through `write_replaced_chart_data`. Whether an entry changed,
// or why the slide can't be taken: a change refused (the gate's text), a list that isn't one.
// A chart the slide no longer holds, or one without a workbook, takes nothing.
std::expected<bool, std::string> write_slide_chart_changes(std::vector<ZipEntry>& entries,
                                                           const json::Value& changes);

}  // namespace chart
