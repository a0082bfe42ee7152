/*
 * Checks the functions behind the single menu entries: when an entry applies, the state it shows,
 * the choices it lists and the command each choice carries. Each test builds a small chart by
 * hand, changes its style, and passes a target and a fresh view of the chart to the entry
 * functions. The returned items are then compared by their texts and check marks, and their
 * actions are unpacked down to the command. No layout is run, so what is checked here follows from
 * the data, the style and the resolved series colours. Series, categories and annotations are
 * addressed by index, so their order in a sample matters to the expected results.
 */
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "chart/annotation_menu.h"
#include "chart/annotation_names.h"
#include "chart/axis_menus.h"
#include "chart/choice_menus.h"
#include "chart/colour_menus.h"
#include "chart/option_entries.h"
#include "chart/scatter_entries.h"

namespace chart {
namespace {

using corvella::core::Rgb;

// A chart the entries read: data, style, an empty plot and the resolved series.
struct Sample {
  ChartData data;
  Style style;
  ChartPlot plot;
  std::vector<LoadedSeries> series;
  bool has_model = true;

  // Leaving the categories out gives five years, so index 0 is 2019 and index 4, the last, is
  // 2023. Many expected names and spans below rest on that.
  Sample(ChartKind kind, std::vector<std::string> names,
         std::vector<std::string> categories = {"2019", "2020", "2021", "2022", "2023"}) {
    data.kind = kind;
    data.categories = std::move(categories);
    for (std::size_t s = 0; s < names.size(); ++s) {
      ChartSeries one{names[s], {}};
      for (std::size_t c = 0; c < data.categories.size(); ++c)
        one.values.push_back(10.0 * (s + 1) + c);
      data.series.push_back(std::move(one));
      // The red part grows by 10 with each series, so the colours differ and a test can tell whose
      // colour it got. They are deliberately unlike a theme's accents: series 0 is (0, 20, 30).
      series.push_back({names[s], Rgb{static_cast<std::uint8_t>(10 * s), 20, 30}});
    }
    plot.font_size = 10;
  }
  // Made anew at each call, so a test changes data or style and calls view() again to see the
  // effect. Unlike the layout based helper it sets neither the gap nor the source series count,
  // which keep their defaults.
  StyledChart view() const {
    StyledChart chart{data, style, plot};
    chart.series = series;
    chart.has_model = has_model;
    return chart;
  }
};

MenuTarget hit(HitTarget::Variant target) {
  return HitTarget{std::move(target)};
}
// The most used target, shared by the tests; it holds no index and so fits each sample.
const MenuTarget on_chart = hit(HitTarget::Chart{});

std::vector<std::string> texts(const std::vector<ChartMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    out.push_back(item.text);
  return out;
}

// Returns the texts of the checked items in menu order. Comparing with a list of one text also
// proves that no second item is checked.
std::vector<std::string> checked(const std::vector<ChartMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (item.checked) out.push_back(item.text);
  return out;
}

// Works only on an action that edits the chart. For another one std::get throws, which fails the
// test at once, so disabled or already chosen items have to be tested with runs_nothing instead.
const ChartCommand& command_of(const MenuAction& action) {
  return std::get<MenuAction::Edit>(action.action).command;
}

template <typename T>
const T& edit_of(const MenuAction& action) {
  // The reference points into the action that was passed in. The items must stay alive as long as
  // it is used: either they are held in a variable, or the result is consumed within the same
  // expression.
  return std::get<T>(command_of(action).command);
}

// True for the explicit "nothing" action, which is what a disabled item or a choice already in
// force carries.
bool runs_nothing(const MenuAction& action) {
  return std::holds_alternative<MenuAction::Nothing>(action.action);
}

// ---- colour menus ----

TEST(ColourMenus, GridNamesFollowThePreviewLightness) {
  // The grid has ten theme colours across and six steps down, stored row by row, so an item sits
  // at row * 10 + column. The wording and the amounts of the steps depend on how light the base
  // colour is: black is only made lighter, white only darker, and a middle colour goes both ways.
  Sample chart(ChartKind::clustered, {"A"});
  const auto grid =
      colour_grid(chart.view(), std::nullopt, [](ThemeChoice) { return MenuAction{}; });
  ASSERT_EQ(grid.size(), 60U);
  // Column 0 is Dark 1 (black), column 1 Light 1 (white), column 5 Accent 2 (a middle colour).
  const std::vector<std::string> dark = {"Dark 1",
                                         "Dark 1, lighter 50%",
                                         "Dark 1, lighter 35%",
                                         "Dark 1, lighter 25%",
                                         "Dark 1, lighter 15%",
                                         "Dark 1, lighter 5%"};
  const std::vector<std::string> light = {"Light 1",
                                          "Light 1, darker 5%",
                                          "Light 1, darker 15%",
                                          "Light 1, darker 25%",
                                          "Light 1, darker 35%",
                                          "Light 1, darker 50%"};
  // Walks down the first two columns together: row 3 reads items 30 and 31, "lighter 25%" for
  // black and "darker 25%" for white.
  for (std::size_t row = 0; row < 6; ++row) {
    EXPECT_EQ(grid[row * 10].text, dark[row]);
    EXPECT_EQ(grid[row * 10 + 1].text, light[row]);
  }
  // Item 15 is row 1 of column 5 and item 45 is row 4 of the same column, one on each side of the
  // base colour.
  EXPECT_EQ(grid[10 + 5].text, "Accent 2, lighter 80%");
  EXPECT_EQ(grid[40 + 5].text, "Accent 2, darker 25%");
  EXPECT_EQ(grid[0].swatch, (Rgb{0, 0, 0}));
  EXPECT_EQ(grid[1].swatch, (Rgb{255, 255, 255}));
}

// The palette shown in the menus is the theme's, with the accents of automatic series replaced by
// the colours those series really have.
TEST(ColourMenus, PaletteTakesAutomaticSeriesColoursExceptOnWaterfalls) {
  Sample chart(ChartKind::clustered, {"A", "B"});
  // Series 0 has no stored colour, and series 1 stores slot 7. Only the first may change the
  // palette, so Accent 2 keeps the theme's value although a second series exists.
  chart.style.colors = {std::nullopt, Paint{7, 0}};
  const auto palette = menu_palette(chart.view());
  EXPECT_EQ(palette[4], chart.series[0].color);    // Accent 1: series 0 is automatic
  EXPECT_EQ(palette[5], (Rgb{0xE9, 0x71, 0x32}));  // series 1 holds a choice
  // Slots in a Paint count from 1 and the palette from 0, so slot 5 reads palette[4], which is
  // Accent 1.
  EXPECT_EQ(theme_step_color(5, 0, chart.view()), chart.series[0].color);
  // Steps end at 5, the last row of the grid; a larger one such as 9 is held to 5 and gives the
  // same colour.
  EXPECT_EQ(theme_step_color(5, 9, chart.view()), theme_step_color(5, 5, chart.view()));
  // Series 0 is automatic here too, with the colour (0, 20, 30), yet the theme's Accent 1 must
  // stand.
  Sample waterfall(ChartKind::waterfall, {"A", "B"});
  EXPECT_EQ(menu_palette(waterfall.view())[4], (Rgb{0x15, 0x60, 0x82}));
}

// The menu starts with the schemes and then has one entry for each series, so series s is found at
// items[s + 1].
TEST(ColourMenus, ColorsMenuSchemesAndSeriesGrids) {
  Sample chart(ChartKind::stacked, {"North", "South", "East"});
  // Not const, but the list is a snapshot: the later change of the style is seen only through a
  // new call.
  auto items = colors_items(on_chart, chart.view());
  ASSERT_EQ(texts(items), (std::vector<std::string>{"Scheme", "North", "South", "East"}));
  EXPECT_EQ(items[0].icon, "chart-colors");
  const auto& schemes = items[0].children;
  EXPECT_EQ(texts(schemes), (std::vector<std::string>{
                                "Accents", "Shades of Accent 1", "Shades of Accent 2",
                                "Shades of Accent 3", "Shades of Accent 4", "Shades of Accent 5",
                                "Shades of Accent 6", "Greys", "Accent 1 and greys"}));
  EXPECT_EQ(checked(schemes), (std::vector<std::string>{"Accents"}));
  // A scheme spells out one paint for each of the three series. The shades of Accent 2 all use
  // slot 6 and differ in the step, here 4, 0 and 3.
  EXPECT_EQ(edit_of<ChartCommand::Colors>(schemes[2].action).colors,
            (std::vector<std::optional<Paint>>{Paint{6, 4}, Paint{6, 0}, Paint{6, 3}}));
  EXPECT_EQ(edit_of<ChartCommand::Colors>(schemes[8].action).colors,
            (std::vector<std::optional<Paint>>{Paint{5, 0}, Paint{1, 4}, Paint{1, 2}}));
  // The preview strip also has one colour for each series, so three here.
  EXPECT_EQ(schemes[7].swatch_strip.size(), 3U);
  // The series grid checks the default colour and stores (slot, step) for its series.
  const auto& south = items[2].children;
  ASSERT_EQ(south.size(), 60U);
  EXPECT_EQ(checked(south), (std::vector<std::string>{"Accent 2"}));
  // Item 26 is row 2, column 6, which is stored as step 2 of slot 7. The 1 is the index of
  // "South", the second series, not its place in the menu.
  EXPECT_EQ(edit_of<ChartCommand::Color>(south[20 + 6].action),
            (ChartCommand::Color{1, Paint{7, 2}}));
  // A stored scheme is checked once the chart holds it for every series.
  chart.style.colors = {Paint{1, 4}, Paint{1, 2}, Paint{1, 1}};
  EXPECT_EQ(checked(colors_items(on_chart, chart.view())[0].children),
            (std::vector<std::string>{"Greys"}));
  // The schemes recolour the whole chart, so a series as target gets no such menu.
  EXPECT_TRUE(colors_items(hit(HitTarget::Series{0}), chart.view()).empty());
}

// With no series there are no series grids, but a scheme still has to give a list of at least one
// paint.
TEST(ColourMenus, ChartWithoutSeriesColoursOffersOnlySchemes) {
  Sample chart(ChartKind::clustered, {});
  const auto items = colors_items(on_chart, chart.view());
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(edit_of<ChartCommand::Colors>(items[0].children[1].action).colors.size(), 1U);
}

// No colour is stored in these charts, so the checked item shows which default the menu assumes.
// Entry 3 is the third series, as entry 0 holds the schemes: on the waterfall it gets a darker
// Accent 1 instead of Accent 3.
TEST(ColourMenus, DefaultColoursOfWaterfallTotalsAndOther) {
  Sample waterfall(ChartKind::waterfall, {"A", "B", "C"});
  EXPECT_EQ(checked(colors_items(on_chart, waterfall.view())[3].children),
            (std::vector<std::string>{"Accent 1, darker 25%"}));
  Sample stacked(ChartKind::stacked, {"A", "B", "C"});
  // Series from index 2 on go into Other, so "C" is no longer an ordinary third series and its
  // default becomes a grey from the Dark 1 column.
  stacked.style.other = 2;
  EXPECT_EQ(checked(colors_items(on_chart, stacked.view())[3].children),
            (std::vector<std::string>{"Dark 1, lighter 25%"}));
}

// One grid serves both series and points, but the choice is stored differently: a series gets a
// Color command with its index, and a point gets a Format for its own element.
TEST(ColourMenus, FillGridsOfSeriesAndPoints) {
  Sample chart(ChartKind::clustered, {"A", "B"});
  const auto series = fill_items(hit(HitTarget::Series{1}), chart.view());
  ASSERT_EQ(series.size(), 60U);
  EXPECT_EQ(checked(series), (std::vector<std::string>{"Accent 2"}));
  // Choosing the checked item stores the same choice again.
  EXPECT_EQ(edit_of<ChartCommand::Color>(series[5].action), (ChartCommand::Color{1, Paint{6, 0}}));
  const auto point = fill_items(hit(HitTarget::Point{1, 3}), chart.view());
  // Item 12 is row 1, column 2, hence slot 3 and step 1. The reference stays valid because point
  // is held above.
  const auto& format = edit_of<ChartCommand::Format>(point[12].action);
  EXPECT_EQ(format.element, (Element{Element::Point{1, 3}}));
  EXPECT_EQ(format.format.fill, (Paint{3, 1}));
  // A point of an area chart stands for its series.
  Sample area(ChartKind::area, {"A", "B"});
  EXPECT_EQ(
      edit_of<ChartCommand::Color>(fill_items(hit(HitTarget::Point{1, 3}), area.view())[0].action)
          .index,
      1U);
  // Waterfall series indices map onto their bars.
  Sample waterfall(ChartKind::waterfall, {"A", "B"});
  EXPECT_EQ(edit_of<ChartCommand::Color>(
                fill_items(hit(HitTarget::Series{5}), waterfall.view())[0].action)
                .index,
            1U);
  EXPECT_TRUE(fill_items(on_chart, chart.view()).empty());
}

// Several menus share the colour grid and differ in which part of which format they read and
// write. Each is checked by finding the stored paint among the items.
TEST(ColourMenus, TextAndBoxAndConditionalColours) {
  Sample chart(ChartKind::clustered, {"A", "B"});
  Format labels;
  labels.font = Font{};
  // Slot 9, step 2 sits at 2 * 10 + 8 = 28, the item expected to be checked below.
  labels.font->color = Paint{9, 2};
  // Slot 4, step 0 is item 3 of the first row.
  labels.label_box = Paint{4, 0};
  Format series;
  // The rule's paint, slot 6 and step 0, is item 5. Choosing item 7 may change the paint to slot 8
  // only; the rule's other two fields, true and 15, must be carried over.
  series.rule = Rule{true, 15, Paint{6, 0}};
  chart.style.formats = {{Element{Element::Labels{1}}, labels},
                         {Element{Element::Series{1}}, series}};
  const auto label = label_color_items(hit(HitTarget::Label{1, 0}), chart.view());
  EXPECT_EQ(checked(label).size(), 1U);
  EXPECT_TRUE(label[28].checked);
  // A click on one label edits the format of all labels of its series, so the category index is
  // dropped.
  EXPECT_EQ(edit_of<ChartCommand::Format>(label[0].action).element, (Element{Element::Labels{1}}));
  EXPECT_TRUE(label_box_color_items(hit(HitTarget::Point{1, 0}), chart.view())[3].checked);
  const auto rule = conditional_color_items(hit(HitTarget::Series{1}), chart.view());
  EXPECT_TRUE(rule[5].checked);
  EXPECT_EQ(edit_of<ChartCommand::Format>(rule[7].action).format.rule,
            (Rule{true, 15, Paint{8, 0}}));
  // A line chart offers no conditional fill, so the menu is empty and not merely disabled.
  Sample line(ChartKind::line, {"A"});
  EXPECT_TRUE(conditional_color_items(hit(HitTarget::Series{0}), line.view()).empty());
  const auto axis = font_color_items(hit(HitTarget::Axis{AxisKind::value}), chart.view());
  EXPECT_EQ(edit_of<ChartCommand::Format>(axis[0].action).element,
            (Element{Element::Axis{AxisKind::value}}));
  // A break has no text, and annotation 4 does not exist in this chart. Both must give an empty
  // list, the second without reading past the annotations.
  EXPECT_TRUE(font_color_items(hit(HitTarget::Break{}), chart.view()).empty());
  EXPECT_TRUE(font_color_items(hit(HitTarget::Annotation{4}), chart.view()).empty());
}

// ---- choice menus ----

TEST(ChoiceMenus, KindMenuKeepsToTheFamily) {
  const struct {
    ChartKind kind;
    std::vector<std::string> items;
  } cases[] = {
      {ChartKind::pie, {"Pie", "Doughnut"}},
      {ChartKind::bubble, {"Scatter", "Bubble"}},
  };
  for (const auto& c : cases) {
    Sample chart(c.kind, {"A"});
    EXPECT_EQ(texts(kind_items(on_chart, chart.view())), c.items);
  }
  // A line chart shares its menu with the columns and bars, nine kinds in all, and exactly its own
  // is checked.
  Sample line(ChartKind::line, {"A"});
  const auto items = kind_items(on_chart, line.view());
  EXPECT_EQ(items.size(), 9U);
  EXPECT_EQ(items[0].text, "Stacked column");
  EXPECT_EQ(items[0].icon, "stacked");
  EXPECT_EQ(checked(items), (std::vector<std::string>{"Line"}));
  EXPECT_EQ(edit_of<ChartCommand::Kind>(items[1].action).kind, ChartKind::clustered);
  // A waterfall still lists kinds to switch to, but its own kind is not among the checked ones.
  Sample waterfall(ChartKind::waterfall, {"A"});
  EXPECT_TRUE(checked(kind_items(on_chart, waterfall.view())).empty());
}

// Sizes move along a fixed list and not by a fixed amount. A size between two entries goes to its
// neighbours, so 10.5 gives 10 and 11, and 13 gives 12 and 14. At 7 there is nothing smaller; at
// 48 nothing larger. A size beyond the list, such as 60, comes back to 48.
TEST(ChoiceMenus, FontSizeSteps) {
  const struct {
    float size;
    std::optional<float> smaller;
    std::optional<float> larger;
  } cases[] = {{10.5F, 10, 11},
               {7, std::nullopt, 8},
               {48, 44, std::nullopt},
               {60, 48, std::nullopt},
               {13, 12, 14}};
  for (const auto& c : cases) {
    Sample chart(ChartKind::clustered, {"A"});
    Format format;
    format.font = Font{};
    format.font->size = c.size;
    // The size is stored with the labels of series 0 while the menu is opened on the series, so
    // the entry has to find its way from the one to the other.
    chart.style.formats = {{Element{Element::Labels{0}}, format}};
    const auto items = font_size_items(hit(HitTarget::Series{0}), chart.view());
    ASSERT_EQ(texts(items), (std::vector<std::string>{"Smaller", "Larger"}));
    // Gives the size an item would set, or nothing for a disabled one. It also checks that a
    // disabled item carries no command and that an enabled one edits the labels of series 0.
    const auto size_of = [](const ChartMenuItem& item) -> std::optional<float> {
      if (!item.enabled) {
        EXPECT_TRUE(runs_nothing(item.action));
        return std::nullopt;
      }
      const auto& f = edit_of<ChartCommand::Format>(item.action);
      EXPECT_EQ(f.element, (Element{Element::Labels{0}}));
      return f.format.font->size;
    };
    EXPECT_EQ(size_of(items[0]), c.smaller) << c.size;
    EXPECT_EQ(size_of(items[1]), c.larger) << c.size;
  }
  // A gap between categories has no text, so no sizes are offered.
  Sample chart(ChartKind::clustered, {"A"});
  EXPECT_TRUE(font_size_items(hit(HitTarget::Gap{0}), chart.view()).empty());
}

// The first item is a text field and the second removes the title, so the second is enabled only
// while a title is stored.
TEST(ChoiceMenus, CentreTitle) {
  Sample chart(ChartKind::doughnut, {"A"});
  auto items = centre_title_items(on_chart, chart.view());
  ASSERT_EQ(texts(items), (std::vector<std::string>{"Title", "No title"}));
  EXPECT_FALSE(items[1].enabled);
  EXPECT_TRUE(items[1].flag3);
  ASSERT_TRUE(items[0].field);
  EXPECT_EQ(items[0].field->kind, FieldKind::centre_title);
  chart.style.pie.title = "Total";
  // The items must be fetched again after the style has changed. The title then appears twice, as
  // the item's value and as the text the field starts with.
  items = centre_title_items(on_chart, chart.view());
  EXPECT_EQ(items[0].value, "Total");
  EXPECT_EQ(items[0].field->text, "Total");
  EXPECT_TRUE(items[1].enabled);
  EXPECT_EQ(command_of(items[1].action), (ChartCommand{ChartCommand::CentreTitle{""}}));
}

// With nothing stored, the legend follows the kind and the number of series: two stacked series
// have their names beside, three clustered ones a legend above, and a single stacked series none.
// A pie has a legend although it has one series.
TEST(ChoiceMenus, LegendModes) {
  const struct {
    ChartKind kind;
    std::size_t series;
    // A stored place counts only where the kind offers it. Clustered columns have no "Names
    // beside", so a stored beside is shown as "Legend above".
    std::optional<LegendPlace> stored;
    std::vector<std::string> items;
    std::string checked;
  } cases[] = {
      {ChartKind::clustered, 3, std::nullopt, {"Legend above", "None"}, "Legend above"},
      {ChartKind::stacked,
       2,
       std::nullopt,
       {"Legend above", "Names beside", "None"},
       "Names beside"},
      {ChartKind::stacked, 1, std::nullopt, {"Legend above", "Names beside", "None"}, "None"},
      {ChartKind::clustered, 3, LegendPlace::beside, {"Legend above", "None"}, "Legend above"},
      {ChartKind::pie, 1, std::nullopt, {"Legend above", "None"}, "Legend above"},
      {ChartKind::line, 3, LegendPlace::hidden, {"Legend above", "Names beside", "None"}, "None"},
  };
  for (const auto& c : cases) {
    Sample chart(c.kind, std::vector<std::string>(c.series, "S"));
    chart.style.legend = c.stored;
    const auto items = legend_items(on_chart, chart.view());
    EXPECT_EQ(texts(items), c.items);
    EXPECT_EQ(checked(items), (std::vector<std::string>{c.checked}));
    // Checks both directions: the checked item runs nothing, as its mode is already in force, and
    // each other item has to run something.
    for (const auto& item : items) {
      EXPECT_EQ(runs_nothing(item.action), item.checked) << item.text;
    }
  }
  // Two series would give other kinds a legend, but a waterfall has none.
  Sample waterfall(ChartKind::waterfall, {"A", "B"});
  EXPECT_EQ(effective_legend_mode(waterfall.view()), LegendMode::none);
}

// What a label shows by default depends on the kind, and the menu must check that default even
// though no format is stored.
TEST(ChoiceMenus, LabelContent) {
  Sample hundred(ChartKind::stacked100, {"A", "B"});
  auto items = label_content_items(hit(HitTarget::Point{1, 0}), hundred.view());
  EXPECT_EQ(texts(items), (std::vector<std::string>{"Value", "Percentage", "Value and percentage",
                                                    "Series name", "Category name"}));
  EXPECT_EQ(checked(items), (std::vector<std::string>{"Percentage"}));
  // Percentage is already what a 100% chart shows, so choosing it has nothing to store.
  EXPECT_TRUE(runs_nothing(items[1].action));
  EXPECT_EQ(edit_of<ChartCommand::Format>(items[0].action).format.content, LabelContent::value);

  Sample clustered(ChartKind::clustered, {"A", "B"});
  Format stored;
  // Here a percentage is stored over the clustered chart's default, the value. Choosing "Value"
  // again takes the stored field away instead of storing the default, so the labels follow the
  // chart's kind from then on.
  stored.content = LabelContent::share;
  clustered.style.formats = {{Element{Element::Labels{1}}, stored}};
  items = label_content_items(hit(HitTarget::Label{1, 2}), clustered.view());
  EXPECT_EQ(checked(items), (std::vector<std::string>{"Percentage"}));
  EXPECT_EQ(command_of(items[0].action),
            (ChartCommand{ChartCommand::Unset{Element{Element::Labels{1}}, FormatField::content}}));

  // With one series the series name and the combined form are left out, which leaves three of the
  // five items.
  Sample pie(ChartKind::pie, {"A"});
  EXPECT_EQ(texts(label_content_items(hit(HitTarget::Series{0}), pie.view())),
            (std::vector<std::string>{"Value", "Percentage", "Category name"}));
  EXPECT_TRUE(label_content_items(on_chart, pie.view()).empty());
}

// ---- annotation names ----

TEST(AnnotationNames, Table) {
  using A = Annotation;
  // Four charts, because the same annotation is named differently by chart. Clustered columns
  // stand on their own, so the series is added in brackets; a stack is measured as a whole and
  // goes without. With a single series the bracket is dropped as well.
  Sample clustered(ChartKind::clustered, {"Revenue", "Costs"});
  Sample stacked(ChartKind::stacked, {"Revenue", "Costs"});
  Sample single(ChartKind::clustered, {"Revenue"});
  Sample line(ChartKind::line, {"Sales", "Costs"});
  const struct {
    // A reference, so the samples above must be declared before the table and outlive it.
    const Sample& chart;
    // Categories are given by index: 0 and 4 are 2019 and 2023. Index 9 lies outside the five
    // years, and its name is simply left out, as in "CAGR –2023". The mode percent_back measures
    // against the later end, so the two years change places. A level difference within one series
    // names it once, between two series it names both.
    Annotation annotation;
    std::string name;
  } cases[] = {
      {clustered, A{A::Cagr{0, 4, 1}}, "CAGR 2019–2023 (Costs)"},
      {stacked, A{A::Cagr{0, 4, 1}}, "CAGR 2019–2023"},
      {stacked, A{A::Cagr{9, 4, 0}}, "CAGR –2023"},
      {stacked, A{A::Value{0.25, 0}}, "Line at 0.25"},
      {stacked, A{A::Value{100, 0}}, "Line at 100"},
      {stacked, A{A::Value{12.5, 0}}, "Line at 12.5"},
      {stacked, A{A::Level{2, 0}}, "Line at 2021"},
      {stacked, A{A::Difference{0, 2, DifferenceMode::absolute, 0}}, "Difference 2019–2021"},
      {stacked, A{A::Difference{0, 2, DifferenceMode::percent, 0}}, "Difference in % 2019–2021"},
      {stacked, A{A::Difference{0, 2, DifferenceMode::percent_back, 0}},
       "Difference in % 2021–2019"},
      {clustered, A{A::LevelDifference{1, 3, 0, 1, DifferenceMode::absolute}},
       "Level difference 2020–2022 (Revenue–Costs)"},
      {clustered, A{A::LevelDifference{1, 3, 0, 0, DifferenceMode::percent_back}},
       "Level difference in % 2022–2020 (Revenue)"},
      {clustered, A{A::SeriesConnector{1}}, "Series connectors (Costs)"},
      {single, A{A::Connector{1, 0, Corner::right, 2, 0, Corner::left}}, "Connector 2020–2021"},
      {line, A{A::Break{}}, "Break (Sales)"},
      {stacked, A{A::SeriesCagr{0, 4}}, "Series CAGRs 2019–2023"},
      {clustered, A{A::Average{1}}, "Average line (Costs)"},
      {clustered, A{A::Totals{}}, "Totals"},
      {clustered, A{A::Hundred{}}, "100% indicator"},
      {clustered, A{A::SizeLegend{3}}, "Size legend"},
      {clustered, A{A::Names{}}, "Series names"},
  };
  // Only the chart's data is passed, so the names cannot depend on the style.
  for (const auto& c : cases)
    EXPECT_EQ(annotation_label(c.annotation, c.chart.data), c.name);
}

// ---- axis menus ----

TEST(AxisMenus, SideTicksAndTitle) {
  // The value axis of a bar chart runs horizontally, so its two sides are named top and bottom.
  // The style has one flag for both layouts, and right also means top.
  Sample bar(ChartKind::bar_clustered, {"A"});
  bar.style.value_axis = true;
  const MenuTarget value = hit(HitTarget::Axis{AxisKind::value});
  ASSERT_TRUE(value_axis_entry_applies(value, bar.view()));
  EXPECT_EQ(axis_right_state(value, bar.view()).label, "Move to the top");
  EXPECT_FALSE(axis_right_state(value, bar.view()).icon);
  // Once moved, the entry offers the way back: the label and the command both turn round, and the
  // icon is now set by the state.
  bar.style.axes.right = true;
  EXPECT_EQ(axis_right_state(value, bar.view()).label, "Move to the bottom");
  EXPECT_EQ(axis_right_state(value, bar.view()).icon, "chart-value-axis");
  EXPECT_EQ(command_of(axis_right_command(value, bar.view())),
            (ChartCommand{ChartCommand::AxisRight{false}}));

  // Each line breaks one condition and meets the others: the category axis as target, a 100%
  // chart, a pie, which has no axis, and a chart whose value axis is off.
  const struct {
    ChartKind kind;
    bool value_axis;
    MenuTarget target;
  } refused[] = {{ChartKind::clustered, true, hit(HitTarget::Axis{AxisKind::category})},
                 {ChartKind::stacked100, true, value},
                 {ChartKind::pie, true, value},
                 {ChartKind::clustered, false, value}};
  for (const auto& c : refused) {
    Sample chart(c.kind, {"A"});
    chart.style.value_axis = c.value_axis;
    EXPECT_FALSE(value_axis_entry_applies(c.target, chart.view()));
  }

  // The state's hint and the checked item are two views of the same stored setting, so both are
  // compared.
  bar.style.axes.ticks = TickMarks::inside;
  EXPECT_EQ(ticks_state(value, bar.view()).hint, "Inside");
  EXPECT_EQ(checked(ticks_items(value, bar.view())), (std::vector<std::string>{"Inside"}));
  EXPECT_EQ(command_of(ticks_items(value, bar.view())[3].action),
            (ChartCommand{ChartCommand::Ticks{TickMarks::cross}}));
  // Without a title there is nothing to remove, hence the disabled second item. The list is a
  // snapshot and is read again after the title is set.
  auto title = axis_title_items(value, bar.view());
  EXPECT_FALSE(title[1].enabled);
  EXPECT_EQ(title[0].field->kind, FieldKind::axis_title);
  bar.style.axes.title = "EUR";
  title = axis_title_items(value, bar.view());
  EXPECT_EQ(title[0].value, "EUR");
  EXPECT_TRUE(title[1].enabled);
  EXPECT_EQ(command_of(title[1].action), (ChartCommand{ChartCommand::AxisTitle{""}}));
}

// The entry moves one series between the two axes. At least one series has to stay on the first
// axis, or the second would have nothing to be second to.
TEST(AxisMenus, SecondAxis) {
  Sample line(ChartKind::line, {"A", "B", "C"});
  line.style.axes.second = {1};
  // Captures the sample by reference, so each call sees the style as it is at that moment,
  // including the changes made further down.
  const auto state = [&](std::uint64_t s) {
    return second_axis_state(hit(HitTarget::Series{s}), line.view());
  };
  EXPECT_EQ(state(1).label, "Set to left axis");
  EXPECT_TRUE(state(1).enabled);
  EXPECT_EQ(state(0).label, "Set to right axis");
  EXPECT_TRUE(state(0).enabled);
  // Series 1 and 2 are on the second axis, which leaves only series 0 on the first. Its entry
  // stays visible but is disabled, with the reason as its text.
  line.style.axes.second = {1, 2};
  EXPECT_FALSE(state(0).enabled);
  EXPECT_EQ(state(0).text3, "One series stays on the first axis");
  // The first axis now stands on the right, so the second is on the left and the labels swap:
  // series 0, on the first axis, would go left, and series 2 would go right.
  line.style.axes.right = true;
  EXPECT_EQ(state(0).label, "Set to left axis");
  EXPECT_EQ(state(2).label, "Set to right axis");
  EXPECT_TRUE(second_axis_applies(hit(HitTarget::Point{0, 1}), line.view()));
  // A break in the value axis and a second axis exclude each other, so the entry disappears
  // altogether.
  line.style.axes.cut = Break{10, 20, 0.1};
  EXPECT_FALSE(second_axis_applies(hit(HitTarget::Point{0, 1}), line.view()));
  Sample clustered(ChartKind::clustered, {"A", "B"});
  EXPECT_FALSE(second_axis_applies(hit(HitTarget::Series{0}), clustered.view()));
}

// The offered intervals follow the spacing found in the categories: monthly dates can be thinned
// to quarters, half years and years, yearly ones to 2, 5 and 10 years, and daily ones start with
// weeks.
TEST(AxisMenus, DateIntervals) {
  Sample months(ChartKind::line, {"A"}, {"2024-01-01", "2024-02-01", "2024-03-01"});
  auto items = date_every_items(on_chart, months.view());
  EXPECT_EQ(texts(items),
            (std::vector<std::string>{"Each date", "Each quarter", "Every 6 months", "Each year"}));
  EXPECT_EQ(checked(items), (std::vector<std::string>{"Each date"}));
  months.style.axes.date.format = DateFormat::month_year;
  // Six months matches the third item, which must now be the checked one in place of "Each date".
  months.style.axes.date.every = DateStep{6, DateUnit::months};
  items = date_every_items(on_chart, months.view());
  EXPECT_EQ(checked(items), (std::vector<std::string>{"Every 6 months"}));
  // Choosing "Each year" changes only the step; the month and year format stored before has to
  // come through unchanged.
  EXPECT_EQ(edit_of<ChartCommand::DateAxis>(items[3].action).date,
            (DateAxis{false, DateFormat::month_year, DateStep{1, DateUnit::years}}));
  Sample years(ChartKind::line, {"A"}, {"2020-01-01", "2021-01-01", "2022-01-01"});
  EXPECT_EQ(
      texts(date_every_items(on_chart, years.view())),
      (std::vector<std::string>{"Each date", "Every 2 years", "Every 5 years", "Every 10 years"}));
  Sample days(ChartKind::line, {"A"}, {"2024-03-01", "2024-03-02", "2024-03-03"});
  EXPECT_EQ(texts(date_every_items(on_chart, days.view()))[1], "Each week");
  // Names that are not dates have no spacing, so there is nothing to offer.
  Sample names(ChartKind::line, {"A"}, {"North", "South"});
  EXPECT_TRUE(date_every_items(on_chart, names.view()).empty());
}

// ---- annotation menu ----

TEST(AnnotationMenu, ProposalsSkipWhatTheChartHolds) {
  Sample stacked(ChartKind::stacked, {"A", "B"});
  // Spans the first to the last category, exactly what the menu would propose first. It must
  // therefore be left out, and the difference moves up to the front.
  stacked.style.annotations = {Annotation{Annotation::Cagr{0, 4, 0}}};
  const auto items = annotate_items(hit(HitTarget::Series{1}), stacked.view());
  const auto names = texts(items);
  EXPECT_EQ(std::count(names.begin(), names.end(), "CAGR 2019–2023"), 0);
  EXPECT_EQ(names.front(), "Difference 2019–2023");
  EXPECT_EQ(items.front().icon, "annotate-difference");
  // Stacked proposals use series 0 whatever series was hit.
  for (const auto& item : items) {
    const auto& a = edit_of<ChartCommand::Annotate>(item.action).annotation;
    if (const auto* d = std::get_if<Annotation::Difference>(&a.kind)) {
      EXPECT_EQ(d->series, 0U);
    }
  }
  // The hint counts the annotations the chart already holds, not the proposals.
  EXPECT_EQ(annotate_state(on_chart, stacked.view()).hint, "1");
  EXPECT_EQ(annotate_state(on_chart, stacked.view()).text2, "1");
}

// The order of the list is part of the check, as it is the order of the menu.
TEST(AnnotationMenu, PointInTheLastCategory) {
  Sample clustered(ChartKind::clustered, {"A", "B"});
  const auto proposals = annotation_proposals(hit(HitTarget::Point{1, 4}), clustered.view());
  using A = Annotation;
  // Spans run from the first category to the last, 0 to 4, for the hit series 1. A connector joins
  // neighbouring categories; nothing follows the last one, so it is drawn from 3 to 4.
  const std::vector<Annotation> expected = {
      A{A::Cagr{0, 4, 1}},
      A{A::Difference{0, 4, DifferenceMode::absolute, 1}},
      A{A::Difference{0, 4, DifferenceMode::percent, 1}},
      A{A::Level{4, 1}},
      A{A::LevelDifference{0, 4, 1, 1, DifferenceMode::absolute}},
      A{A::Connector{3, 1, Corner::right, 4, 1, Corner::left}},
      A{A::SeriesConnector{1}},
      A{A::Average{1}},
  };
  EXPECT_EQ(proposals, expected);
  // After adding the absolute difference the percent one is still offered.
  clustered.style.annotations = {expected[1]};
  const auto after = annotation_proposals(hit(HitTarget::Point{1, 4}), clustered.view());
  EXPECT_EQ(std::count(after.begin(), after.end(), expected[1]), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), expected[2]), 1);
  // With a single category there is no neighbour, so no connector may be proposed.
  Sample one(ChartKind::clustered, {"A"}, {"2020"});
  for (const auto& a : annotation_proposals(hit(HitTarget::Point{0, 0}), one.view())) {
    EXPECT_FALSE(std::holds_alternative<A::Connector>(a.kind));
  }
}

