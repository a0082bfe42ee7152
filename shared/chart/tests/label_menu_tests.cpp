// The chart-menu entries of axes and breaks, and the break proposal.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/annotate.h"
#include "chart/axis_menu.h"
#include "chart/catalog.h"
#include "chart/label_menu.h"
#include "chart/layout.h"
#include "layout_support.h"

namespace chart::label_menu_tests {
namespace {

using K = ChartKind;

// Takes several rows despite its name and calls every series "S". There are as many categories as
// the longest row has values; shorter rows are not filled up.
ChartData one_row(K kind, std::vector<std::vector<std::optional<double>>> rows) {
  ChartData data;
  data.kind = kind;
  std::size_t n = 0;
  for (const auto& r : rows)
    n = std::max(n, r.size());
  for (std::size_t c = 0; c < n; ++c)
    data.categories.push_back("C" + std::to_string(c));
  // The rows are moved out here, so their lengths had to be read first.
  for (auto& r : rows)
    data.series.push_back(ChartSeries{"S", std::move(r)});
  return data;
}

MenuTarget on(HitTarget::Variant v) {
  return HitTarget{std::move(v)};
}

// The catalog's action of that id.
const ChartAction& entry(std::string_view id) {
  // An unknown id records a failure and falls back to the first menu item, so the reference stays
  // valid and the remaining cases still run.
  const ChartAction* action = chart_action(id);
  if (action == nullptr) ADD_FAILURE() << "no action " << id;
  return action != nullptr ? *action : chart_menu_items().front();
}

// The axis entries read no plot.
const ChartPlot no_plot{};
StyledChart unplotted(const ChartData& data, const Style& style, bool axes_shown = true,
                      std::optional<double> pointer_category = std::nullopt) {
  // Without a pointer position the gap entries work on the first gap, index 0, as the `add_gap`
  // cases expect.
  StyledChart chart{data, style, no_plot};
  chart.axes_shown = axes_shown;
  chart.pointer_category = pointer_category;
  return chart;
}

TEST(BreakProposal, WidestGapOrTheOneUnderThePointer) {
  Style style;
  // The room above the highest value is not a gap: the values 1, 2 and 3 below leave 97 units free
  // on this axis and still get no proposal.
  style.axis = NumberPair{0, 100};
  const ChartData data = one_row(K::clustered, {{10.0, 12.0, 95.0}});
  // The levels are 0, 10, 12 and 95, and the widest gap runs from 12 to 95. A tenth of its 83
  // units stays free at each end, which gives 12 + 8.3 = 20.3 and 95 - 8.3 = 86.7.
  const auto proposal = value_break_proposal(data, style);
  ASSERT_TRUE(proposal);
  EXPECT_DOUBLE_EQ(proposal->from, 20.3);
  EXPECT_DOUBLE_EQ(proposal->to, 86.7);
  EXPECT_DOUBLE_EQ(proposal->share, 0.06);
  // The pointer in the gap (0, 10) is too narrow a gap; outside every gap gives nothing.
  EXPECT_FALSE(value_break_proposal(data, style, 5.0));
  EXPECT_FALSE(value_break_proposal(data, style, -5.0));
  // 50 lies in the gap from 12 to 95, which is wide enough to cut.
  EXPECT_TRUE(value_break_proposal(data, style, 50.0));
  // Values close together leave no room; 5.0000000001 and 5 are one level.
  EXPECT_FALSE(value_break_proposal(one_row(K::clustered, {{1.0, 2.0, 3.0}}), style));
  // Compares two proposals and not a fixed number, as the automatic bounds are not the point: the
  // near-duplicate value must simply make no difference.
  EXPECT_EQ(value_break_proposal(one_row(K::clustered, {{5.0000000001, 5.0}}), Style{}),
            value_break_proposal(one_row(K::clustered, {{5.0}}), Style{}));
}

TEST(AxisEntries, VisibilityStatesAndCommands) {
  // The second row gives a second series to move between axes and adds only a level at 1, so the
  // widest gap, and with it the proposed break, stays 20.3 to 86.7. Three categories give two
  // gaps, 0 and 1.
  const ChartData three = one_row(K::clustered, {{10.0, 12.0, 95.0}, {1.0, 1.0, 1.0}});
  ChartData three_lines = three;
  // The same numbers as lines, because the second axis is offered on the line chart here and not
  // on the clustered one.
  three_lines.kind = K::line;
  Style style;
  style.axis = NumberPair{0, 100};
  Style with_second = style;
  with_second.axes.second = {1};
  Style with_cut = style;
  with_cut.axes.cut = Break{20, 80, 0.06};
  // The first gap already has its break, which leaves gap 1 free.
  Style gapped = style;
  gapped.axes.gaps = {0};
  const MenuTarget chart = on(HitTarget::Chart{});
  const MenuTarget series0 = on(HitTarget::Series{0});
  const MenuTarget category = on(HitTarget::Category{1});
  const MenuTarget legend = on(HitTarget::Legend{});
  auto action = [](ChartCommand::Variant v) {
    return MenuAction{MenuAction::Edit{ChartCommand{std::move(v)}}};
  };

  // Style and data are pointers to the locals above, so those must outlive the table. An empty
  // MenuAction means that the entry has nothing to do.
  struct Case {
    std::string_view key;
    const Style* style;
    MenuTarget target;
    bool visible;
    MenuAction command;
    const ChartData* data = nullptr;  // `three` unless given
  };
  const std::vector<Case> cases = {
      {"second_axis", &style, series0, true, action(ChartCommand::SecondAxis{0, true}),
       &three_lines},
      {"second_axis", &with_second, on(HitTarget::Point{1, 0}), true,
       action(ChartCommand::SecondAxis{1, false}), &three_lines},
      {"second_axis", &with_second, series0, true, MenuAction{},
       &three_lines},  // one series stays primary
      {"second_axis", &style, legend, false, MenuAction{}, &three_lines},
      {"second_axis", &style, series0, false, action(ChartCommand::SecondAxis{0, true})},
      {"add_break", &style, chart, true, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &style, Element::Gridlines{}, true,
       action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &with_second, chart, false,
       action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &with_cut, chart, false, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"add_break", &style, legend, false, action(ChartCommand::Break{Break{20.3, 86.7, 0.06}})},
      {"remove_break", &with_cut, on(HitTarget::Break{}), true,
       action(ChartCommand::Break{std::nullopt})},
      {"remove_break", &style, on(HitTarget::Break{}), false,
       action(ChartCommand::Break{std::nullopt})},
      {"names_upright", &style, category, true, action(ChartCommand::Upright{true})},
      {"names_upright", &style, on(HitTarget::Axis{AxisKind::value}), false,
       action(ChartCommand::Upright{true})},
      {"add_gap", &style, category, true, action(ChartCommand::CategoryBreak{0, true})},
      {"add_gap", &gapped, on(HitTarget::Axis{AxisKind::category}), true, MenuAction{}},
      {"remove_gap", &style, on(HitTarget::Gap{0}), true,
       action(ChartCommand::CategoryBreak{0, false})},
      {"remove_gap", &style, category, false, MenuAction{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Visibility and command are asked separately, and the command does not depend on the entry
    // being offered: `add_break` on the legend is hidden but would still give the break.
    const StyledChart chart_of = unplotted(c.data != nullptr ? *c.data : three, *c.style);
    EXPECT_EQ(entry(c.key).applies(c.target, chart_of), c.visible);
    EXPECT_EQ(entry(c.key).command(c.target, chart_of), c.command);
  }

  // States: a break without room is disabled with its reason; a taken gap likewise.
  const ChartData close = one_row(K::clustered, {{1.0, 2.0, 3.0}});
  // An entry with no room stays in the menu as disabled and says why, where an entry that does not
  // apply is left out.
  const EntryState no_room = entry("add_break").state(chart, unplotted(close, style));
  EXPECT_FALSE(no_room.enabled);
  EXPECT_EQ(no_room.text3, "No room for a break here");
  // No pointer is given, so the entry looks at gap 0, the one already taken.
  const EntryState taken = entry("add_gap").state(category, unplotted(three, gapped));
  EXPECT_FALSE(taken.enabled);
  EXPECT_EQ(taken.text3, "This gap has a break");
  // The pointer picks the gap after category 1 of three (position 2.6 rounds 1.1 to 1).
  EXPECT_EQ(entry("add_gap").command(category, unplotted(three, gapped, true, 2.6)),
            action(ChartCommand::CategoryBreak{1, true}));
  // Checks only how the text begins, so its ending may change.
  EXPECT_TRUE(entry("names_upright")
                  .state(category, unplotted(three, style))
                  .text3.starts_with("The category names"));
  // No axes, one category, or a pie: not offered.
  EXPECT_FALSE(entry("add_gap").applies(category, unplotted(three, style, false)));
  // A gap lies between two categories, so one category has none.
  const ChartData single = one_row(K::clustered, {{1.0}});
  EXPECT_FALSE(entry("add_gap").applies(category, unplotted(single, style)));
  // A pie has no value axis to cut.
  const ChartData pie = one_row(K::pie, {{1.0, 9.0}});
  EXPECT_FALSE(entry("add_break").applies(chart, unplotted(pie, style)));
}

// A laid-out chart for the format entries.
struct Laid {
  // Style and data come first because the plot is laid out from both. Changing either afterwards
  // would leave the plot as it was, so a test builds another chart for each variation.
  ChartData data;
  Style style;
  ChartPlot plot;
  Laid(K kind, Style s, std::size_t series = 3) : style(std::move(s)) {
    // Every series gets the values 1 and 2, so there are two categories and the point with index 1
    // is the last.
    std::vector<std::vector<std::optional<double>>> rows(series, {1.0, 2.0});
    data = one_row(kind, rows);
    plot = layout_with_other(data, test::theme(), style, test::sizes());
  }
  LabelMenuContext on(MenuTarget target) const {
    return LabelMenuContext{data, style, plot, std::move(target)};
  }
  StyledChart styled() const { return StyledChart{data, style, plot}; }
};

TEST(MenuTargets, ElementsFontsAndPaints) {
  const Laid column(K::clustered, Style{});
  const Laid area(K::area, Style{});
  const Laid line(K::line, Style{});
  const Laid waterfall(K::waterfall, Style{});
  using E = Element;
  // Areas format whole series, lines nothing; a category stands for its points of every series.
  EXPECT_EQ(format_element_of(area.on(HitTarget{HitTarget::Point{1, 0}})), E{E::Series{1}});
  EXPECT_EQ(target_elements(area.on(HitTarget{HitTarget::Point{1, 0}})),
            std::vector<E>{E{E::Series{1}}});
  // On a line chart neither a point nor the whole series can be formatted: the first gives no
  // element, the second an empty list.
  EXPECT_FALSE(format_element_of(line.on(HitTarget{HitTarget::Point{1, 0}})));
  EXPECT_TRUE(target_elements(line.on(HitTarget{HitTarget::Series{0}})).empty());
  EXPECT_EQ(target_elements(column.on(HitTarget{HitTarget::Category{1}})),
            (std::vector<E>{E{E::Point{0, 1}}, E{E::Point{1, 1}}, E{E::Point{2, 1}}}));
  // A waterfall's category gives no elements, unlike a clustered chart's, which stands for one
  // point per series.
  EXPECT_TRUE(target_elements(waterfall.on(HitTarget{HitTarget::Category{1}})).empty());
  EXPECT_FALSE(format_element_of(column.on(Element::Gridlines{})));

  // Fill style: the point's own, else its series', else solid.
  Style hatched;
  Format series_format;
  series_format.fill_style = FillStyle::hatched;
  hatched.formats = {{E{E::Series{0}}, series_format}};
  const Laid styled(K::clustered, hatched);
  // The index follows the menu's order of solid, outlined and hatched, so 2 is hatched. The point
  // has no format of its own and takes the one of series 0; series 1 has none, which leaves solid,
  // 0.
  EXPECT_EQ(fill_style_index(styled.on(HitTarget{HitTarget::Point{0, 1}})), 2);
  EXPECT_EQ(fill_style_index(styled.on(HitTarget{HitTarget::Point{1, 1}})), 0);

  // Fonts: the element's fields over the chart's; sizes fall back to the base size.
  Style fonts;
  Format chart_format;
  chart_format.font = Font{"Serif", 12.0F, true, {}, {}};
  Format labels;
  // Sets a single field and leaves the rest unset, so the merged font below shows name, size and
  // bold coming from the chart and only the fourth field from the labels.
  labels.font = Font{{}, {}, {}, true, {}};
  fonts.formats = {{E{E::Chart{}}, chart_format}, {E{E::Labels{0}}, labels}};
  const Laid fonted(K::clustered, fonts);
  const Font font = element_font(fonted.on(HitTarget{HitTarget::Label{0, 1}}));
  EXPECT_EQ(font, (Font{"Serif", 12.0F, true, true, {}}));
  // The series has no font of its own, so the chart's 12 points apply.
  EXPECT_EQ(element_font_size(fonted.on(HitTarget{HitTarget::Series{0}})), 12.0F);
  // Here not even the chart sets a font, and the size comes from the layout.
  EXPECT_EQ(element_font_size(column.on(HitTarget{HitTarget::Series{0}})), column.plot.font_size);

  // Paints: accents in turn (series 7 is Accent 2), a point's own fill first.
  const Laid eight(K::clustered, Style{}, 8);
  // Accents start at paint 5 and repeat after six: series 7 gives 5 + 7 mod 6 = 6.
  EXPECT_EQ(target_fill_paint(eight.on(HitTarget{HitTarget::Series{7}})), (Paint{6, 0}));
  // By turns the third series would get Paint{7, 0}; a waterfall has paints of its own.
  EXPECT_EQ(target_fill_paint(waterfall.on(HitTarget{HitTarget::Series{2}})), (Paint{5, 4}));
  // A category covers points of three series with different paints, so there is no single fill to
  // name.
  EXPECT_FALSE(target_fill_paint(column.on(HitTarget{HitTarget::Category{0}})));
}

TEST(LabelEntries, VisibilityStatesAndCommands) {
  Style off;
  off.labels = false;
  Style bold_chart;
  Format chart_format;
  chart_format.font = Font{{}, {}, true, {}, {}};
  bold_chart.formats = {{Element{Element::Chart{}}, chart_format}};
  Style series_only;
  // An entry that sets nothing still counts as the series' own format, which is enough for
  // `reset_format` to be offered.
  series_only.formats = {{Element{Element::Series{0}}, Format{}}};
  Style boxed;
  Format box;
  box.label_box = Paint{2, 0};
  // Sets two fields, so that the commands can be seen to unset one and leave the other.
  box.turned = true;
  boxed.formats = {{Element{Element::Labels{0}}, box}};
  const Laid plain(K::clustered, Style{});
  const Laid unlabelled(K::clustered, off);
  const Laid bold(K::clustered, bold_chart);
  const Laid series_formatted(K::clustered, series_only);
  const Laid with_box(K::clustered, boxed);
  const Laid line(K::line, Style{});
  const Laid waterfall(K::waterfall, Style{});
  const Laid pie(K::pie, Style{}, 1);
  auto action = [](ChartCommand::Variant v) {
    return MenuAction{MenuAction::Edit{ChartCommand{std::move(v)}}};
  };
  const MenuTarget label = HitTarget{HitTarget::Label{0, 1}};
  const MenuTarget chart = HitTarget{HitTarget::Chart{}};
  // The expected formats set only the field that changes; whatever else the labels have set is not
  // part of the command.
  Format turn;
  turn.turned = true;
  Format box_on;
  box_on.label_box = Paint{2, 0};
  Format bold_off;
  // The font has to exist before a field of it can be set. Bold is set to false and not left
  // unset, since the chart's bold would otherwise show through again.
  bold_off.font = Font{};
  bold_off.font->bold = false;

  struct Case {
    std::string_view key;
    const Laid* chart;
    MenuTarget target;
    bool visible;
    MenuAction command;
  };
  // An entry that switches something goes both ways: a Format command turns it on, an Unset of
  // that one field turns it off. Some rows expect a command from an entry that is hidden, because
  // the two are worked out separately.
  const std::vector<Case> cases = {
      {"label_color", &unlabelled, label, false, {}},
      {"label_box", &unlabelled, label, false,
       action(ChartCommand::Format{Element{Element::Labels{0}}, box_on})},
      {"label_box", &with_box, label, true,
       action(ChartCommand::Unset{Element{Element::Labels{0}}, FormatField::label_box})},
      {"turn_labels", &plain, label, true,
       action(ChartCommand::Format{Element{Element::Labels{0}}, turn})},
      {"turn_labels", &with_box, label, true,
       action(ChartCommand::Unset{Element{Element::Labels{0}}, FormatField::turned})},
      {"turn_labels", &pie, label, false,
       action(ChartCommand::Format{Element{Element::Labels{0}}, turn})},
      {"turn_labels", &plain, chart, false, {}},
      {"label_box_color", &plain, label, false, {}},
      {"label_box_color", &with_box, label, true, {}},
      {"hide_label", &plain, label, true, action(ChartCommand::Labels{false})},
      {"hide_label", &unlabelled, label, false, action(ChartCommand::Labels{false})},
      {"delete", &plain, HitTarget{HitTarget::Category{0}}, false, {}},
      {"delete", &plain, HitTarget{HitTarget::Annotation{3}}, true,
       action(ChartCommand::RemoveAnnotation{3})},
      {"reset_format", &series_formatted, HitTarget{HitTarget::Point{0, 1}}, false,
       action(ChartCommand::ClearFormat{Element{Element::Point{0, 1}}})},
      {"reset_format", &series_formatted, HitTarget{HitTarget::Series{0}}, true,
       action(ChartCommand::ClearFormat{Element{Element::Series{0}}})},
      {"reset_format", &plain, HitTarget{HitTarget::Break{}}, false, {}},
      {"font_bold", &bold, HitTarget{HitTarget::Series{1}}, true,
       action(ChartCommand::Format{Element{Element::Labels{1}}, bold_off})},
      {"font_bold", &bold, HitTarget{HitTarget::Gap{0}}, false, {}},
      {"conditional", &line, HitTarget{HitTarget::Series{0}}, false, {}},
      {"conditional", &plain, HitTarget{HitTarget::Series{0}}, true, {}},
      {"gridlines", &waterfall, chart, false,
       action(ChartCommand::Format{Element{Element::Gridlines{}}, Format{}})},
      {"gridlines", &plain, chart, true,
       action(ChartCommand::Format{Element{Element::Gridlines{}}, Format{}})},
      {"connectors", &waterfall, chart, true, {}},
      {"connectors", &plain, chart, false, {}},
      {"adopt", &plain, chart, false, action(ChartCommand::Adopt{})},  // the chart has a model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const StyledChart styled = c.chart->styled();
    // `reset_format` shows the difference: point (0, 1) has no format of its own, so the entry is
    // hidden there, though its command names that point.
    EXPECT_EQ(entry(c.key).applies(c.target, styled), c.visible);
    EXPECT_EQ(entry(c.key).command(c.target, styled), c.command);
  }
  // Adopting is offered only while the chart has no model, so the flag is switched off here;
  // nothing else differs from the hidden case in the table.
  StyledChart unadopted = plain.styled();
  unadopted.has_model = false;
  EXPECT_TRUE(entry("adopt").applies(chart, unadopted));

  auto state = [](std::string_view key, const Laid& laid, MenuTarget target) {
    return entry(key).state(target, laid.styled());
  };
  // The bold comes from the chart, not from the series, and the entry is pressed all the same: the
  // state shows what is in effect.
  EXPECT_TRUE(state("font_bold", bold, HitTarget{HitTarget::Series{1}}).pressed);
  EXPECT_EQ(state("values", unlabelled, chart).label, "Show the values");
  EXPECT_EQ(state("values", plain, chart).label, "Hide the values");
  EXPECT_EQ(state("fill_style", plain, HitTarget{HitTarget::Series{0}}).hint, "Solid");
  EXPECT_EQ(state("delete", plain, HitTarget{HitTarget::Annotation{0}}).hint, "Del");
  EXPECT_EQ(state("label_color", plain, label).swatch, (Rgb{0x24, 0x24, 0x24}));
  // The box's Paint{2, 0} comes out as white in the test theme.
  EXPECT_EQ(state("label_box_color", with_box, label).swatch, (Rgb{255, 255, 255}));
  EXPECT_EQ(state("label_content", plain, label).hint, "Value");
  // On a 100% chart labels show shares unless told otherwise, so the default differs with the
  // kind.
  EXPECT_EQ(state("label_content", Laid(K::stacked100, Style{}), label).hint, "Percentage");
  // The chart as a whole is not a label, so there is no content to name.
  EXPECT_EQ(state("label_content", plain, chart).hint, "");
}

TEST(LabelEntries, ColourRulesAndNumberFormats) {
  using E = Element;
  // Puts the rule on series 0 only, so that series 1 can show that it does not spread.
  auto ruled = [](Magnitude magnitude, Rule rule) {
    Style style;
    style.magnitude = magnitude;
    Format format;
    format.rule = rule;
    style.formats = {{E{E::Series{0}}, format}};
    return style;
  };
  // The rule holds a raw number and the hint writes it in the chart's magnitude: 0.25 becomes 25%
  // here, and 1500 in thousands becomes 1.5 below. The flag picks the sign, true for above and
  // false for below.
  const Laid over(K::clustered, ruled(Magnitude::percent, Rule{true, 0.25, Paint{9, 0}}));
  const Laid under(K::clustered, ruled(Magnitude::thousands, Rule{false, 1500, Paint{9, 0}}));
  const Laid plain(K::clustered, Style{});
  const MenuTarget series0 = HitTarget{HitTarget::Series{0}};
  const MenuTarget point01 = HitTarget{HitTarget::Point{0, 1}};
  auto state = [](std::string_view key, const Laid& laid, MenuTarget target) {
    return entry(key).state(target, laid.styled());
  };
  EXPECT_EQ(state("conditional", over, series0).hint, "> 25%");
  // Asked on a point, the entry shows the rule of the point's series.
  EXPECT_EQ(state("conditional", under, point01).hint, "< 1.5");
  EXPECT_EQ(state("conditional", plain, series0).hint, "");
  EXPECT_EQ(state("conditional", over, HitTarget{HitTarget::Series{1}}).hint, "");

  // The rule's own paint, else the first accent no series is painted with (three series: Accent 4).
  const EntryState ruled_colour = state("conditional_color", over, series0);
  EXPECT_EQ(ruled_colour.swatch, paint_colour(over.plot, Paint{9, 0}));
  // With a rule in place the entry sets no label of its own; without one it offers to colour the
  // negatives.
  EXPECT_FALSE(ruled_colour.label);
  const EntryState default_colour = state("conditional_color", plain, series0);
  EXPECT_EQ(default_colour.label, "Negatives in color");
  // Three series use the accent paints 5, 6 and 7, so 8 is the first one free.
  EXPECT_EQ(default_colour.swatch, paint_colour(plain.plot, Paint{8, 0}));
  EXPECT_EQ(label_menu_state(Laid(K::clustered, Style{}, 6).on(series0)), 6);
  EXPECT_FALSE(entry("conditional_color").applies(series0, Laid(K::line, Style{}).styled()));

  // Number format: the sample under the chart's signs; checked once the signs set anything.
  Style signed_style;
  signed_style.decimals = 1;
  Format signs;
  signs.signs = Signs{true, Negatives::brackets, "", ""};
  signed_style.formats = {{E{E::Chart{}}, signs}};
  const EntryState plain_number = state("number_format", plain, HitTarget{HitTarget::Chart{}});
  // Whole percents without a negative sample, as neither decimals nor signs are set.
  EXPECT_EQ(plain_number.hint, "12%");
  EXPECT_FALSE(plain_number.pressed);
  const EntryState signed_number =
      state("number_format", Laid(K::clustered, signed_style), HitTarget{HitTarget::Chart{}});
  // One decimal gives 12.3. As soon as signs are set, the sample shows a negative number too, here
  // in brackets.
  EXPECT_EQ(signed_number.hint, "+12.3%, (12.3%)");
  EXPECT_TRUE(signed_number.pressed);
}

TEST(Numbers, RoundToStepAndPercentSamples) {
  // Rounds to three decimals and drops trailing zeros. A small negative that rounds away becomes
  // "0" and not "-0", a million is written out without an exponent, and NaN has a text of its own.
  const std::vector<std::pair<double, std::string>> steps = {
      {2.5, "2.5"},     {3.0, "3"},       {0.1234, "0.123"}, {-0.0001, "0"},
      {-1.25, "-1.25"}, {1e6, "1000000"}, {0.0, "0"},        {std::nan(""), "NaN"}};
  for (const auto& [value, text] : steps)
    EXPECT_EQ(round_to_step(value), text) << value;
  // Seven decimals are cut to three. In the last sample the prefix goes before the dash and the
  // suffix after the percent sign.
  const std::vector<std::tuple<Signs, std::uint8_t, std::string>> samples = {
      {Signs{}, 0, "12%"},
      {Signs{}, 7, "12.346%"},
      {Signs{false, Negatives::en_dash, "~", " p.a."}, 2, "~12.35% p.a., ~\u201312.35% p.a."},
  };
  for (const auto& [signs, decimals, text] : samples)
    EXPECT_EQ(format_percent_text(signs, decimals), text);
}

TEST(LabelEntries, OutlineAndConnectorSubmenus) {
  using E = Element;
  const Laid plain(K::clustered, Style{});
  // A series without a line: sixty swatches, the accents its series' colours, each also setting
  // a half-point line.
  const auto items =
      entry("outline_color").choices(HitTarget{HitTarget::Series{0}}, plain.styled());
  // The sixty are ten colours with six shades each, so item `colour * 6 + shade` is the swatch of
  // a pair. The accents begin at colour index 4, and shade 0 is the plain colour.
  ASSERT_EQ(items.size(), 60u);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_EQ(items[(k + 4) * 6].swatch, plain.plot.series_looks[k].rgb);
  // Index 7 is the fourth accent. No series uses it here, so the swatch is the theme's own colour.
  EXPECT_EQ(items[7 * 6].swatch, (Rgb{0x0F, 0x9E, 0xD5}));
  Format half;
  // Item 2 is the first colour in its third shade, hence Paint{1, 2}: paints count colours from 1.
  // The weight of 0.5 is added because a paint alone would leave the series without a line to show
  // it.
  half.line = Line{Paint{1, 2}, 0.5F, std::nullopt};
  EXPECT_EQ(
      items[2].action,
      (MenuAction{MenuAction::Edit{ChartCommand{ChartCommand::Format{E{E::Series{0}}, half}}}}));
  // Nothing is checked, as the series has no line whose paint could match.
  EXPECT_EQ(std::ranges::count_if(items, [](const ChartMenuItem& i) { return i.checked; }), 0);
  // An empty palette gives no swatches, whatever element is named.
  EXPECT_TRUE(swatch_items({}, E{E::Series{0}}, std::nullopt, std::nullopt).empty());

  // A series with a 1.5 pt line of its own: its paint checked, its weight left alone.
  Style lined;
  Format line_format;
  // This paint is the sixth colour in its fourth shade, which is the item at 5 * 6 + 3 checked
  // below.
  line_format.line = Line{Paint{6, 3}, 1.5F, std::nullopt};
  lined.formats = {{E{E::Series{0}}, line_format}};
  const Laid with_line(K::clustered, lined);
  const auto styled =
      label_style_menu(with_line.on(HitTarget{HitTarget::Series{0}}), E{E::Series{0}});
  std::vector<std::string> texts;
  for (const auto& item : styled)
    texts.push_back(item.checked ? item.text + "*" : item.text);
  // The star marks a checked item. There is one among the weights and one among the fill styles,
  // where solid counts as chosen although nothing sets it.
  EXPECT_EQ(texts, (std::vector<std::string>{"No line", "0.25 pt", "0.5 pt", "0.75 pt", "1 pt",
                                             "1.5 pt*", "2.25 pt", "3 pt", "Outline color",
                                             "Solid*", "Outlined", "Hatched"}));
  // Item 8 follows the eight weight entries and holds the colours as its children.
  const auto& colours = styled[8].children;
  ASSERT_EQ(colours.size(), 60u);
  EXPECT_TRUE(colours[5 * 6 + 3].checked);
  Format recoloured;
  // The series already has a weight, so only the paint is set and 1.5 pt stays. This is the
  // counterpart of the half point added above.
  recoloured.line = Line{Paint{1, 0}, std::nullopt, std::nullopt};
  EXPECT_EQ(colours[0].action, (MenuAction{MenuAction::Edit{ChartCommand{
                                   ChartCommand::Format{E{E::Series{0}}, recoloured}}}}));

  // Waterfall connectors: weights and their colour on the fixed palette; no fill styles.
  const Laid waterfall(K::waterfall, Style{});
  const auto connectors =
      label_style_menu(waterfall.on(HitTarget{HitTarget::Chart{}}), E{E::Connectors{}});
  // Eight weights, "No line" included, and the colour entry; a series has three fill styles on top
  // of these.
  ASSERT_EQ(connectors.size(), 9u);
  EXPECT_EQ(connectors.back().text, "Connector color");
  const auto connector_colours =
      entry("connector_color").choices(HitTarget{HitTarget::Chart{}}, waterfall.styled());
  ASSERT_EQ(connector_colours.size(), 60u);
  // Colour index 4 is the first accent. For connectors it shows the theme's colour, not the look
  // of a series.
  EXPECT_EQ(connector_colours[4 * 6].swatch, (Rgb{0x15, 0x60, 0x82}));
  // No element, no items.
  EXPECT_TRUE(entry("outline").choices(HitTarget{HitTarget::Chart{}}, plain.styled()).empty());
}

TEST(MenuTargets, StaleTypedTexts) {
  // The stacks total 15 and 25, and the label watched below belongs to the value 20.
  ChartData data = one_row(K::stacked, {{10.0, 20.0}, {5.0, 5.0}});
  Style style;
  style.annotations = {Annotation{Annotation::Totals{}}};
  Tag tag;
  // The tag gets the style before any typed text is added, so the text asked for next is the one
  // the chart itself gives.
  tag.style = style;
  const TextAt label{TextAt::Label{0, 1}};
  const TextAt total{TextAt::Annotation{0}};
  // Takes the label's current text from the code and does not spell it out, so the test does not
  // depend on the number format.
  const auto current = target_text(tag, data, label);
  ASSERT_TRUE(current);
  // Each entry holds a place, the typed text and the text it replaced. It goes stale when the last
  // no longer matches what the chart would show: "old total" does not, the label's does. The two
  // entries whose series or annotation does not exist are not reported.
  style.typed = {{total, "about 15", "old total"},
                 {label, "twenty", *current},
                 {TextAt{TextAt::Label{5, 0}}, "gone", "1"},
                 {TextAt{TextAt::Annotation{4}}, "gone", "1"}};
  EXPECT_EQ(stale_typed_texts(data, style), std::vector<TextAt>{total});
  // The value behind the label changes: its typed text is stale too.
  data.series[0].values[1] = 21.0;
  // The stored text still belongs to 20 while the value is now 21, so the label joins the list, in
  // the order of the typed entries.
  EXPECT_EQ(stale_typed_texts(data, style), (std::vector<TextAt>{total, label}));
}

}  // namespace
}  // namespace chart::label_menu_tests
