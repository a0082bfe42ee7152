// What a chart menu was opened on, the names the scatter and bubble rows of the action catalog
// show (marker shapes, label contents), and the scatter family's worksheet for chart data alone.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chart/command.h"
#include "chart/data.h"
#include "chart/menu.h"
#include "chart/model.h"
#include "chart/worksheet.h"

namespace chart {

// What the menu was opened on: a hit element, or the gridlines.
using MenuTarget = std::variant<HitTarget, Element::Gridlines>;

// The chart a menu row looks at.
struct MenuContext {
  const ChartData& data;
  const Style& style;
  MenuTarget target;
};

std::string_view marker_name(Marker marker);
// "None" for none.
std::string_view label_content_name(std::optional<LabelColumn> content);

// The scatter family's sheet for the data alone: laid out with no settings in a 720 by 400 frame
// at font size 14.
SheetCells scatter_family_sheet(const ChartData& data);

}  // namespace chart
