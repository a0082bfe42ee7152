// Whether a chart's categories form a date axis.
#include <cstdint>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/reshape.h"
#include "chart/worksheet.h"

namespace chart {

std::optional<DateAxisFacts> detect_date_axis(const ChartData& data, bool switched_off) {
  const PlotFamily family = family_of(data.kind);
  if (switched_off || family.family() == FamilyKind::waterfall ||
      family.family_group() == group_scatter || data.categories.size() < 2) {
    return std::nullopt;
  }
  DateAxisFacts facts;
  facts.days.reserve(data.categories.size());
  for (const auto& category : data.categories) {
    const auto day = parse_category_date(category);
    if (!day) return std::nullopt;
    if (!facts.days.empty() && *day <= facts.days.back()) return std::nullopt;
    facts.days.push_back(*day);
  }
  bool all_january_first = true;
  bool all_month_first = true;
  for (auto day : facts.days) {
    const CivilDay c = civil_day_from_serial(day);
    if (c.day != 1) all_month_first = false;
    if (c.day != 1 || c.month != 1) all_january_first = false;
  }
  facts.unit = all_january_first ? DateUnit::years
               : all_month_first ? DateUnit::months
                                 : DateUnit::days;
  std::optional<std::int64_t> step;
  bool equal = true;
  for (std::size_t i = 1; i < facts.days.size(); ++i) {
    const std::int64_t s = date_units_between(facts.days[i - 1], facts.days[i], facts.unit);
    if (!step) {
      step = s;
    } else if (*step != s) {
      equal = false;
    }
  }
  if (equal) facts.step = step;
  facts.code = data.date_code;
  return facts;
}

}  // namespace chart
