// The waterfall's worksheet: the plotted columns as formulas over the user's steps, the data
// columns (total cells as formulas), the level, bottom and start helpers and the connector
// points, each formula with the value it computes as its cached number.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "chart/waterfall.h"
#include "chart/worksheet.h"

namespace chart {

namespace {

// The column counts from 0 and the row is the sheet's own number, so ref(0, 2) is A2.
std::string ref(std::size_t column0, std::size_t row) {
  return fmt::format("{}{}", column_letters(column0 + 1), row);
}

// Infinities are turned into NaN, so a cached value is either finite or NaN.
SheetCell formula(std::string text, double cached) {
  return NumberFormula{std::move(text), std::isfinite(cached) ? cached : std::nan("")};
}

}  // namespace

SheetCells waterfall_sheet_cells(const ChartData& input) {
  ChartData data = clone_chart_data(input);
  data.kind = ChartKind::waterfall;
  data = waterfall_columns(std::move(data));
  const std::size_t n = data.series.size();
  const std::size_t m = data.categories.size();
  // Categories without series still reserve one data column, left empty, so that every
  // reference names an existing cell.
  const std::size_t c = std::max<std::size_t>(n, 1);
  // From left to right stand the categories, h plotted columns, a gap, c data columns, total flag,
  // level, bottom, c starts, another gap and the two connector columns. With h = 8 and c = 1 the
  // data is in column 10, the flag in 11, the start in 14 and the connectors in 16 and 17, which
  // makes a width of 18.
  const std::size_t h = waterfall_stack_count(n);
  const std::size_t s = h + 3;
  const std::size_t width = 2 * c + s + 5;
  const std::size_t total_col = c + s - 1;
  const std::size_t level_col = c + s;
  const std::size_t bottom_col = c + s + 1;
  const std::size_t start_col = c + s + 2;
  const std::size_t cx_col = 2 * c + s + 3;
  const std::size_t cy_col = 2 * c + s + 4;
  auto data_col = [&](std::size_t k) { return s - 1 + k; };

  const WaterfallSteps steps = waterfall_steps(data);
  const auto stacks = waterfall_totals(data);
  const auto names = waterfall_series_names(data.series, n);

  SheetCells out;
  out.rows.assign(m + 1, std::vector<SheetCell>(width));
  out.data_width = h + 1;
  auto& header = out.rows[0];
  for (std::size_t j = 0; j < h && j < names.size(); ++j)
    header[j + 1] = SheetText{names[j]};
  for (std::size_t k = 0; k < n; ++k) {
    header[data_col(k)] = SheetText{data.series[k].name};
    header[start_col + k] = SheetText{fmt::format("Start {}", data.series[k].name)};
  }
  header[total_col] = SheetText{"Total (1)"};
  header[level_col] = SheetText{"Level"};
  header[bottom_col] = SheetText{"Bottom"};
  header[cx_col] = SheetText{"Connector x"};
  header[cy_col] = SheetText{"Connector y"};

  auto is_total_cell = [&](std::size_t i, std::size_t k) {
    return std::ranges::any_of(
        data.totals, [&](const TotalPair& pair) { return pair.category == i && pair.series == k; });
  };

  for (std::size_t i = 0; i < m; ++i) {
    auto& row = out.rows[i + 1];
    // Sheet rows count from 1 and the first holds the headers, so category 0 is in row 2.
    const std::size_t r = i + 2;
    const std::string t = ref(total_col, r);
    const std::string b = ref(bottom_col, r);
    const std::string l = ref(level_col, r);
    const std::string range = ref(data_col(0), r) + ":" + ref(data_col(c - 1), r);
    // Each row builds on the level of the row above; the first starts from zero.
    const std::string p = i == 0 ? std::string("0") : ref(level_col, r - 1);
    const std::string not_total = fmt::format("{}<>1", t);
    const std::string top = fmt::format("({}+SUMPRODUCT(ABS({})))", b, range);
    auto v = [&](std::size_t k) { return ref(data_col(k), r); };
    auto start = [&](std::size_t k) { return ref(start_col + k, r); };
    // A step is drawn upwards from its start by its absolute value, then split at zero because
    // parts above and below the axis stack separately. Start -3 and value 5 end at 2: up gives 2
    // and down gives -3.
    auto end = [&](std::size_t k) { return fmt::format("({}+ABS({}))", start(k), v(k)); };
    auto up = [&](std::size_t k) { return fmt::format("MAX(0,{})-MAX(0,{})", end(k), start(k)); };
    auto down = [&](std::size_t k) { return fmt::format("MIN(0,{})-MIN(0,{})", start(k), end(k)); };

    row[0] = SheetText{data.categories[i]};
    std::vector<std::string> plotted;
    // These two lift the column off the axis, on the positive side by its bottom and on the
    // negative side by its top. In a total row both are 0, so the total stands on the axis.
    plotted.push_back(fmt::format("=IF({},MAX(0,{}),0)", not_total, b));
    plotted.push_back(fmt::format("=IF({},MIN(0,{}),0)", not_total, top));
    // A single series has separate columns for rises, falls and totals. A step of -4 after level
    // 10 has bottom 6 and end 10, so the offset is 6 and the upper fall column gets 4.
    if (n < 2) {
      plotted.push_back(fmt::format("=IF(AND({},{}>=0),{},0)", not_total, v(0), up(0)));
      plotted.push_back(fmt::format("=IF(AND({},{}>=0),{},0)", not_total, v(0), down(0)));
      plotted.push_back(fmt::format("=IF(AND({},{}<0),{},0)", not_total, v(0), up(0)));
      plotted.push_back(fmt::format("=IF(AND({},{}<0),{},0)", not_total, v(0), down(0)));
      plotted.push_back(fmt::format("=IF({},0,{})", not_total, v(0)));
      // A formula, not a text: a text cell would feed the series a string.
      plotted.push_back("=0");
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        // With several series a total row puts the whole value in the first column of the pair and
        // 0 in the second.
        plotted.push_back(fmt::format("=IF({},{},{})", not_total, up(k), v(k)));
        plotted.push_back(fmt::format("=IF({},{},0)", not_total, down(k)));
      }
    }
    const auto& stack = stacks[i];
    for (std::size_t j = 0; j < plotted.size() && j < stack.size(); ++j) {
      row[j + 1] = formula(plotted[j], stack[j]);
    }

    std::size_t totals_in_row = 0;
    for (std::size_t k = 0; k < n; ++k)
      totals_in_row += is_total_cell(i, k) ? 1 : 0;
    // Negative zero is the neutral start for a sum: adding it leaves the other operand unchanged,
    // even its zero sign.
    double negative = -0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double step = steps.rows[i][k];
      if (step < 0) negative += step;
      // An ordinary cell holds the user's number; a missing or non-finite value leaves it empty.
      if (!is_total_cell(i, k)) {
        const auto value = series_value(data, k, i);
        if (value && std::isfinite(*value)) row[data_col(k)] = SheetNumber{*value};
        continue;
      }
      std::string text;
      // A lone total takes what the row needs to reach the previous level. With level 10 and other
      // series summing to 4 it becomes 6, so the row sums to 10 again.
      if (totals_in_row == 1 && n == 1) {
        text = fmt::format("={}", p);
      } else if (totals_in_row == 1) {
        std::string others;
        for (std::size_t j = 0; j < n; ++j) {
          if (j == k) continue;
          if (!others.empty()) others += ',';
          others += v(j);
        }
        text = fmt::format("={}-SUM({})", p, others);
      } else if (i > 0) {
        // With several totals in one row each adds up its own column above, leaving out rows
        // flagged as totals so they are not counted twice. The first row has nothing above and
        // gets 0.
        text = fmt::format("=SUMIF({0}$2:{0}{1},\"<>1\",{2}$2:{2}{1})",
                           column_letters(total_col + 1), r - 1, column_letters(data_col(k) + 1));
      } else {
        text = "=0";
      }
      row[data_col(k)] = formula(std::move(text), step);
    }

