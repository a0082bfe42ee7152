// The chart-menu entries of axes and breaks, and the break proposal.
#include <gtest/gtest.h>

#include "chart/axis_menu.h"

namespace chart {
namespace {

using K = ChartKind;

ChartData one_row(K kind, std::vector<std::vector<std::optional<double>>> rows) {
  ChartData data;
  data.kind = kind;
  std::size_t n = 0;
  for (const auto& r : rows) n = std::max(n, r.size());
  for (std::size_t c = 0; c < n; ++c) data.categories.push_back("C" + std::to_string(c));
  for (auto& r : rows) data.series.push_back(ChartSeries{"S", std::move(r)});
  return data;
}

MenuTarget on(HitTarget::Variant v) { return HitTarget{std::move(v)}; }

TEST(BreakProposal, WidestGapOrTheOneUnderThePointer) {
  Style style;
  style.axis = NumberPair{0, 100};
  const ChartData data = one_row(K::clustered, {{10.0, 12.0, 95.0}});
  const auto proposal = value_break_proposal(data, style);
  ASSERT_TRUE(proposal);
  EXPECT_DOUBLE_EQ(proposal->from, 20.3);
  EXPECT_DOUBLE_EQ(proposal->to, 86.7);
  EXPECT_DOUBLE_EQ(proposal->share, 0.06);
  // The pointer in the gap (0, 10) is too narrow a gap; outside every gap gives nothing.
  EXPECT_FALSE(value_break_proposal(data, style, 5.0));
  EXPECT_FALSE(value_break_proposal(data, style, -5.0));
  EXPECT_TRUE(value_break_proposal(data, style, 50.0));
  // Values close together leave no room; 5.0000000001 and 5 are one level.
  EXPECT_FALSE(value_break_proposal(one_row(K::clustered, {{1.0, 2.0, 3.0}}), style));
  EXPECT_EQ(value_break_proposal(one_row(K::clustered, {{5.0000000001, 5.0}}), Style{}),
            value_break_proposal(one_row(K::clustered, {{5.0}}), Style{}));
}

TEST(AxisEntries, VisibilityStatesAndCommands) {
  const ChartData three = one_row(K::clustered, {{10.0, 12.0, 95.0}, {1.0, 1.0, 1.0}});
  Style style;
  style.axis = NumberPair{0, 100};
  Style with_second = style;
  with_second.axes.second = {1};
  Style with_cut = style;
  with_cut.axes.cut = Break{20, 80, 0.06};
  Style gapped = style;
  gapped.axes.gaps = {0};
  const MenuTarget chart = on(HitTarget::Chart{});
  const MenuTarget series0 = on(HitTarget::Series{0});
  const MenuTarget category = on(HitTarget::Category{1});
  const MenuTarget legend = on(HitTarget::Legend{});
  auto action = [](ChartCommand::Variant v) { return MenuAction{MenuAction::Edit{ChartCommand{std::move(v)}}}; };

  struct Case {
    std::string_view key;
    const Style* style;
    MenuTarget target;
    bool visible;
    MenuAction command;
  };
  const std::vector<Case> cases = {
      {"second_axis", &style, series0, true, action(ChartCommand::SecondAxis{0, true})},
      {"second_axis", &with_second, on(HitTarget::Point{1, 0}), true,
       action(ChartCommand::SecondAxis{1, false})},
      {"second_axis", &with_second, series0, true, MenuAction{}},  // one series stays primary
      {"second_axis", &style, legend, true, MenuAction{}},
      {"add_break", &style, chart, true, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &style, Element::Gridlines{}, true, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &with_second, chart, false, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &with_cut, chart, false, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &style, legend, false, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"remove_break", &with_cut, on(HitTarget::Break{}), true, action(ChartCommand::Break{std::nullopt})},
      {"remove_break", &style, on(HitTarget::Break{}), false, action(ChartCommand::Break{std::nullopt})},
      {"names_upright", &style, category, true, action(ChartCommand::Upright{true})},
      {"names_upright", &style, on(HitTarget::Axis{AxisKind::value}), false, action(ChartCommand::Upright{true})},
      {"add_gap", &style, category, true, action(ChartCommand::CategoryBreak{0, true})},
      {"add_gap", &gapped, on(HitTarget::Axis{AxisKind::category}), true, MenuAction{}},
      {"remove_gap", &style, on(HitTarget::Gap{0}), true, MenuAction{}},
      {"remove_gap", &style, category, false, MenuAction{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const AxisMenuEntry* entry = axis_menu_entry(c.key);
    ASSERT_NE(entry, nullptr);
    const AxisMenuContext context{three, *c.style, c.target};
    EXPECT_EQ(entry->visible == nullptr || entry->visible(context), c.visible);
    EXPECT_EQ(entry->command == nullptr ? MenuAction{} : entry->command(context), c.command);
  }

  // States: a break without room is disabled with its reason; a taken gap likewise.
  const ChartData close = one_row(K::clustered, {{1.0, 2.0, 3.0}});
  const EntryState no_room = axis_menu_entry("add_break")->state(AxisMenuContext{close, style, chart});
  EXPECT_FALSE(no_room.enabled);
  EXPECT_EQ(no_room.text3, "No room for a break here");
  const EntryState taken = axis_menu_entry("add_gap")->state(AxisMenuContext{three, gapped, category});
  EXPECT_FALSE(taken.enabled);
  EXPECT_EQ(taken.text3, "This gap has a break");
  // The pointer picks the gap after category 1 of three (position 2.6 rounds 1.1 to 1).
  const AxisMenuContext pointed{three, gapped, category, true, std::nullopt, 2.6};
  EXPECT_EQ(axis_menu_entry("add_gap")->command(pointed), action(ChartCommand::CategoryBreak{1, true}));
  EXPECT_TRUE(axis_menu_entry("names_upright")->state(AxisMenuContext{three, style, category}).text3.starts_with("The category names"));
  // No axes, one category, or a pie: not offered.
  EXPECT_FALSE(axis_menu_entry("add_gap")->visible(AxisMenuContext{three, style, category, false}));
  EXPECT_FALSE(axis_menu_entry("add_gap")->visible(AxisMenuContext{one_row(K::clustered, {{1.0}}), style, category}));
  EXPECT_FALSE(axis_menu_entry("add_break")->visible(AxisMenuContext{one_row(K::pie, {{1.0, 9.0}}), style, chart}));
}

}  // namespace
}  // namespace chart
