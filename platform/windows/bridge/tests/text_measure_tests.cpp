// The chart engine's measurer as the bridge gives it, and the theme font names.
#include <gtest/gtest.h>
#include <hostsim/host.h>

#include "bridge/dispatch.h"
#include "bridge/fonts.h"

namespace corvella::windows {
namespace {

TEST(BridgeTextMeasure, answers_the_project_measurer_and_installs_once) {
  const BridgeTextMeasure& measure = bridge_text_measure();
  const auto width = measure.font_text_width("Revenue", "Calibri", 10, false);
  EXPECT_TRUE(width.measured);
  EXPECT_GT(width.value, 20);
  EXPECT_LT(width.value, 50);
  EXPECT_TRUE(measure.font_line_height("Calibri", 10, true).measured);
  EXPECT_FALSE(measure.font_text_width("Revenue", "No Such Face", 10, false).measured);
  EXPECT_FALSE(measure.font_line_height("No Such Face", 10, false).measured);

  const chart::TextMeasure* before = chart::replace_text_measure_for_testing(nullptr);
  EXPECT_TRUE(install_bridge_text_measure());
  EXPECT_EQ(chart::installed_text_measure(), &measure);
  EXPECT_FALSE(install_bridge_text_measure());  // the first installation stays
  // The chart engine's label sizes now come from the fonts.
  EXPECT_FLOAT_EQ(chart::measure_text("Revenue", {.family = "Calibri", .size = 10}).width,
                  0.43f * 10 + width.value);
  chart::replace_text_measure_for_testing(before);
}

TEST(ThemeFontName, reads_the_themes_latin_fonts_and_gives_none_without_a_master) {
  hostsim::Host host;
  auto& presentation = host.new_presentation("Deck.pptx");
  presentation.major_font = "Cambria";
  auto& slide = host.add_slide(presentation);
  auto& shape = host.add_shape(slide, {});
  EXPECT_EQ(theme_font_name(host.dispatch_for(slide).get(), ThemeFont::major), "Cambria");
  EXPECT_EQ(theme_font_name(host.dispatch_for(slide).get(), ThemeFont::minor), "Calibri");
  EXPECT_EQ(theme_font_name(host.dispatch_for(shape).get(), ThemeFont::major), std::nullopt);
  EXPECT_EQ(theme_font_name(nullptr, ThemeFont::minor), std::nullopt);
  clear_dispid_cache();
}

}  // namespace
}  // namespace corvella::windows
