/*
 * Checks the default values of the chart menu's records, that changing only an item's action makes
 * two items unequal, and the positions of two alternatives in the action variant.
 */
#include <gtest/gtest.h>

#include "chart/menu.h"

namespace chart {
namespace {

TEST(ChartMenuRecords, DefaultsAreAnEnabledEntryThatDoesNothing) {
  const EntryState state;
  EXPECT_TRUE(state.enabled);
  EXPECT_FALSE(state.pressed);
  EXPECT_FALSE(state.field.has_value());
  const ChartMenuItem item;
  EXPECT_TRUE(std::holds_alternative<MenuAction::Nothing>(item.action.action));
  EXPECT_TRUE(item.enabled);
  EXPECT_FALSE(item.checked);
  ChartMenuItem select = item;
  // Only the action differs from the copied item, so the comparison has to look inside it.
  select.action.action = MenuAction::Select{HitTarget{HitTarget::Legend{}}};
  EXPECT_NE(select, item);
  // The variant order is part of the records' contract.
  EXPECT_EQ(MenuAction::Variant(MenuAction::Nothing{}).index(), 7U);
  EXPECT_EQ(MenuAction::Variant(MenuAction::Data{}).index(), 1U);
}

}  // namespace
}  // namespace chart
