// The object-model utilities of the slide tools over the simulator.
#include "slide_tools/utilities.h"

#include <fmt/format.h>

#include "fixture.h"

namespace corvella::windows {
namespace {

class UtilitiesTest : public testing::SlideToolsTest {};

TEST_F(UtilitiesTest, require_selection_answers_the_shapes_or_refuses_with_the_notice) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  select({&a});
  auto enough = require_selection(app.get(), 1, "unused");
  ASSERT_TRUE(enough && *enough);
  EXPECT_EQ((*enough)->size(), 1u);
  EXPECT_EQ(take_latest_notice(), std::nullopt);

  auto refused = require_selection(app.get(), 2, "Select two.");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(take_latest_notice(), "Select two.");
}

TEST_F(UtilitiesTest, duplicate_shape_answers_the_copy_or_a_type_mismatch) {
  hostsim::Shape& a = add(5, 6, 10, 10);
  DispatchResult<ComPtr<IDispatch>> copy = duplicate_shape(host.dispatch_for(a).get());
  ASSERT_TRUE(copy);
  EXPECT_NE(dispatch_get_i32(copy->get(), "Id").value(), a.id);
  EXPECT_EQ(slide->shapes.size(), 2u);

  host.add_fault({.member = "Duplicate", .kind = hostsim::FaultKind::non_object_result});
  host.journal().clear();
  DispatchResult<ComPtr<IDispatch>> odd = duplicate_shape(host.dispatch_for(a).get());
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().code, TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(calls_of("Item"), 0u) << "nothing further is asked";
}

TEST_F(UtilitiesTest, colours_are_written_as_rgb_integers_or_theme_slot_then_brightness) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  auto fill = dispatch_get_object(host.dispatch_for(a).get(), "Fill").value();
  auto fore = dispatch_get_object(fill.get(), "ForeColor").value();
  host.journal().clear();
  ASSERT_TRUE(set_color_format(fore.get(), core::Rgb{255, 136, 0}));
  ASSERT_TRUE(set_color_format(fore.get(), ThemeBrightness{7, -0.25f}));
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"RGB=35071", "ObjectThemeColor=7", "Brightness=-0.25"}));

  host.add_fault({.member = "ObjectThemeColor", .access = hostsim::Access::put});
  host.journal().clear();
  EXPECT_FALSE(set_theme_color(fore.get(), 5, 0.4f));
  EXPECT_EQ(calls_of("Brightness"), 0u);
}

TEST_F(UtilitiesTest, walks_yield_per_item_and_keep_the_first_failure) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  hostsim::Shape& b = add(0, 0, 10, 10);
  hostsim::Shape& c = add(0, 0, 10, 10);
  b.line.visible = false;
  Objects lines;  // LineFormat
  for (hostsim::Shape* s : {&a, &b, &c}) {
    lines.push_back(dispatch_get_object(host.dispatch_for(*s).get(), "Line").value());
  }
  ErrorSlot error;
  EXPECT_EQ(visible_line_colors(lines, error).size(), 2u) << "the hidden line is passed over";
  EXPECT_FALSE(error);

  Shapes shapes;
  for (hostsim::Shape* s : {&a, &b, &c})
    shapes.push_back(host.dispatch_for(*s));
  bool failed = false;
  EXPECT_EQ(object_ids(shapes, failed), (std::vector<std::int32_t>{a.id, b.id, c.id}));
  EXPECT_FALSE(failed);

  host.add_fault({.path = fmt::format("Slide(256).Shape({})", b.id), .member = "Fill"});
  FillFormats fills = fill_formats_of(shapes, error);
  EXPECT_EQ(fills.size(), 1u) << "values before the failure stay";
  EXPECT_TRUE(error.has_value());
}

TEST_F(UtilitiesTest, word_wrap_state_and_text_frames_of_the_selection) {
  hostsim::Shape& wrapped = add(0, 0, 10, 10);
  hostsim::Shape& unwrapped = add(0, 0, 10, 10);
  hostsim::Shape& bare = add(0, 0, 10, 10);
  unwrapped.text_frame.word_wrap = 0;
  bare.has_text_frame = false;
  EXPECT_EQ(word_wrap_state(host.dispatch_for(wrapped).get()), WordWrap::on);
  EXPECT_EQ(word_wrap_state(host.dispatch_for(unwrapped).get()), WordWrap::off);
  EXPECT_EQ(word_wrap_state(host.dispatch_for(bare).get()), WordWrap::no_text);

  select({&wrapped, &bare, &unwrapped});
  DispatchResult<TextFrames> frames = selection_text_frames(app.get());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->size(), 2u);
}

TEST_F(UtilitiesTest, text_space_at_sees_tab_return_and_space_only) {
  const std::u16string text = u"a b\tc\rd\u00A0";
  struct Case {
    std::int32_t p;
    bool space;
  } cases[] = {{0, false}, {1, false}, {2, true}, {4, true}, {6, true}, {8, false}, {9, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(text_space_at(static_cast<std::int32_t>(text.size()), text, c.p), c.space) << c.p;
  }
}

}  // namespace
}  // namespace corvella::windows
