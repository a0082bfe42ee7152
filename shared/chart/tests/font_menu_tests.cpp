// The font action: the theme fonts' display names, the current family and the submenu of fonts.
#include <gtest/gtest.h>

#include "chart/font_menu.h"

namespace chart::font_menu_tests {
namespace {

// Builds small charts and asks the font menu functions for names, the current family and the
// submenu rows. FontChart owns everything a StyledChart view refers to, so each test edits the
// chart first and then takes a fresh view for the call.
struct FontChart {
  ChartData data;
  Style style;
  ChartPlot plot;
  ThemeFonts fonts;
  StyledChart view() const {
    StyledChart chart{data, style, plot};
    // The view keeps a pointer to this object's fonts, so it must not outlive the FontChart.
    chart.fonts = &fonts;
    return chart;
  }
};

// The style stays empty, so no element has a font of its own until a test adds a format.
FontChart two_series(ThemeFonts fonts) {
  FontChart chart;
  chart.data.kind = ChartKind::clustered;
  chart.data.categories = {"A", "B"};
  chart.data.series = {ChartSeries{"S1", {1.0, 2.0}}, ChartSeries{"S2", {3.0, 4.0}}};
  chart.fonts = std::move(fonts);
  return chart;
}

MenuTarget on(HitTarget::Variant v) {
  return HitTarget{std::move(v)};
}

// Keeps the menu order, so one comparison checks both the texts and their sequence.
std::vector<std::string> captions(const std::vector<ChartMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    out.push_back(item.text);
  return out;
}

TEST(FontDisplayName, theme_tokens_show_the_theme_font_and_its_role) {
  const ThemeFonts aptos{"Aptos Display", "Aptos", {}};
  const ThemeFonts none{};
  EXPECT_EQ(font_display_name(&aptos, "+mn-lt"), "Aptos (Body)");
  EXPECT_EQ(font_display_name(&aptos, "+mj-lt"), "Aptos Display (Headings)");
  // With an empty font name or no theme fonts at all, only the role is shown.
  EXPECT_EQ(font_display_name(&none, "+mn-lt"), "Body");
  EXPECT_EQ(font_display_name(nullptr, "+mj-lt"), "Headings");
  EXPECT_EQ(font_display_name(&aptos, "Georgia"), "Georgia");
}

TEST(FontFamilyState, a_target_without_a_family_shows_the_body_font) {
  FontChart chart = two_series(ThemeFonts{"Aptos Display", "Aptos", {}});
  EXPECT_EQ(font_family_state(on(HitTarget::Series{0}), chart.view()).hint, "Aptos (Body)");
  Format georgia;
  georgia.font = Font{};
  georgia.font->family = "Georgia";
  // The format is set on the labels of series 1, yet the series target reports it: a series' font
  // is that of its labels.
  chart.style.formats.push_back({Element{Element::Labels{1}}, georgia});
  EXPECT_EQ(font_family_state(on(HitTarget::Series{1}), chart.view()).hint, "Georgia");
  // Series 0 is untouched by that format. The family comes back as the theme token, not as the
  // display name.
  EXPECT_EQ(current_font_family(on(HitTarget::Series{0}), chart.view()), "+mn-lt");
}

TEST(FontFamilyChoices, theme_rows_then_the_host_fonts_with_a_separator) {
  const FontChart chart = two_series(ThemeFonts{"Aptos Display", "Aptos", {"Carlito", "Georgia"}});
  const auto items = font_family_choices(on(HitTarget::Series{1}), chart.view());
  EXPECT_EQ(captions(items), (std::vector<std::string>{"Aptos (Body)", "Aptos Display (Headings)",
                                                       "Carlito", "Georgia"}));
  // Theme rows carry the value "Template", and text4 names the actual font behind the role.
  EXPECT_EQ(items[0].value, "Template");
  EXPECT_EQ(items[0].text4, "Aptos");
  // Nothing sets a font here, so the body row counts as the current one.
  EXPECT_TRUE(items[0].checked);
  EXPECT_FALSE(items[1].checked);
  EXPECT_EQ(items[1].text4, "Aptos Display");
  // Only the first host font has the separator, dividing it from the theme rows.
  EXPECT_TRUE(items[2].separator_before);
  EXPECT_FALSE(items[3].separator_before);
  EXPECT_EQ(items[3].text4, "Georgia");
  Format patch;
  patch.font = Font{};
  patch.font->family = "Georgia";
  // Picking a row edits the labels of series 1, with a patch that sets nothing but the family.
  EXPECT_EQ(items[3].action, (MenuAction{MenuAction::Edit{ChartCommand{
                                 ChartCommand::Format{Element{Element::Labels{1}}, patch}}}}));
}

TEST(FontFamilyChoices, an_empty_font_list_offers_six_common_fonts) {
  const FontChart chart = two_series(ThemeFonts{});
  const auto items = font_family_choices(on(HitTarget::Chart{}), chart.view());
  // Two theme rows, shown by role alone because the theme names are empty, plus the six fallback
  // fonts.
  EXPECT_EQ(captions(items),
            (std::vector<std::string>{"Body", "Headings", "Aptos", "Arial", "Calibri", "Segoe UI",
                                      "Georgia", "Verdana"}));
  EXPECT_TRUE(items[2].separator_before);
}

TEST(FontFamilyChoices, breaks_gaps_and_missing_annotations_have_none) {
  FontChart chart = two_series(ThemeFonts{});
  EXPECT_TRUE(font_family_choices(on(HitTarget::Break{}), chart.view()).empty());
  EXPECT_TRUE(font_family_choices(on(HitTarget::Gap{0}), chart.view()).empty());
  // Index 0 points at no annotation yet, which gives an empty menu rather than an error.
  EXPECT_TRUE(font_family_choices(on(HitTarget::Annotation{0}), chart.view()).empty());
  chart.style.annotations.push_back(Annotation{Annotation::Totals{}});
  const auto items = font_family_choices(on(HitTarget::Annotation{0}), chart.view());
  ASSERT_FALSE(items.empty());
  const auto& edit = std::get<MenuAction::Edit>(items[0].action.action);
  // The hit target names the annotation by index, but the command addresses it by its kind.
  EXPECT_EQ(std::get<ChartCommand::Format>(edit.command.command).element,
            (Element{Element::Annotation{AnnotationKind::totals}}));
}

}  // namespace
}  // namespace chart::font_menu_tests
