// Whether a chart's categories form a date axis.
#include <cstdint>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/reshape.h"

namespace chart {

namespace {

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Serial day 0 is 30 December 1899; the proleptic Gregorian calendar.
Civil civil_from_serial(std::int64_t serial) {
  const std::int64_t z = serial - 25569 + 719468;  // days since 0000-03-01
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{m <= 2 ? y + 1 : y, m, d};
}

}  // namespace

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
    const Civil c = civil_from_serial(day);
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
  return facts;
}

}  // namespace chart