    const double before = i == 0 ? 0.0 : steps.running[i - 1];
    // Falls hang below the previous level, so the stack begins lower by their sum. After level 10,
    // steps of 3 and -4 give bottom 6, starts 6 and 9, and a level of 9.
    const double bottom = before + negative;
    double start_value = bottom;
    for (std::size_t k = 0; k < n; ++k) {
      std::string text = fmt::format("={}", b);
      if (k > 0) text += fmt::format("+SUMPRODUCT(ABS({}:{}))", v(0), v(k - 1));
      row[start_col + k] = formula(std::move(text), start_value);
      start_value += std::fabs(steps.rows[i][k]);
    }
    // One total cell is enough to flag the whole row, which the plotted and level formulas then
    // test.
    const bool total_row =
        std::ranges::any_of(data.totals, [&](const TotalPair& pair) { return pair.category == i; });
    if (total_row) row[total_col] = SheetNumber{1};
    // A total row restarts the level from its own sum, while other rows add theirs to the level
    // above.
    row[level_col] =
        formula(fmt::format("=IF({0}=1,SUM({1}),{2}+SUM({1}))", t, range, p), steps.running[i]);
    row[bottom_col] = formula(fmt::format("={}+SUMIF({},\"<0\")", p, range), bottom);
    // The last category has no next column to connect to. In row 2 the x formula gives 1.5,
    // halfway between the first two categories.
    if (i + 1 < m) {
      row[cx_col] = formula("=ROW()-0.5", static_cast<double>(i) + 1.5);
      row[cy_col] = formula(fmt::format("={}", l), steps.running[i]);
    }
  }

  const std::uint64_t last = m + 1;
  // Connector points end one row above the last category; the minimum of 2 keeps the range from
  // running backwards when there are fewer than two categories.
  const std::uint64_t connector_last = std::max<std::uint64_t>(m, 2);
  const std::string categories = column_range_text(1, last);
  // The ranges are listed as plotted columns, data columns, total flag and connector. Only the
  // connector takes its x values from its own column instead of the categories.
  for (std::size_t j = 1; j <= h; ++j) {
    out.series_ranges.emplace_back(categories, column_range_text(j + 1, last));
  }
  for (std::size_t k = 0; k < c; ++k) {
    out.series_ranges.emplace_back(categories, column_range_text(data_col(k) + 1, last));
  }
  out.series_ranges.emplace_back(categories, column_range_text(total_col + 1, last));
  out.series_ranges.emplace_back(column_range_text(cx_col + 1, connector_last),
                                 column_range_text(cy_col + 1, connector_last));
  return out;
}

}  // namespace chart
