// The chart host seen at work on the open deck: a native chart's reading (--describe-chart), a
// chart group command (--edit-chart-group), annotations stored (--annotate-chart) and the part
// shapes redrawn (--redraw-chart), through the bridge's ChartHost.
#pragma once

#include <string>

#include "hostsim/host.h"

namespace hostsim_app {

// Prints what the chart host reads of the native chart with that shape id; 0 or 1 (not found or
// a failed reading).
int describe_chart(hostsim::Host& host, hostsim::Presentation& deck, int chart_id);

// Adds annotations to the chart, "ID:KIND[,KIND...]" with KIND totals (above the stacks) or cagr
// (growth over all categories), and writes the chart back as the add-in writes a changed chart
// (its package patched and pasted over the old shape, its part shapes drawn); prints the new
// chart's id, record and part shapes. 0, 1 on failure, 2 for a request that can't be read.
int annotate_chart(hostsim::Host& host, hostsim::Presentation& deck, const std::string& request);

// Rebuilds the part shapes of the chart with that shape id from its stored record, as the add-in
// does after a change, and prints them: name, box, CORVELLA.PART tag and text. 0, or 1 on failure.
int redraw_chart(hostsim::Host& host, hostsim::Presentation& deck, int chart_id);

// Runs "ID:Command[:Argument]" on the chart's group as if the user had selected it and used the
// command: Delete, Copy, Cut, Duplicate, Nudge[:dx,dy] (default 1 point right), Order:Front|Back|
// Forward|Backward, Align:Left|Center|Right|Top|Middle|Bottom|Across|Down. 0, 1 on failure, 2 for
// a command that can't be read.
int edit_chart_group(hostsim::Host& host, hostsim::Presentation& deck, const std::string& request);

}  // namespace hostsim_app