TEST(AnnotationMenu, AppliesAndArrowModes) {
  // None of these kinds has the columns or lines that the annotations attach to.
  for (const ChartKind kind : {ChartKind::area, ChartKind::pie, ChartKind::scatter}) {
    Sample chart(kind, {"A"});
    EXPECT_FALSE(annotate_applies(on_chart, chart.view()));
  }
  Sample chart(ChartKind::clustered, {"Revenue", "Costs"});
  EXPECT_TRUE(annotate_applies(on_chart, chart.view()));
  // An existing annotation as target is refused before its index is looked at here; the chart
  // holds none yet. A chart without a model is refused too, and the flag is set back for the
  // checks below.
  EXPECT_FALSE(annotate_applies(hit(HitTarget::Annotation{0}), chart.view()));
  chart.has_model = false;
  EXPECT_FALSE(annotate_applies(on_chart, chart.view()));
  chart.has_model = true;
  // The targets below address these by position: 0 has no arrow mode, 1 and 2 do.
  chart.style.annotations = {
      Annotation{Annotation::Totals{}},
      Annotation{Annotation::LevelDifference{2, 2, 0, 1, DifferenceMode::absolute}},
      Annotation{Annotation::Difference{0, 3, DifferenceMode::percent, 0}}};
  const MenuTarget level = hit(HitTarget::Annotation{1});
  ASSERT_TRUE(arrow_mode_applies(level, chart.view()));
  EXPECT_EQ(arrow_mode_state(level, chart.view()).hint, "Absolute");
  // Both ends of this level difference lie in category 2, so a year could not tell them apart and
  // the percentages are named after the two series. The difference from 0 to 3 has different
  // categories and is named after its first year, 2019.
  const auto items = arrow_mode_items(level, chart.view());
  EXPECT_EQ(texts(items),
            (std::vector<std::string>{"In % of Revenue", "Absolute", "In % of Costs"}));
  EXPECT_EQ(checked(items), (std::vector<std::string>{"Absolute"}));
  // The command carries the whole annotation with only its mode changed, together with the index 1
  // of the one it replaces.
  EXPECT_EQ(
      edit_of<ChartCommand::Replace>(items[2].action),
      (ChartCommand::Replace{
          Annotation{Annotation::LevelDifference{2, 2, 0, 1, DifferenceMode::percent_back}}, 1}));
  EXPECT_EQ(arrow_mode_state(hit(HitTarget::Annotation{2}), chart.view()).hint, "In % of 2019");
  EXPECT_FALSE(arrow_mode_applies(hit(HitTarget::Annotation{0}), chart.view()));
  // There are three annotations, so index 7 has to be refused without being read.
  EXPECT_FALSE(arrow_mode_applies(hit(HitTarget::Annotation{7}), chart.view()));
  EXPECT_TRUE(arrow_mode_items(hit(HitTarget::Annotation{0}), chart.view()).empty());
}

