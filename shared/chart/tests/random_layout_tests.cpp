// Generated chart data and styles through the layout for every kind: no crash, no read past a
// list and no number that is not finite in the value ranges and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "chart/family.h"
#include "chart/layout.h"
#include "layout_support.h"

namespace chart {
namespace {

// An absent range passes, because not each kind has a value axis; just a range that is present
// must hold real numbers.
bool finite(const std::optional<ValueRange>& r) {
  return !r || (std::isfinite(r->min) && std::isfinite(r->max));
}

bool finite(const Box& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
}

TEST(RandomLayout, EveryKindSurvivesGeneratedChartsAndStyles) {
  // The seed is fixed, so a failing round comes back on the next run with the same standard
  // library. The order of the draws is part of the input: adding or removing one changes each
  // chart after it.
  std::mt19937_64 rng(20261217);
  // Gives 0 to n - 1 and needs n above 0, so callers with a count that may be zero add at least 1
  // to it.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // The very large and very small values drive the arithmetic out of range: 1e300 squared, or
  // 1e300 divided by 1e-300, is infinite in a double.
  const std::array<double, 9> specials{0.0, -0.0, -1.0, 1e300, -1e300, 1e-300, 3.5, -42.0, 1e15};
  // One draw in five is missing, one is a special value and three are ordinary numbers.
  auto value = [&]() -> std::optional<double> {
    switch (pick(5)) {
      case 0:
        return std::nullopt;
      case 1:
        return specials[pick(specials.size())];
      default:
        return std::uniform_real_distribution<double>(-1000, 1000)(rng);
    }
  };
  for (int round = 0; round < 300; ++round) {
    for (std::size_t k = 0; k < chart_kind_count; ++k) {
      ChartData data;
      data.kind = static_cast<ChartKind>(k);
      // A quarter of the charts get zero or one category on purpose, where spans and category
      // steps shrink to nothing; the others get up to 13.
      const std::size_t categories = pick(4) == 0 ? pick(2) : pick(14);
      for (std::size_t c = 0; c < categories; ++c) {
        // The month is 1 + c % 9, so it stays one digit and repeats from the tenth category on.
        // Dates and names also mix in one list.
        data.categories.push_back(pick(3) == 0 ? "2024-0" + std::to_string(1 + c % 9) + "-01"
                                               : "Category number " + std::to_string(c));
      }
      const std::size_t series = pick(5) == 0 ? 0 : 1 + pick(6);
      for (std::size_t s = 0; s < series; ++s) {
        ChartSeries one{"Series " + std::to_string(s), {}};
        // A short list may be empty and a long one has up to two values more than there are
        // categories.
        const std::size_t n =
            pick(4) == 0 ? pick(categories + 3) : categories;  // short or long lists
        for (std::size_t c = 0; c < n; ++c)
          one.values.push_back(value());
        data.series.push_back(std::move(one));
      }
      if (family_of(data.kind).family_group() == group_scatter && pick(4) != 0) {
        ScatterData block;
        // The limit is drawn again on each pass, but it matters just when c reaches the category
        // count: then one extra row is added half of the time.
        for (std::size_t c = 0; c < categories + pick(2); ++c) {
          block.x_values.push_back(value());
          if (data.kind == ChartKind::bubble) block.sizes.push_back(value());
          // Group numbers may reach series + 1, so up to two of them name no series.
          block.groups.push_back(pick(series + 2));
        }
        data.scatter = std::move(block);
      }
      if (data.kind == ChartKind::waterfall && categories > 0 && pick(2) == 0) {
        // Both indices may equal the count, one past the last entry.
        data.totals.push_back(TotalPair{pick(categories + 1), pick(series + 1)});
      }
      Style style;
      if (pick(3) == 0) style.other = pick(5);
      if (pick(3) == 0) style.legend = static_cast<LegendPlace>(pick(3));
      // The gap runs from -50 to 349, past both ends of the range it is held to.
      if (pick(4) == 0) style.gap = static_cast<std::int32_t>(pick(400)) - 50;
      // The ends are drawn independently, so the axis may be reversed or have no span. The
      // fallbacks are needed because a missing value must not be dereferenced.
      if (pick(4) == 0)
        style.axis = NumberPair{*value().or_else([] { return std::optional(0.0); }),
                                *value().or_else([] { return std::optional(5.0); })};
      if (pick(4) == 0) style.axes.cut = Break{10, 200, static_cast<double>(pick(12)) / 10};
      if (pick(4) == 0) style.axes.second = {pick(4)};
      // Slots run from -10 to 19 and steps from 0 to 11, so many lie outside the palette.
      if (pick(5) == 0)
        style.colors = {std::nullopt, Paint{static_cast<std::int32_t>(pick(30)) - 10,
                                            static_cast<std::uint8_t>(pick(12))}};
      if (pick(4) == 0)
        style.layout.plot =
            Margins{static_cast<double>(pick(600)), 5, 10, static_cast<double>(pick(600))};
      if (pick(3) == 0)
        style.pie = Pie{static_cast<std::uint16_t>(pick(1000)),
                        static_cast<std::uint8_t>(pick(256)),
                        {pick(8), pick(8)},
                        "Centre"};
      if (pick(4) == 0) style.scatter.scale = static_cast<std::uint16_t>(pick(600));
      if (pick(3) == 0)
        style.annotations = {
            Annotation{Annotation::Totals{}}, Annotation{Annotation::Average{pick(4)}},
            Annotation{
                Annotation::SizeLegend{*value().or_else([] { return std::optional(1.0); })}}};
      if (pick(3) == 0) {
        Format f;
        f.content = static_cast<LabelContent>(pick(5));
        f.rule = Rule{pick(2) == 0, 3.0, Paint{6, 0}};
        f.label_box =
            Paint{static_cast<std::int32_t>(pick(14)) - 2, static_cast<std::uint8_t>(pick(9))};
        style.formats = {{Element{Element::Labels{pick(4)}}, f},
                         {Element{Element::Series{pick(4)}}, f}};
      }
      // Category indices go up to 19 although there are at most 13 categories, so typed and moved
      // labels may point at nothing.
      if (pick(4) == 0)
        style.typed = {TypedText{TextAt{TextAt::Label{pick(4), pick(20)}}, "typed", ""}};
      if (pick(4) == 0) style.moved = {MovedLabel{pick(4), pick(20), {0.1F, -0.2F}, 3.5, true}};
      // One chart in six is 0, 1 or 2 wide, and the height is drawn the same way, so the fixed
      // margins can exceed the whole chart.
      const float width =
          pick(6) == 0 ? static_cast<float>(pick(3)) : 100.0F + static_cast<float>(pick(800));
      const float height =
          pick(6) == 0 ? static_cast<float>(pick(3)) : 100.0F + static_cast<float>(pick(500));
      const ChartPlot plot = layout_with_other(
          data, test::theme(), style, test::sizes(width, height, 9 + static_cast<float>(pick(6))));
      // Names the round and kind in each failure below, since the generated input is not printed.
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << " kind " << family_of(data.kind).id());
      EXPECT_TRUE(finite(plot.scale));
      EXPECT_TRUE(finite(plot.value_scale));
      // The next line dereferences the box, so a missing one has to end the test here.
      ASSERT_TRUE(plot.plot_box);
      EXPECT_TRUE(finite(*plot.plot_box));
      if (plot.pie) {
        EXPECT_TRUE(finite(plot.pie->legend_box));
        EXPECT_TRUE(std::isfinite(plot.pie->title_position[0]) &&
                    std::isfinite(plot.pie->title_position[1]));
      }
      if (plot.scatter) {
        EXPECT_TRUE(std::isfinite(plot.scatter->x_range.min) &&
                    std::isfinite(plot.scatter->x_range.max));
        for (const auto& m : plot.scatter->markers)
          EXPECT_TRUE(std::isfinite(m.cx) && std::isfinite(m.cy) && std::isfinite(m.radius));
      }
      // There may be more looks than series but not fewer, or code indexing looks by series would
      // run past the end. A waterfall owes at least one, whatever its series count.
      EXPECT_GE(plot.series_looks.size(),
                family_of(data.kind).family() == FamilyKind::waterfall ? 1 : data.series.size());
      // The family's own hit test over the laid-out plot must not read past a list either.
      (void)family_of(data.kind).point_at(plot, data, width / 2, height / 2, 3);
    }
  }
}

}  // namespace
}  // namespace chart
