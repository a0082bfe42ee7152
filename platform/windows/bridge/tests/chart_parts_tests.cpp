// The shape look-ups for a chart's parts, against the simulator.
#include "bridge/chart_parts.h"

#include <gtest/gtest.h>
#include <hostsim/host.h>

namespace corvella::windows::chart_parts {
namespace {

class ChartPartsTest : public ::testing::Test {
 protected:
  ChartPartsTest() {
    clear_dispid_cache();
    presentation = &host.new_presentation("Deck.pptx");
    slide = &host.add_slide(*presentation);
  }
  ~ChartPartsTest() override { clear_dispid_cache(); }

  hostsim::Host host;
  hostsim::Presentation* presentation = nullptr;
  hostsim::Slide* slide = nullptr;
};

TEST_F(ChartPartsTest, group_item_by_id_finds_a_member_past_one_whose_id_fails) {
  hostsim::Shape& a = host.add_shape(*slide, {});
  hostsim::Shape& b = host.add_shape(*slide, {});
  hostsim::Shape& group = host.group(*slide, {&a, &b});
  auto group_object = host.dispatch_for(group);

  host.journal().clear();
  auto none = group_item_by_id(nullptr, b.id);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(host.journal().size(), 0u);  // nothing called without a group

  host.add_fault({.member = "Id", .occurrence = hostsim::Occurrence::once});
  auto found = group_item_by_id(group_object.get(), b.id);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(dispatch_get_i32((*found)->get(), "Id").value_or(-1), b.id);

  auto missing = group_item_by_id(group_object.get(), 999);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  host.add_fault({.member = "GroupItems"});
  EXPECT_FALSE(group_item_by_id(group_object.get(), b.id));
}

TEST_F(ChartPartsTest, shape_ids_keeps_order_and_stops_at_the_first_failed_read) {
  hostsim::Shape& a = host.add_shape(*slide, {});
  hostsim::Shape& b = host.add_shape(*slide, {});
  const std::vector<ComPtr<IDispatch>> shapes = {host.dispatch_for(b), host.dispatch_for(a)};
  EXPECT_EQ(shape_ids({}).value(), std::vector<std::int32_t>{});
  EXPECT_EQ(shape_ids(shapes).value(), (std::vector<std::int32_t>{b.id, a.id}));
  host.add_fault({.member = "Id", .occurrence = hostsim::Occurrence::nth, .nth = 2});
  auto failed = shape_ids(shapes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, E_FAIL);
  EXPECT_EQ(minor_font_name(), "+mn-lt");
}

}  // namespace
}  // namespace corvella::windows::chart_parts