// ---- scatter and bubble menus ----

Sample scatter_sample(ChartKind kind, std::vector<std::optional<double>> xs,
                      std::vector<std::optional<double>> ys) {
  // Starts with no series and one blank category for each point, then adds the scatter data by
  // hand. Only the data gets a series; the list of resolved colours stays empty. ys should be as
  // long as xs, because groups, labels and sizes are all sized by xs.
  Sample chart(kind, {}, std::vector<std::string>(xs.size(), ""));
  chart.data.series.push_back({"Y", ys});
  chart.data.scatter = ScatterData{};
  chart.data.scatter->x_values = xs;
  // Puts all points into group 0, so the chart has exactly one group.
  chart.data.scatter->groups.assign(xs.size(), 0);
  chart.data.scatter->labels.assign(xs.size(), "");
  // Only bubbles have sizes; a scatter chart leaves the list empty.
  if (kind == ChartKind::bubble) chart.data.scatter->sizes.assign(xs.size(), 1.0);
  return chart;
}

TEST(ScatterMenus, NiceSteps) {
  // Steps are rounded up to 1, 2, 2.5, 5 or 10 times a power of ten: 1.2 becomes 2, 2.2 becomes
  // 2.5, 6 becomes 10 and 0.3 becomes 0.5. A step that is already round stays as it is. Zero and
  // negative input give 1, so a caller can divide by the result.
  const struct {
    double d;
    double step;
  } cases[] = {{5, 5},     {4.9, 5}, {1, 1}, {1.2, 2}, {2.2, 2.5},
               {0.3, 0.5}, {6, 10},  {0, 1}, {-3, 1},  {0.25, 0.25}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(nice_step(c.d), c.step) << c.d;
}

TEST(ScatterMenus, PartitionLinesThroughTheCentre) {
  // The mean of the x values is 141.9 / 3 = 47.3. On steps of 5 that is 9.46, which rounds to 9
  // and puts the upright line at 45.
  Sample chart = scatter_sample(ChartKind::scatter, {40.0, 50.0, 51.9}, {1.0, 2.0, 3.0});
  chart.style.scatter.x_axis = NumberPair{0, 100};
  const auto items = partition_items(on_chart, chart.view());
  ASSERT_EQ(texts(items), (std::vector<std::string>{"Line across", "Line up", "Quadrants"}));
  // A reference into items, which is kept in a variable for that reason and is used again further
  // down.
  const auto& up = std::get<Annotation::Partition>(
      edit_of<ChartCommand::Annotate>(items[1].action).annotation.kind);
  EXPECT_DOUBLE_EQ(up.from[0], 45);  // the mean 47.3 on steps of 5
  EXPECT_DOUBLE_EQ(up.to[0], 45);
  const auto& across = std::get<Annotation::Partition>(
      edit_of<ChartCommand::Annotate>(items[0].action).annotation.kind);
  // The horizontal line runs over the full x axis, from 0 to 100, and not just between the
  // outermost points.
  EXPECT_DOUBLE_EQ(across.from[0], 0);
  EXPECT_DOUBLE_EQ(across.to[0], 100);
  // Quadrants need both lines, wrapped as one command so that they are added together.
  EXPECT_EQ(edit_of<ChartCommand::Each>(items[2].action).commands.size(), 2U);

  // With the vertical line present "Quadrants" adds only the horizontal one; with both, nothing.
  chart.style.annotations = {edit_of<ChartCommand::Annotate>(items[1].action).annotation};
  auto again = partition_items(on_chart, chart.view());
  EXPECT_TRUE(runs_nothing(again[1].action));
  // With one line left to add, the item carries a plain Annotate and no longer an Each around it.
  EXPECT_EQ(edit_of<ChartCommand::Annotate>(again[2].action).annotation,
            edit_of<ChartCommand::Annotate>(items[0].action).annotation);
  chart.style.annotations.push_back(edit_of<ChartCommand::Annotate>(items[0].action).annotation);
  for (const auto& item : partition_items(on_chart, chart.view()))
    EXPECT_TRUE(runs_nothing(item.action));
}

TEST(ScatterMenus, PointsWithoutValuesUseTheMiddles) {
  // No point has a y value, so none counts towards the mean. The x values alone would average 1.5;
  // the expected 5 is the middle of the axis from 0 to 10.
  Sample chart = scatter_sample(ChartKind::scatter, {1.0, 2.0}, {std::nullopt, std::nullopt});
  chart.style.scatter.x_axis = NumberPair{0, 10};
  const auto items = partition_items(on_chart, chart.view());
  const auto& up = std::get<Annotation::Partition>(
      edit_of<ChartCommand::Annotate>(items[1].action).annotation.kind);
  EXPECT_DOUBLE_EQ(up.from[0], 5);
}

// Bubble charts have entries that a plain scatter chart must not show, so the two samples hold the
// same point and differ only in kind.
TEST(ScatterMenus, BubbleEntriesAndLabelMenus) {
  Sample bubble = scatter_sample(ChartKind::bubble, {1.0}, {2.0});
  Sample scatter = scatter_sample(ChartKind::scatter, {1.0}, {2.0});
  EXPECT_TRUE(bubble_entry_applies(hit(HitTarget::Point{0, 0}), bubble.view()));
  EXPECT_FALSE(bubble_entry_applies(on_chart, scatter.view()));
  EXPECT_EQ(size_legend_state(on_chart, bubble.view()).label, "Add a size legend");
  // The label and the pressed state depend on a size legend being there, whatever its own setting
  // is.
  bubble.style.annotations = {Annotation{Annotation::SizeLegend{5}}};
  EXPECT_EQ(size_legend_state(on_chart, bubble.view()).label, "Remove the size legend");
  EXPECT_TRUE(size_legend_state(on_chart, bubble.view()).pressed);
  EXPECT_EQ(diameter_state(on_chart, bubble.view()).label, "Size bubbles by their diameter");
  // The diameter setting is off at first, so the command has to switch it on.
  EXPECT_TRUE(
      edit_of<ChartCommand::Scatter>(diameter_command(on_chart, bubble.view())).scatter.diameter);

  // A bubble chart can also print the size, which makes six choices; the scatter chart has the
  // first five.
  EXPECT_EQ(texts(label_second_items(on_chart, bubble.view())),
            (std::vector<std::string>{"None", "Label", "Label 2", "X value", "Y value", "Size"}));
  const auto second = label_second_items(on_chart, scatter.view());
  EXPECT_EQ(second.size(), 5U);
  EXPECT_EQ(checked(second), (std::vector<std::string>{"None"}));
  // The command replaces the scatter settings as a whole, so they are copied from the chart and
  // only labels[1], the second label, is changed. The first label keeps its own choice.
  Scatter expected = scatter.style.scatter;
  expected.labels[1] = LabelColumn::x;
  EXPECT_EQ(edit_of<ChartCommand::Scatter>(second[3].action).scatter, expected);
  EXPECT_EQ(checked(label_first_items(on_chart, scatter.view())),
            (std::vector<std::string>{"Label"}));
  EXPECT_EQ(label_second_state(on_chart, scatter.view()).hint, "None");

  // The sample has one series and one group, so index 1 names nothing. The axis and an annotation
  // that does not exist are refused as well.
  EXPECT_TRUE(trendline_applies(hit(HitTarget::Series{0}), scatter.view()));
  EXPECT_FALSE(trendline_applies(hit(HitTarget::Series{1}), scatter.view()));
  EXPECT_FALSE(trendline_applies(hit(HitTarget::Axis{AxisKind::value}), scatter.view()));
  EXPECT_FALSE(trendline_applies(hit(HitTarget::Annotation{0}), scatter.view()));
}

// ---- option entries ----

TEST(OptionEntries, Totals) {
  // Ordinary stacks need at least two series for totals, while a 100% chart takes them with one.
  // Clustered columns and lines are refused whatever their number of series.
  const struct {
    ChartKind kind;
    std::size_t series;
    bool applies;
  } cases[] = {{ChartKind::stacked, 1, false},   {ChartKind::stacked, 2, true},
               {ChartKind::stacked100, 1, true}, {ChartKind::clustered, 3, false},
               {ChartKind::waterfall, 2, true},  {ChartKind::line, 2, false}};
  for (const auto& c : cases) {
    Sample chart(c.kind, std::vector<std::string>(c.series, "S"));
    EXPECT_EQ(totals_applies(on_chart, chart.view()), c.applies) << static_cast<int>(c.kind);
  }
  Sample chart(ChartKind::stacked, {"A", "B"});
  EXPECT_EQ(totals_state(on_chart, chart.view()).label, "Show the totals");
  EXPECT_EQ(edit_of<ChartCommand::Annotate>(totals_command(on_chart, chart.view())).annotation,
            Annotation{Annotation::Totals{}});
  // Two totals stand behind an average line. The command removes the first of them, and its index
  // 1 counts all annotations, not only the totals.
  chart.style.annotations = {Annotation{Annotation::Average{0}}, Annotation{Annotation::Totals{}},
                             Annotation{Annotation::Totals{}}};
  EXPECT_EQ(totals_state(on_chart, chart.view()).label, "Hide the totals");
  EXPECT_TRUE(totals_state(on_chart, chart.view()).pressed);
  EXPECT_EQ(edit_of<ChartCommand::RemoveAnnotation>(totals_command(on_chart, chart.view())).index,
            1U);
}

TEST(OptionEntries, LegendState) {
  // The state shows the mode in force, not the stored one: clustered columns with a stored beside
  // still read "Legend above". The button is pressed for any mode but "None", so a default legend
  // counts as well.
  const struct {
    ChartKind kind;
    std::size_t series;
    std::optional<LegendPlace> stored;
    std::string value;
  } cases[] = {{ChartKind::line, 3, std::nullopt, "Names beside"},
               {ChartKind::clustered, 3, std::nullopt, "Legend above"},
               {ChartKind::clustered, 1, std::nullopt, "None"},
               {ChartKind::clustered, 3, LegendPlace::beside, "Legend above"}};
  for (const auto& c : cases) {
    Sample chart(c.kind, std::vector<std::string>(c.series, "S"));
    chart.style.legend = c.stored;
    const auto state = legend_state(on_chart, chart.view());
    EXPECT_EQ(state.hint, c.value);
    EXPECT_EQ(state.pressed, c.value != "None");
  }
  // A waterfall has no legend to choose, so the entry is not offered at all.
  Sample waterfall(ChartKind::waterfall, {"A"});
  EXPECT_FALSE(legend_applies(on_chart, waterfall.view()));
}

TEST(OptionEntries, NumberSettings) {
  Sample chart(ChartKind::clustered, {"A"});
  // Labels and value axis are both off, so no number is visible that these settings could change.
  // All four entries are then disabled and give the same reason.
  chart.style.labels = false;
  chart.style.value_axis = false;
  for (const auto& state :
       {number_state(on_chart, chart.view()), separator_state(on_chart, chart.view()),
        percent_state(on_chart, chart.view()), magnitude_state(on_chart, chart.view())}) {
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.text3, "Show the values first");
  }
  // Showing the labels is enough to enable the entries again; the value axis is still off.
  chart.style.labels = true;
  EXPECT_TRUE(number_state(on_chart, chart.view()).enabled);
  // In percent mode both buttons lead back to plain numbers: the percent button switches itself
  // off, and the number button switches to its own form.
  chart.style.magnitude = Magnitude::percent;
  EXPECT_EQ(edit_of<ChartCommand::Magnitude>(percent_command(on_chart, chart.view())).magnitude,
            Magnitude::one);
  EXPECT_EQ(edit_of<ChartCommand::Magnitude>(number_command(on_chart, chart.view())).magnitude,
            Magnitude::one);
  // Thousands are already a number form, so the number button has nothing to do and must not reset
  // the magnitude to one. The percent button replaces it.
  chart.style.magnitude = Magnitude::thousands;
  EXPECT_EQ(edit_of<ChartCommand::Magnitude>(percent_command(on_chart, chart.view())).magnitude,
            Magnitude::percent);
  EXPECT_TRUE(runs_nothing(number_command(on_chart, chart.view())));
  EXPECT_EQ(edit_of<ChartCommand::Separator>(separator_command(on_chart, chart.view())).on, false);
  // A 100% chart shows shares already, so the percent entry is left out. It offers no value axis
  // either.
  Sample hundred(ChartKind::stacked100, {"A"});
  EXPECT_FALSE(percent_applies(on_chart, hundred.view()));
  EXPECT_EQ(edit_of<ChartCommand::Labels>(values_command(on_chart, chart.view())).on, false);
  // Applies on the axis itself too, although this chart's axis is switched off, and the state's
  // label then offers to show it.
  EXPECT_TRUE(value_axis_applies(hit(HitTarget::Axis{AxisKind::value}), chart.view()));
  EXPECT_FALSE(value_axis_applies(on_chart, hundred.view()));
  EXPECT_EQ(value_axis_state(on_chart, chart.view()).label, "Show the value axis");
}

