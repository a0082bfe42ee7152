/*
 * Checks loaded_chart_eq by comparing a filled chart with an equal one and then with copies that
 * differ in one place. Each case holds a name for the failure message and a function that changes
 * a fresh chart, so changes do not add up from case to case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "chart/equality.h"
#include "chart/loaded_chart.h"

namespace chart::loaded_chart_eq_tests {
namespace {

LoadedChart loaded() {
  LoadedChart chart;
  chart.data.categories = {"a", "b"};
  chart.data.series = {{"Sales", {1.0, 2.0}}};
  chart.series = {{"Sales", Rgb{10, 20, 30}}};
  chart.series_count = 1;
  chart.largest_value = 2;
  chart.label_font_size = 11;
  chart.has_tag = true;
  chart.gap = 80;
  // Each call makes a new font object, so two loaded charts are equal only if the fonts are
  // compared by content and not by pointer.
  chart.fonts = std::make_shared<const ThemeFonts>(ThemeFonts{"Aptos Display", "Aptos", {}});
  return chart;
}

TEST(LoadedChartEq, EveryFieldCounts) {
  struct LoadedCase {
    const char* name;
    std::function<void(LoadedChart&)> change;
  };
  const std::vector<LoadedCase> cases{
      {"label font size 11 against 11.5", [](LoadedChart& c) { c.label_font_size = 11.5f; }},
      {"data edited", [](LoadedChart& c) { c.data_edited = true; }},
      {"legend box", [](LoadedChart& c) { c.legend_box = true; }},
      {"series colour",
       [](LoadedChart& c) {
         // One step in a single colour channel must be enough to make the charts differ.
         c.series[0].color = Rgb{10, 20, 31};
       }},
      {"series name", [](LoadedChart& c) { c.series[0].name = "sales"; }},
      {"gap", [](LoadedChart& c) { c.gap.reset(); }},
      {"style", [](LoadedChart& c) { c.style.labels = false; }},
      {"drawn data", [](LoadedChart& c) { c.data.series[0].values[1] = std::nullopt; }},
      {"theme fonts", [](LoadedChart& c) { c.fonts = nullptr; }},
      {"a slot", [](LoadedChart& c) { c.slot_b = 1; }},
      {"largest value not a number",
       [](LoadedChart& c) { c.largest_value = std::numeric_limits<double>::quiet_NaN(); }},
  };
  EXPECT_TRUE(loaded_chart_eq(loaded(), loaded()));
  for (const LoadedCase& one : cases) {
    SCOPED_TRACE(one.name);
    LoadedChart changed = loaded();
    one.change(changed);
    EXPECT_FALSE(loaded_chart_eq(loaded(), changed));
  }
}

}  // namespace
}  // namespace chart::loaded_chart_eq_tests
