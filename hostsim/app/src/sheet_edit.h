// The chart data sheet driven from the command line (--sheet-edit): cells of a chart's sheet set
// as the user types them, and the sheet written back into the chart as the add-in writes it.
#pragma once

#include <string>
#include <vector>

#include "hostsim/host.h"

namespace hostsim_app {

// Runs the typed edits, then the pastes, each given in pairs (NAME, "ROW,COL=TEXT"): a chart by
// its name or its shape id, looked for on the current slide and then on the others; a cell by
// its zero-based row and column (row 0 the header row, column 0 the categories). A typed cell
// must lie inside the sheet (one outside is refused, as the sheet's window does); a pasted text
// is spread from its cell by tabs and line ends, the sheet growing to hold it. Consecutive edits
// of one chart are one sheet written back once, in one undo entry. Prints the outcome and the
// chart as read back. 0, 1 when a sheet was not written, 2 for a request that can't be read.
int run_sheet_edits(hostsim::Host& host, hostsim::Presentation& deck,
                    const std::vector<std::string>& typed, const std::vector<std::string>& pasted);

}  // namespace hostsim_app