TEST(OptionEntries, LabelTextAndRestore) {
  Sample chart(ChartKind::clustered, {"A", "B"});
  // Series 1 in category 2 holds 10 * 2 + 2 = 22, the number behind the computed text and the
  // "about 22" typed over it.
  const MenuTarget label = hit(HitTarget::Label{1, 2});
  ASSERT_TRUE(label_text_applies(label, chart.view()));
  // Taken from the chart instead of written out, and kept because it serves below as the text that
  // was replaced.
  const std::string computed = computed_target_text(TextAt{TextAt::Label{1, 2}}, chart.view());
  ASSERT_FALSE(computed.empty());
  auto items = label_text_items(label, chart.view());
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].text, "Text");
  // Before anything is typed, the field starts with the computed text, so the user edits what is
  // on the chart.
  EXPECT_EQ(items[0].value, computed);
  EXPECT_EQ(items[0].field->kind, FieldKind::typed_text);
  EXPECT_FALSE(label_text_state(label, chart.view()).pressed);
  EXPECT_FALSE(restore_text_applies(label, chart.view()));

  // The remembered text equals what the chart would still compute, so the label can be restored
  // without a warning.
  chart.style.typed = {TypedText{TextAt{TextAt::Label{1, 2}}, "about 22", computed}};
  EXPECT_TRUE(label_text_state(label, chart.view()).pressed);
  EXPECT_EQ(label_text_items(label, chart.view())[0].value, "about 22");
  ASSERT_TRUE(restore_text_applies(label, chart.view()));
  EXPECT_EQ(restore_text_state(label, chart.view()).label, "Restore");
  EXPECT_EQ(command_of(restore_text_command(label, chart.view())),
            (ChartCommand{ChartCommand::TypeText{TextAt{TextAt::Label{1, 2}}, "", ""}}));
  // The label would now read 99, which no longer matches the remembered text. The typed text
  // stays, and the caption tells that the value beneath it is a different one.
  chart.data.series[1].values[2] = 99.0;
  EXPECT_EQ(restore_text_state(label, chart.view()).label, "Restore (its value changed)");

  // A label without a value has no text to type over or restore.
  chart.data.series[1].values[2] = std::nullopt;
  EXPECT_FALSE(label_text_applies(label, chart.view()));
  EXPECT_FALSE(restore_text_applies(label, chart.view()));
  Sample waterfall(ChartKind::waterfall, {"A"});
  EXPECT_FALSE(label_text_applies(hit(HitTarget::Label{0, 0}), waterfall.view()));
}

