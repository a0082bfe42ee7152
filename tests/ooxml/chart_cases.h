// The charts the package checks run on: every kind with its sample data, under the default
// style and under each setting that changes what the writer produces.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "chart/data.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/model.h"
#include "chart/package.h"

namespace corvella::ooxml {

// Builds a list of named charts by walking the chart kinds, taking each kind's sample data and
// varying the style or the data one aspect at a time. Each case owns its copy of the data and
// style, so cases can run in any order. package_of turns one case into a package by laying it out
// and passing the plot to the writer.
struct ChartCase {
  std::string name;  // "kind/case"
  chart::ChartData data;
  chart::Style style;
};

inline chart::ThemePalette check_theme() {
  return chart::ThemePalette{{{0, 0, 0},
                              {255, 255, 255},
                              {40, 52, 70},
                              {236, 234, 228},
                              {15, 107, 102},
                              {79, 154, 148},
                              {168, 208, 203},
                              {214, 120, 40},
                              {120, 90, 160},
                              {200, 60, 60}}};
}

// A family whose sample has no series gets four steps instead; "End", category 3, has no value of
// its own and is listed in the totals.
inline chart::ChartData case_sample(chart::ChartKind kind) {
  using namespace chart;
  ChartData data = family_of(kind).sample_sheet();
  data.kind = kind;
  if (data.series.empty()) {
    data.categories = {"Start", "Growth", "Costs", "End"};
    data.series = {ChartSeries{"Steps", {100.0, 20.0, -35.0, std::nullopt}}};
    data.totals = {TotalPair{3, 0}};
  }
  return data;
}

inline std::vector<ChartCase> chart_cases() {
  using namespace chart;
  std::vector<ChartCase> out;
  // Relies on the kinds being numbered from 0 without gaps and on bubble being the last; a kind
  // added after it would get no cases.
  for (int k = 0; k <= static_cast<int>(ChartKind::bubble); ++k) {
    const auto kind = static_cast<ChartKind>(k);
    const std::string id(family_of(kind).id());
    const ChartData data = case_sample(kind);
    out.push_back({id + "/default", data, Style{}});

    Style off;
    off.labels = false;
    out.push_back({id + "/labels_off", data, off});

    if (data.series.size() >= 2) {
      Style second;
      // The last series moves, index 1 of two; the size check leaves at least one on the first
      // axis.
      second.axes.second = {data.series.size() - 1};
      out.push_back({id + "/second_axis", data, second});
    }
    if (kind == ChartKind::line) {
      ChartData lines = data;
      lines.series.push_back(
          {"Third", std::vector<std::optional<double>>(lines.categories.size(), 5.0)});
      Style second;
      // Index 2 is the appended "Third" only if the sample has two series.
      second.axes.second = {2};
      out.push_back({id + "/second_axis_line", lines, second});
    }

    // Values whose sums overflow: no token of an infinity may reach the package.
    if (!data.series.empty()) {
      ChartData huge = data;
      for (auto& series : huge.series) {
        for (auto& value : series.values) {
          // Each value stays finite, but two of the same sign add up past the largest double,
          // about 1.8e308. Missing values stay missing.
          if (value) value = *value >= 0 ? 1.5e308 : -1.5e308;
        }
      }
      out.push_back({id + "/overflow", huge, Style{}});
    }

    ChartData many = data;
    if (!many.scatter && kind != ChartKind::waterfall) {
      for (int s = 0; s < 4; ++s) {
        std::vector<std::optional<double>> values;
        // "Extra 2" holds 1 + 2 + 1 = 4 at category 1, so the added series differ in every
        // category.
        for (std::size_t i = 0; i < many.categories.size(); ++i)
          values.emplace_back(1.0 + s + i);
        many.series.push_back({"Extra " + std::to_string(s), values});
      }
      Style other;
      other.other = 2;
      out.push_back({id + "/other", many, other});
    }

    if (!data.scatter && kind != ChartKind::waterfall) {
      ChartData dated = data;
      for (std::size_t i = 0; i < dated.categories.size(); ++i) {
        // i % 9 keeps the month to one digit after the "0"; a tenth category would repeat
        // 2024-01-01.
        dated.categories[i] = "2024-0" + std::to_string(1 + i % 9) + "-01";
      }
      out.push_back({id + "/dates", dated, Style{}});

      Style ordered;
      ordered.axes.order = CategorySort::reverse;
      // Lists the indices backwards, 3, 2, 1, 0 for four categories. Testing before the decrement
      // keeps the unsigned index from wrapping at 0.
      for (std::size_t i = dated.categories.size(); i-- > 0;)
        ordered.axes.rows.push_back(i);
      out.push_back({id + "/category_order", data, ordered});

      Style cut;
      cut.axes.cut = Break{2, 40, 0.1};
      out.push_back({id + "/axis_break", data, cut});
    }

    // The waterfall's edges: categories without any series, and a single category.
    if (kind == ChartKind::waterfall) {
      ChartData empty = data;
      empty.series.clear();
      empty.totals.clear();
      out.push_back({id + "/no_series", empty, Style{}});

      ChartData one = data;
      one.categories.resize(1);
      // Values are cut along with the categories so that both keep the same length.
      for (auto& series : one.series)
        series.values.resize(1);
      // Totals for the removed categories would point past the end.
      std::erase_if(one.totals, [](const TotalPair& pair) { return pair.category >= 1; });
      out.push_back({id + "/one_category", one, Style{}});
    }
  }
  return out;
}

// The error string of the writer is passed on unchanged. The size 360 by 216 is given to both the
// layout and the writer; change them together.
inline std::expected<std::string, std::string> package_of(const ChartCase& c) {
  const chart::ChartPlot plot =
      chart::layout_with_other(c.data, check_theme(), c.style, chart::LayoutSizes{360, 216, 10});
  return chart::write_chart_package(c.data, plot, 360, 216);
}

}  // namespace corvella::ooxml