TEST(OptionEntries, LabelFormatApplies) {
  Sample chart(ChartKind::clustered, {"A"});
  // Totals print numbers of their own and take a format; the average line at index 1 is refused.
  chart.style.annotations = {Annotation{Annotation::Totals{}}, Annotation{Annotation::Average{0}}};
  EXPECT_TRUE(label_format_applies(hit(HitTarget::Series{0}), chart.view()));
  EXPECT_TRUE(label_format_applies(hit(HitTarget::Annotation{0}), chart.view()));
  EXPECT_FALSE(label_format_applies(hit(HitTarget::Annotation{1}), chart.view()));
  EXPECT_FALSE(label_format_applies(on_chart, chart.view()));
  // With the labels hidden a series has no numbers to format, although the chart itself is
  // unchanged otherwise.
  chart.style.labels = false;
  EXPECT_FALSE(label_format_applies(hit(HitTarget::Series{0}), chart.view()));
  Format signs;
  signs.signs = Signs{true, Negatives::minus, "", ""};
  chart.style.labels = true;
  // The signs are stored with the labels of series 0, and the state is asked for a point of that
  // series. It has to look up the labels' format, not the point's, to appear pressed.
  chart.style.formats = {{Element{Element::Labels{0}}, signs}};
  EXPECT_TRUE(label_format_state(hit(HitTarget::Point{0, 1}), chart.view()).pressed);
}

}  // namespace
}  // namespace chart
