// The operations of the selection, element, number, layout, series, date and data entries of the
// action catalog, and the builders their menus share (number formats, line styles, the free
// accent colour).
#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>

#include "chart/chart_xml.h"
#include "chart/colour_menus.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/text_fields.h"
#include "entry_ops.h"

namespace chart::entries {

namespace {

// Answers the questions the action catalog asks about an entry: whether it applies to a target,
// how it looks, what it runs and which rows its menu holds. The functions only read the target and
// the chart; a change leaves as a MenuAction, mostly a ChartCommand wrapped by run. Toggles copy
// the stored settings, change one part and send the whole copy, so the other settings survive.
// Commands check their own preconditions and return an empty action when these fail, or reuse the
// matching state function. The number format and line style builders at the end serve several of
// the menus.
MenuAction run(ChartCommand::Variant command) {
  return MenuAction{MenuAction::Edit{ChartCommand{std::move(command)}}};
}

// Makes a Select action, which moves the selection, where run makes an Edit that changes the
// chart.
MenuAction pick(HitTarget::Variant target) {
  return MenuAction{MenuAction::Select{HitTarget{std::move(target)}}};
}

PlotFamily family(const S& c) {
  return family_of(c.data.kind);
}

LabelMenuContext label_context(const T& t, const S& c) {
  return LabelMenuContext{c.data, c.style, c.plot, t};
}

bool is_chart(const T& t) {
  return hit_as<HitTarget::Chart>(t) != nullptr;
}
bool is_plot(const T& t) {
  return hit_as<HitTarget::Plot>(t) != nullptr;
}

// The series of a series or point target.
std::optional<std::uint64_t> series_of(const T& t) {
  // Value labels are left out on purpose: labels_series_of adds them. Filling, ordering and
  // conditional fills use this narrower test, so they don't apply to a label.
  if (const auto* s = hit_as<HitTarget::Series>(t)) return s->series;
  if (const auto* p = hit_as<HitTarget::Point>(t)) return p->series;
  return std::nullopt;
}

// The series of a series, point or value-label target.
std::optional<std::uint64_t> labels_series_of(const T& t) {
  if (const auto s = series_of(t)) return s;
  if (const auto* l = hit_as<HitTarget::Label>(t)) return l->series;
  return std::nullopt;
}

bool column_stacking(const S& c) {
  // An Other series is formed only in these two layouts; the Other helpers and assigned_paint all
  // depend on this test.
  const auto layout = family(c).value_layout();
  return layout == 1 || layout == 2;
}

// The style's Other index when the kind forms an Other series from it.
std::optional<std::uint64_t> other_index(const S& c) {
  // An index of 0 would leave no series outside Other, so it counts as no Other at all.
  if (!c.style.other || *c.style.other == 0 || !column_stacking(c)) return std::nullopt;
  // After this check the result is a valid index into the chart's series. With five series, 4 is
  // accepted and 5 is not.
  if (*c.style.other >= c.data.series.size()) return std::nullopt;
  return c.style.other;
}

std::uint64_t orderable_count(const S& c) {
  // Only the series before Other can change places. With Other at index 3, the count is 3, meaning
  // series 0 to 2.
  if (const auto a = other_index(c)) return *a;
  return c.data.series.size();
}

bool is_other_series(const T& t, const S& c) {
  const auto s = series_of(t);
  const auto a = other_index(c);
  return s && a && *s == *a;
}

std::string decimal_text(double value) {
  return short_number_text(value);
}

MenuAction field_command(const EditTarget& target, std::string_view text) {
  auto command = text_field_command(target, text);
  // Text that doesn't parse for the target gives an empty action, so the row does nothing.
  if (!command) return {};
  return MenuAction{MenuAction::Edit{std::move(*command)}};
}

// The multiplier text of a magnitude: "×1", else "×10" with the exponent in superscript.
std::string multiplier_text(int exponent) {
  if (exponent == 0) return "×1";
  static constexpr std::array<std::string_view, 10> digits = {"⁰", "¹", "²", "³", "⁴",
                                                              "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string text = "×10";
  // The sign has its own superscript character, so the digits are taken from the absolute value.
  // An exponent of -2 becomes "×10⁻²".
  if (exponent < 0) text += "⁻";
  for (const char d : std::to_string(std::abs(exponent)))
    text += digits[static_cast<std::size_t>(d - '0')];
  return text;
}

bool shows_numbers(const S& c) {
  return c.style.labels || c.style.value_axis;
}

// The date axis the drawn categories form, when the target is the category axis (or a
// category) of a chart with a model.
std::optional<DateAxisFacts> target_date_axis(const T& t, const S& c, bool switched_off) {
  const auto* axis = hit_as<HitTarget::Axis>(t);
  // A hit on a single category counts as a hit on the category axis; the value axis never
  // qualifies.
  const bool qualifies = hit_as<HitTarget::Category>(t) != nullptr ||
                         (axis != nullptr && axis->axis == AxisKind::category);
  if (!qualifies || !c.has_model) return std::nullopt;
  // The caller decides whether the user's switch counts: date_axis_offered passes false, the date
  // format functions pass the stored setting.
  return detect_date_axis(c.data, switched_off);
}

DateFormat current_date_format(const DateAxisFacts& facts, const DateAxis& date) {
  if (date.format) return *date.format;
  // Without a stored format, the default follows the chosen interval's unit, or the detected unit
  // when no interval is set.
  return xml::default_date_format(facts.days, date.every ? date.every->unit : facts.unit);
}

// The position is the DateFormat value: the code casts between the two in both directions, so the
// captions and the enumerators must keep the same order.
constexpr std::array<std::string_view, 8> date_format_captions = {
    "2024", "'24", "Jan 24", "Jan 2024", "Jan", "31 Jan", "31 Jan 24", "1/31/2024"};

// The paint series s is drawn with, as the loaded chart assigns it.
Paint assigned_paint(const S& c, std::uint64_t s) {
  // Automatic series cycle through theme slots 5 to 10 at row 0: series 7 gives 1 + 5, slot 6.
  Paint paint{static_cast<std::int32_t>(s % 6) + 5, 0};
  if (c.data.kind == ChartKind::waterfall && s == 2) {
    paint = Paint{5, 4};
  } else if (c.style.other && *c.style.other == s && column_stacking(c)) {
    paint = Paint{1, 3};
  }
  // Comes last so that a stored colour wins over the automatic, waterfall and Other paints.
  if (s < c.style.colors.size() && c.style.colors[s]) paint = *c.style.colors[s];
  return paint;
}

}  // namespace

// ---- stock ----

bool always(const T&, const S&) {
  // Has the same signature as the predicates with real conditions, so an entry without a condition
  // can use it in their place.
  return true;
}
bool never(const T&, const S&) {
  return false;
}
EntryState default_state(const T&, const S&) {
  return {};
}
MenuAction no_command(const T&, const S&) {
  return {};
}
std::vector<ChartMenuItem> no_items(const T&, const S&) {
  return {};
}

// ---- selection ----

bool select_series_applies(const T& t, const S& c) {
  return hit_as<HitTarget::Point>(t) != nullptr && c.data.kind != ChartKind::waterfall;
}
MenuAction select_series_command(const T& t, const S&) {
  const auto* p = hit_as<HitTarget::Point>(t);
  // Tests the target again, so calling the command without select_series_applies first gives an
  // empty action, not a null dereference.
  if (p == nullptr) return {};
  return pick(HitTarget::Series{p->series});
}

bool select_all_applies(const T& t, const S&) {
  // Targets that aren't hits, such as a bare element, can't select all. Among hits, the chart, the
  // plot and the legend are turned down.
  const auto* h = std::get_if<HitTarget>(&t);
  if (h == nullptr) return false;
  return !std::holds_alternative<HitTarget::Chart>(h->target) &&
         !std::holds_alternative<HitTarget::Plot>(h->target) &&
         !std::holds_alternative<HitTarget::Legend>(h->target);
}
EntryState select_all_state(const T&, const S&) {
  EntryState state;
  state.hint = "Ctrl+A";
  return state;
}
MenuAction select_all_command(const T&, const S&) {
  return MenuAction{MenuAction::SelectAll{}};
}

bool select_chart_applies(const T& t, const S&) {
  return !is_chart(t);
}
EntryState select_chart_state(const T&, const S&) {
  EntryState state;
  state.hint = "Esc";
  return state;
}
MenuAction select_chart_command(const T&, const S&) {
  return pick(HitTarget::Chart{});
}

// ---- elements ----

bool fill_applies(const T& t, const S&) {
  return series_of(t).has_value();
}
EntryState fill_state(const T& t, const S& c) {
  EntryState state;
  // A point of an area chart is filled as its series.
  T read = t;
  if (const auto* p = hit_as<HitTarget::Point>(t); p && family(c).family_group() == group_area)
    read = HitTarget{HitTarget::Series{p->series}};
  if (const auto paint = target_fill_paint(label_context(read, c))) {
    // A paint outside the theme grid leaves the swatch empty, as does having no paint at all.
    if (const auto choice = paint_theme_choice(*paint))
      state.swatch = theme_step_color(choice->slot, choice->step, c);
  }
  return state;
}

bool text_applies(const T& t, const S& c) {
  // Asked first because series and points count as label targets here: their text entries appear
  // only while labels are shown.
  if (labels_series_of(t)) return c.style.labels;
  if (const auto* a = hit_as<HitTarget::Annotation>(t))
    return a->index < c.style.annotations.size();
  // Breaks and gaps carry no text; whatever else reaches this line is accepted.
  return hit_as<HitTarget::Break>(t) == nullptr && hit_as<HitTarget::Gap>(t) == nullptr;
}

bool kind_applies(const T& t, const S&) {
  return is_chart(t) || is_plot(t) || series_of(t).has_value();
}
EntryState kind_state(const T&, const S& c) {
  EntryState state;
  state.hint = std::string(family(c).caption());
  state.icon = std::string(family(c).id());
  return state;
}

bool hundred_applies(const T& t, const S& c) {
  return is_chart(t) && family(c).percent_twin().has_value();
}
EntryState hundred_state(const T&, const S& c) {
  EntryState state;
  state.pressed = family(c).percent();
  // The label names what a click will do, not the present state, so it turns round with pressed.
  state.label = state.pressed ? "Show the values as they are" : "Show as shares of 100%";
  return state;
}
MenuAction hundred_command(const T&, const S& c) {
  const auto twin = family(c).percent_twin();
  if (!twin) return {};
  // The switch to shares is a change of kind: the command carries the twin kind, and no separate
  // percent setting is stored.
  return run(ChartCommand::Kind{*twin});
}

bool pull_out_applies(const T& t, const S& c) {
  return hit_as<HitTarget::Point>(t) != nullptr && family(c).family_group() == group_pie;
}
EntryState pull_out_state(const T& t, const S& c) {
  EntryState state;
  if (const auto* p = hit_as<HitTarget::Point>(t)) {
    // The list holds the categories of the slices already pulled out.
    const auto& out = c.style.pie.out;
    state.pressed = std::find(out.begin(), out.end(), p->category) != out.end();
  }
  state.label = state.pressed ? "Put the slice back" : "Pull the slice out";
  return state;
}
MenuAction pull_out_command(const T& t, const S& c) {
  const auto* p = hit_as<HitTarget::Point>(t);
  if (p == nullptr) return {};
  // Works on a copy of all the pie settings, because the command replaces them together; the
  // centre title travels along unchanged.
  Pie pie = c.style.pie;
  const auto found = std::find(pie.out.begin(), pie.out.end(), p->category);
  if (found != pie.out.end()) {
    pie.out.erase(found);
  } else {
    pie.out.push_back(p->category);
    // Keeps the list ascending, so it doesn't depend on the order of the clicks. Pulling out 2
    // when 1 and 4 are out gives 1, 2, 4. Erasing keeps the order without a sort.
    std::sort(pie.out.begin(), pie.out.end());
  }
  return run(ChartCommand::Pie{std::move(pie)});
}

bool centre_title_applies(const T& t, const S& c) {
  return is_chart(t) && c.data.kind == ChartKind::doughnut;
}

bool chart_only(const T& t, const S&) {
  return is_chart(t);
}

EntryState colors_state(const T&, const S& c) {
  EntryState state;
  // Prefers the colour of the first loaded series, then the first look in the plot. With neither,
  // the swatch stays unset.
  if (!c.series.empty()) {
    state.swatch = c.series.front().color;
  } else if (!c.plot.series_looks.empty()) {
    state.swatch = c.plot.series_looks.front().rgb;
  }
  return state;
}

bool font_color_applies(const T& t, const S& c) {
  if (const auto* a = hit_as<HitTarget::Annotation>(t))
    return a->index < c.style.annotations.size();
  // Series, points and value labels are not accepted here, although text_applies may accept them.
  return is_chart(t) || is_plot(t) || hit_as<HitTarget::Category>(t) != nullptr ||
         hit_as<HitTarget::Axis>(t) != nullptr || hit_as<HitTarget::Legend>(t) != nullptr;
}
EntryState font_color_state(const T& t, const S& c) {
  EntryState state;
  const Font font = element_font(label_context(t, c));
  const auto choice = font.color ? paint_theme_choice(*font.color) : std::nullopt;
  // Dark grey stands in when the font has no colour or one outside the theme grid, so this swatch
  // is set in every case.
  state.swatch = choice ? theme_step_color(choice->slot, choice->step, c) : Rgb{38, 38, 38};
  return state;
}

EntryState font_size_state(const T& t, const S& c) {
  // The hint and the edit field both start from this size, so the number shown and the number to
  // edit agree.
  const float size = element_font_size(label_context(t, c));
  EntryState state;
  state.hint = decimal_text(size);
  state.text3 = "Text size in points";
  // Breaks and annotations outside the list have no element to set a typed size on.
  if (const auto element = text_element_key(t, c))
    state.field =
        make_edit_field(EditTarget{EditTarget::TextSize{*element}}, decimal_text(size), "pt", 1);
  return state;
}

bool adopt_applies(const T&, const S& c) {
  return !c.has_model;
}

bool legend_applies(const T& t, const S& c) {
  return (is_chart(t) || hit_as<HitTarget::Legend>(t) != nullptr) &&
         c.data.kind != ChartKind::waterfall;
}
// Works out the place the legend effectively has, then flips it. It has to handle unset and beside
// choices apart, since only top and hidden flip directly.
MenuAction legend_command(const T&, const S& c) {
  using L = LegendPlace;
  const ChartKind k = c.data.kind;
  const bool beside_kind = k == ChartKind::stacked || k == ChartKind::stacked100 ||
                           k == ChartKind::bar_stacked || k == ChartKind::bar_stacked100 ||
                           k == ChartKind::line || k == ChartKind::area || k == ChartKind::area100;
  const bool pie = family(c).family_group() == group_pie;
  const std::size_t n = c.data.series.size();
  const auto legend = [](L place) { return run(ChartCommand::Legend{place}); };
  // Waterfalls ask for the top whatever is stored. legend_applies turns them down, so this matters
  // only for a direct call.
  if (k == ChartKind::waterfall) return legend(L::top);
  L current{};
  // With two or more series these kinds show names beside by default, so an unset choice and a
  // stored beside both move to the top first. From there the button alternates between hidden and
  // top.
  if (!pie && n >= 2 && beside_kind) {
    if (!c.style.legend || *c.style.legend == L::beside) return legend(L::top);
    current = *c.style.legend;
  } else {
    // Here a stored beside is either real, for a single series of a beside kind, and moves to the
    // top, or it is shown as above, and then the click hides it.
    if (c.style.legend && *c.style.legend == L::beside)
      return legend(beside_kind ? L::top : L::hidden);
    // An unset choice takes the default: top for pies, hidden below two series, top otherwise. A
    // clustered chart with three series and nothing stored counts as top, so the first click hides
    // the legend.
    current = c.style.legend ? *c.style.legend : pie ? L::top : n < 2 ? L::hidden : L::top;
  }
  return legend(current != L::top ? L::top : L::hidden);
}

bool label_content_applies(const T& t, const S& c) {
  // Content needs labels on show and a series to apply to, and the scatter group has no such
  // choice.
  return c.style.labels && labels_series_of(t).has_value() &&
         family(c).family_group() != group_scatter;
}

// ---- numbers ----

std::vector<ChartMenuItem> magnitude_items(const T&, const S& c) {
  struct Row {
    std::string_view text;
    int exponent;
    Magnitude magnitude;
  };
  static constexpr std::array<Row, 5> rows = {{{"Percent", -2, Magnitude::percent},
                                               {"No magnitude", 0, Magnitude::one},
                                               {"Thousands", 3, Magnitude::thousands},
                                               {"Millions", 6, Magnitude::millions},
                                               {"Billions", 9, Magnitude::billions}}};
  std::vector<ChartMenuItem> items;
  for (const auto& row : rows) {
    ChartMenuItem item;
    item.text = std::string(row.text);
    // The exponent is used only for the text at the side: Thousands shows "×10³" and No magnitude
    // shows "×1". The command carries the Magnitude.
    item.value = multiplier_text(row.exponent);
    item.action = run(ChartCommand::Magnitude{row.magnitude});
    item.checked = c.style.magnitude == row.magnitude;
    // A chart already drawn as shares can't also take the percent magnitude, so the row is shown
    // but disabled.
    if (row.magnitude == Magnitude::percent) item.enabled = !family(c).percent();
    items.push_back(std::move(item));
  }
  return items;
}

bool number_format_applies(const T& t, const S& c) {
  return is_chart(t) && c.style.labels && family(c).shape() != PlotShape::points;
}
std::vector<ChartMenuItem> chart_number_format_items(const T&, const S& c) {
  return number_format_menu(NumberScope{}, c);
}

std::vector<ChartMenuItem> label_number_format_items(const T& t, const S& c) {
  if (const auto* a = hit_as<HitTarget::Annotation>(t)) {
    // Of the annotations, only totals have a number format. An index past the list or another kind
    // gives an empty menu.
    if (a->index < c.style.annotations.size() &&
        std::holds_alternative<Annotation::Totals>(c.style.annotations[a->index].kind)) {
      return number_format_menu(NumberScope{NumberScope::Kind::totals, 0}, c);
    }
    return {};
  }
  const auto s = labels_series_of(t);
  if (!s) return {};
  // The labels of a waterfall share one format, held under series 0, whichever part was hit.
  const std::uint64_t series = c.data.kind == ChartKind::waterfall ? 0 : *s;
  return number_format_menu(NumberScope{NumberScope::Kind::labels, series}, c);
}

bool decimals_offered(const T& t, const S&) {
  return is_chart(t) || hit_as<HitTarget::Label>(t) != nullptr;
}
EntryState fewer_decimals_state(const T&, const S& c) {
  EntryState state;
  // Checked before the limit, so hidden numbers give the hint about showing values even when no
  // decimals are left.
  if (!shows_numbers(c)) {
    state.text3 = "Show the values first";
    state.enabled = false;
    return state;
  }
  state.text3 = "No decimals left";
  state.enabled = c.style.decimals > 0;
  return state;
}
MenuAction fewer_decimals_command(const T&, const S& c) {
  // Stays at 0 when there is nothing to take away; without the test, the cast would turn -1 into
  // 255.
  return run(ChartCommand::Decimals{
      static_cast<std::uint8_t>(c.style.decimals > 0 ? c.style.decimals - 1 : 0)});
}
EntryState more_decimals_state(const T&, const S& c) {
  EntryState state;
  if (!shows_numbers(c)) {
    state.text3 = "Show the values first";
    state.enabled = false;
    return state;
  }
  state.text3 = "That's the most";
  // The limit of 3 appears again in more_decimals_command, and the two must agree.
  state.enabled = c.style.decimals < 3;
  return state;
}
MenuAction more_decimals_command(const T&, const S& c) {
  // Capped by itself, so running the command at 3 decimals sends 3 again.
  return run(ChartCommand::Decimals{std::min<std::uint8_t>(c.style.decimals + 1, 3)});
}

// ---- layout ----

bool gap_applies(const T& t, const S& c) {
  // A chart without a gap value, where columns may not exist, doesn't get the entry, and gap_items
  // returns no rows for it.
  return is_chart(t) && c.gap.has_value();
}
EntryState gap_state(const T&, const S& c) {
  EntryState state;
  if (c.gap) state.hint = std::to_string(*c.gap) + "%";
  state.text3 = "Gap between columns, in percent of their width";
  return state;
}
std::vector<ChartMenuItem> gap_items(const T&, const S& c) {
  if (!c.gap) return {};
  const std::int32_t g = *c.gap;
  ChartMenuItem narrower;
  narrower.text = "Narrower gaps";
  narrower.enabled = g > 0;
  // Moves in steps of 10 and stops at 0, so a gap of 5 goes to 0 and not to -5. At 0 the row is
  // disabled and has no action.
  if (narrower.enabled) narrower.action = run(ChartCommand::Gap{std::max(g - 10, 0)});
  ChartMenuItem wider;
  wider.text = "Wider gaps";
  wider.enabled = g < 300;
  // The upper end is 300: a gap of 295 goes to 300, and at 300 the row is disabled.
  if (wider.enabled) wider.action = run(ChartCommand::Gap{std::min(g + 10, 300)});
  return {narrower, wider};
}

// The position is the CategorySort value, since the menu casts the index to it. The names and the
// enumerators must keep the same order.
constexpr std::array<std::string_view, 4> category_order_names = {
    "Datasheet order", "Reverse datasheet order", "Largest first", "Smallest first"};

bool category_order_applies(const T& t, const S& c) {
  const auto* axis = hit_as<HitTarget::Axis>(t);
  const bool target = is_chart(t) || hit_as<HitTarget::Category>(t) != nullptr ||
                      (axis != nullptr && axis->axis == AxisKind::category);
  // Categories can be ordered when there are two of them or more to order.
  return target && c.has_model && family(c).shape() != PlotShape::points &&
         c.data.categories.size() >= 2;
}
EntryState category_order_state(const T&, const S& c) {
  EntryState state;
  state.hint = std::string(
      category_order_names[std::min<std::size_t>(static_cast<std::size_t>(c.style.axes.order), 3)]);
  state.text3 = "The order the chart shows its categories in; the datasheet keeps its own.";
  return state;
}
std::vector<ChartMenuItem> category_order_items(const T&, const S& c) {
  std::vector<ChartMenuItem> items;
  for (std::size_t i = 0; i < category_order_names.size(); ++i) {
    // The index is the order itself, so the loop needs no table of pairs.
    const auto order = static_cast<CategorySort>(i);
    ChartMenuItem item;
    item.text = std::string(category_order_names[i]);
    item.action = run(ChartCommand::CategoryOrder{order});
    item.checked = c.style.axes.order == order;
    items.push_back(std::move(item));
  }
  return items;
}

bool swap_applies(const T& t, const S& c) {
  return is_chart(t) && c.data.kind != ChartKind::waterfall;
}
EntryState swap_state(const T&, const S&) {
  EntryState state;
  state.text3 = "Series become categories and categories series.";
  return state;
}
MenuAction swap_command(const T&, const S&) {
  return run(ChartCommand::Swap{});
}

bool plot_layout_applies(const T& t, const S& c) {
  return (is_chart(t) || is_plot(t)) && c.has_model;
}
EntryState keep_plot_width_state(const T&, const S& c) {
  EntryState state;
  state.pressed = c.style.layout.keep_plot_width;
  state.text3 =
      "Resizing the chart leaves its plot as wide as it is: the side dragged gives or takes the "
      "room, so plots stay lined up.";
  return state;
}
MenuAction keep_plot_width_command(const T&, const S& c) {
  // Starts from the stored layout, so a plot placed by hand keeps its position when the switch is
  // flipped.
  Layout layout = c.style.layout;
  layout.keep_plot_width = !layout.keep_plot_width;
  return run(ChartCommand::Layout{std::move(layout)});
}
EntryState plot_auto_state(const T&, const S& c) {
  EntryState state;
  // There is something to undo only when a plot layout has been stored; otherwise the hint
  // explains how to make one.
  state.enabled = c.style.layout.plot.has_value();
  state.text3 = state.enabled
                    ? "Lets PowerPoint lay the plot out again, round the legend and the category "
                      "names."
                    : "The plot is laid out automatically; drag its sides to lay it out by hand.";
  return state;
}
MenuAction plot_auto_command(const T&, const S& c) {
  if (!c.style.layout.plot) return {};
  Layout layout = c.style.layout;
  // Drops the hand-made plot layout alone. The copy still holds keep_plot_width, so that switch is
  // not reset with it.
  layout.plot.reset();
  return run(ChartCommand::Layout{std::move(layout)});
}

std::vector<ChartMenuItem> fill_style_items(const T& t, const S& c) {
  struct Row {
    std::string_view text;
    std::string_view value;
    FillStyle style;
  };
  static constexpr std::array<Row, 3> rows = {{{"Solid", "Actual", FillStyle::solid},
                                               {"Outlined", "Plan, budget", FillStyle::outlined},
                                               {"Hatched", "Forecast", FillStyle::hatched}}};
  const auto context = label_context(t, c);
  // One target can stand for several elements, and the chosen style has to reach all of them.
  const auto elements = target_elements(context);
  // When the elements' style matches none of the three rows, nothing is checked.
  const auto current = static_cast<FillStyle>(fill_style_index(context));
  std::vector<ChartMenuItem> items;
  for (const auto& row : rows) {
    Format patch;
    patch.fill_style = row.style;
    ChartMenuItem item;
    item.text = std::string(row.text);
    item.value = std::string(row.value);
    if (elements.size() == 1) {
      item.action = run(ChartCommand::Format{elements.front(), patch});
    } else {
      // Several elements are bundled into a single command, one Format each, so the row still runs
      // one action. An empty list also ends up here and gives an empty bundle.
      ChartCommand::Each each;
      for (const auto& element : elements)
        each.commands.push_back(ChartCommand{ChartCommand::Format{element, patch}});
      item.action = run(std::move(each));
    }
    item.checked = current == row.style;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<ChartMenuItem> conditional_fill_items(const T& t, const S& c) {
  // Neither kind takes a conditional fill; conditional_color_items refuses the same two.
  if (c.data.kind == ChartKind::line || c.data.kind == ChartKind::waterfall) return {};
  const auto s = series_of(t);
  if (!s) return {};
  const Element element{Element::Series{*s}};
  // The rule pointer below points into this local, so it has to stay alive until the rows are
  // built.
  const auto format = format_for_element(c.style.formats, element);
  // The rule itself, not a copy in an optional: g++ 12 takes a copied optional's value for unset
  // where it is read below (-Wmaybe-uninitialized).
  const Rule* rule = format && format->rule ? &*format->rule : nullptr;
  // A new rule starts in an accent the series don't use unshaded, so the cells it fills stand
  // apart. An existing rule keeps its paint when its threshold or side changes.
  const Paint paint = rule ? rule->paint : Paint{free_accent_slot(c), 0};
  // Thresholds are stored in plain units and shown in the chart's magnitude. With a divisor of
  // 1,000,000, a stored 2,500,000 reads 2.5.
  const double multiplier = magnitude_divisor(c.style.magnitude);
  const bool percent = c.style.magnitude == Magnitude::percent;

  std::vector<ChartMenuItem> items;
  ChartMenuItem negative;
  negative.text = "Negative";
  Format patch;
  // Negative is not a rule type of its own: it is an under rule with the threshold 0.
  patch.rule = Rule{false, 0, paint};
  negative.action = run(ChartCommand::Format{element, patch});
  negative.checked = rule && !rule->over && rule->value == 0;
  items.push_back(std::move(negative));

  // "Over" and "Under" take their threshold typed into the row.
  for (const bool over : {true, false}) {
    ChartMenuItem item;
    item.text = over ? "Over" : "Under";
    // An under rule at 0 belongs to the Negative row, so Under is not checked for it and two rows
    // never claim the same rule. Over with 0 has no such twin and is checked.
    const bool current = rule && rule->over == over && (over || rule->value != 0);
    item.checked = current;
    // A row that isn't in force starts empty, so the other side's threshold doesn't show up in it.
    const std::string typed = current ? decimal_text(rule->value / multiplier) : std::string{};
    // The target carries all that turning the typed number into a rule needs: series, side, paint
    // and the multiplier that undoes the division above.
    const EditTarget target{EditTarget::RuleValue{*s, over, paint, multiplier}};
    items.push_back(
        with_field(std::move(item), make_edit_field(target, typed, percent ? "%" : "")));
  }

  ChartMenuItem none;
  none.text = "No conditional fill";
  none.enabled = rule != nullptr;
  // Unset removes the rule alone and leaves the rest of the series format in place.
  if (none.enabled) none.action = run(ChartCommand::Unset{element, FormatField::rule});
  none.separator_before = true;
  items.push_back(std::move(none));
  return items;
}

std::vector<ChartMenuItem> outline_items(const T& t, const S& c) {
  // Some targets have no element whose outline can be formatted, and their menu is empty.
  const auto element = format_element_of(label_context(t, c));
  if (!element) return {};
  return line_style_items(c.style.formats, *element);
}

std::vector<ChartMenuItem> connectors_items(const T&, const S& c) {
  return line_style_items(c.style.formats, Element{Element::Connectors{}});
}

// ---- series ----

bool order_applies(const T& t, const S& c) {
  return series_of(t).has_value() && c.data.series.size() >= 2;
}
EntryState order_earlier_state(const T& t, const S& c) {
  EntryState state;
  const auto s = series_of(t);
  // The Other series itself fails the second test, since its index equals the count. With Other at
  // 3, series 1 and 2 can move earlier while 0 and 3 can't.
  state.enabled = s && *s > 0 && *s < orderable_count(c);
  return state;
}
MenuAction order_earlier_command(const T& t, const S& c) {
  // Asking the state first keeps the entry and its command in step. It also guarantees that the
  // series exists before the optional is read.
  if (!order_earlier_state(t, c).enabled) return {};
  return run(ChartCommand::Order{*series_of(t), false});
}
EntryState order_later_state(const T& t, const S& c) {
  EntryState state;
  const auto s = series_of(t);
  // The series just before Other can't move past it: with Other at 3, series 2 gives 3 < 3, which
  // is false.
  state.enabled = s && *s + 1 < orderable_count(c);
  return state;
}
MenuAction order_later_command(const T& t, const S& c) {
  if (!order_later_state(t, c).enabled) return {};
  return run(ChartCommand::Order{*series_of(t), true});
}

bool other_series_applies(const T& t, const S& c) {
  return is_other_series(t, c);
}
EntryState other_size_state(const T&, const S& c) {
  EntryState state;
  const std::uint64_t a = other_index(c).value_or(0);
  const std::uint64_t source = source_series(c);
  // Other sums the source series from its index on: eight of them with Other at 5 gives 3. The
  // test guards the unsigned subtraction against wrapping round.
  state.hint = std::to_string(source > a ? source - a : 0);
  state.text3 = "How many series Other sums";
  return state;
}
std::vector<ChartMenuItem> other_size_items(const T&, const S& c) {
  const auto a = other_index(c);
  if (!a) return {};
  ChartMenuItem fewer;
  fewer.text = "Fewer series in Other";
  // Raising the index makes Other smaller. This stops while one series is still in it: with eight
  // source series, 6 may go to 7, but 7 may not go to 8.
  fewer.enabled = *a + 1 < source_series(c);
  if (fewer.enabled) fewer.action = run(ChartCommand::Other{*a + 1});
  ChartMenuItem more;
  more.text = "More series in Other";
  // Lowering the index takes one more series into Other. It stops at 1, so series 0 stays outside.
  more.enabled = *a > 1;
  if (more.enabled) more.action = run(ChartCommand::Other{*a - 1});
  return {fewer, more};
}
MenuAction remove_other_command(const T&, const S&) {
  // Storing no index is what removes Other; the series it summed are not touched by this command.
  return run(ChartCommand::Other{std::nullopt});
}

bool move_to_other_offered(const T& t, const S& c) {
  const auto s = series_of(t);
  if (!c.has_model || !column_stacking(c) || !s) return false;
  const std::uint64_t count = source_series(c);
  std::uint64_t limit = count;
  // Reads the stored setting directly, compared with the source series. An unset, zero or too
  // large index leaves every source series available.
  if (c.style.other && *c.style.other > 0 && *c.style.other < count) limit = *c.style.other;
  // One series must remain outside Other, so a limit of 1 offers nothing. With six source series
  // and Other at 4, series 0 to 3 can move in and Other itself can't.
  return limit > 1 && *s < limit;
}
MenuAction move_to_other_command(const T& t, const S&) {
  const auto s = series_of(t);
  if (!s) return {};
  return run(ChartCommand::MoveToOther{{*s}});
}

// ---- axes and dates ----

MenuAction remove_gap_command(const T& t, const S&) {
  const auto* gap = hit_as<HitTarget::Gap>(t);
  if (gap == nullptr) return {};
  // The gap knows the category it follows, and false takes the break there away.
  return run(ChartCommand::CategoryBreak{gap->after, false});
}

bool date_axis_offered(const T& t, const S& c) {
  // Passes false instead of the stored switch, so the entry stays on offer after the date axis is
  // turned off and can turn it on again.
  return target_date_axis(t, c, false).has_value();
}
EntryState date_axis_state(const T&, const S& c) {
  EntryState state;
  // The style stores the switch the other way round, as off, so an untouched chart whose flag is
  // false shows the entry pressed.
  state.pressed = !c.style.axes.date.off;
  state.text3 = "Each category at its date, its name in a date format.";
  return state;
}
MenuAction date_axis_command(const T&, const S& c) {
  // The copy keeps the chosen format and interval, so they come back when the axis is switched on
  // again.
  DateAxis date = c.style.axes.date;
  date.off = !date.off;
  return run(ChartCommand::DateAxis{date});
}

bool date_format_offered(const T& t, const S& c) {
  // Passes the stored switch, so detection can take a date axis that is turned off into account.
  return target_date_axis(t, c, c.style.axes.date.off).has_value();
}
EntryState date_format_state(const T& t, const S& c) {
  EntryState state;
  if (const auto facts = target_date_axis(t, c, c.style.axes.date.off)) {
    const auto format = current_date_format(*facts, c.style.axes.date);
    state.hint = std::string(date_format_captions[static_cast<std::size_t>(format)]);
  }
  return state;
}
std::vector<ChartMenuItem> date_format_items(const T& t, const S& c) {
  const auto facts = target_date_axis(t, c, c.style.axes.date.off);
  if (!facts) return {};
  const auto current = current_date_format(*facts, c.style.axes.date);
  std::vector<ChartMenuItem> items;
  for (std::size_t i = 0; i < date_format_captions.size(); ++i) {
    // A fresh copy for each row: only the format differs, while the switch and the interval stay
    // as stored.
    DateAxis date = c.style.axes.date;
    date.format = static_cast<DateFormat>(i);
    ChartMenuItem item;
    item.text = std::string(date_format_captions[i]);
    item.action = run(ChartCommand::DateAxis{date});
    item.checked = static_cast<std::size_t>(current) == i;
    items.push_back(std::move(item));
  }
  return items;
}
EntryState date_every_state(const T&, const S& c) {
  static constexpr std::array<std::string_view, 4> units = {"day", "week", "month", "year"};
  EntryState state;
  const auto& every = c.style.axes.date.every;
  if (!every) {
    state.hint = "Each date";
  } else {
    // Units follow the DateUnit order, and the cap at 3 keeps the lookup in range.
    const auto unit = units[std::min<std::size_t>(static_cast<std::size_t>(every->unit), 3)];
    // A count of 1 is tested first and drops the number, giving "Each month". Three months read
    // "Each quarter", but three weeks read "Every 3 weeks".
    if (every->count == 1) {
      state.hint = fmt::format("Each {}", unit);
    } else if (every->count == 3 && every->unit == DateUnit::months) {
      state.hint = "Each quarter";
    } else {
      state.hint = fmt::format("Every {} {}s", every->count, unit);
    }
  }
  return state;
}

// ---- scatter ----

namespace {

// The trend a trendline row adds or removes: all points (none) or one group.
std::optional<std::optional<std::uint64_t>> trend_group(const T& t, const S& c) {
  // Returns a filled outer optional around an empty inner one, meaning one trend through all
  // points. Returning nullopt here would mean that the target can't have a trendline.
  if (is_chart(t) || is_plot(t)) return std::optional<std::uint64_t>{};
  // The index must be that of a source series; others fall through to no trendline.
  if (const auto s = series_of(t); s && *s < source_series(c))
    return std::optional<std::uint64_t>{*s};
  return std::nullopt;
}

bool has_trend(const S& c, const std::optional<std::uint64_t>& group) {
  const auto& trends = c.style.scatter.trends;
  // Two empty groups compare equal, so the same test finds the trend through every point.
  return std::any_of(trends.begin(), trends.end(),
                     [&](const Trend& trend) { return trend.group == group; });
}

}  // namespace

EntryState trendline_state(const T& t, const S& c) {
  EntryState state;
  const auto group = trend_group(t, c);
  // Targets without a possible trend get the default state, with no label and not pressed.
  if (!group) return state;
  state.pressed = has_trend(c, *group);
  if (!*group) {
    state.label = state.pressed ? "Remove the trendline through every point"
                                : "Add a trendline through every point";
  } else {
    state.label =
        state.pressed ? "Remove the group's trendline" : "Add a trendline through the group";
  }
  return state;
}
MenuAction trendline_command(const T& t, const S& c) {
  const auto group = trend_group(t, c);
  if (!group) return {};
  Scatter scatter = c.style.scatter;
  if (has_trend(c, *group)) {
    // Removes every trend of this group, so duplicates don't leave the entry pressed after one
    // click. Trends of other groups stay.
    std::erase_if(scatter.trends, [&](const Trend& trend) { return trend.group == *group; });
  } else {
    scatter.trends.push_back(Trend{*group});
  }
  return run(ChartCommand::Scatter{std::move(scatter)});
}

// ---- annotations ----

MenuAction annotate_command(const T&, const S&) {
  return MenuAction{MenuAction::Annotate{}};
}

MenuAction size_legend_command(const T&, const S& c) {
  const auto& list = c.style.annotations;
  // Works as a toggle: the first size legend in the list is removed by its index, and a new one is
  // added only when the loop finds none.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::holds_alternative<Annotation::SizeLegend>(list[i].kind))
      return run(ChartCommand::RemoveAnnotation{i});
  }
  return run(ChartCommand::Annotate{Annotation{Annotation::SizeLegend{}}});
}

// ---- data ----

EntryState data_state(const T&, const S&) {
  EntryState state;
  state.hint = "Double-click";
  return state;
}
MenuAction data_command(const T&, const S&) {
  return MenuAction{MenuAction::Data{}};
}
MenuAction excel_command(const T&, const S&) {
  return MenuAction{MenuAction::OpenInExcel{}};
}

// ---- shared builders ----

std::vector<ChartMenuItem> number_format_menu(const NumberScope& scope, const S& c) {
  // The signs in force for the scope, and the element whose format carries them.
  std::optional<Element> element;
  // Filled by the switch below. For the chart scope the element stays empty, and with it the row
  // that returns to the chart's signs is left out.
  Signs current;
  using Sample = EditTarget::NumberSample;
  // Typed text and the four ready-made forms both go to this target, so they act on the same
  // scope.
  const EditTarget target{Sample{scope.kind == NumberScope::Kind::chart    ? Sample::Scope::chart
                                 : scope.kind == NumberScope::Kind::labels ? Sample::Scope::labels
                                                                           : Sample::Scope::totals,
                                 scope.series}};
  switch (scope.kind) {
    case NumberScope::Kind::chart:
      current = label_number_format(c.style, SignsScope::whole_chart());
      break;
    case NumberScope::Kind::labels:
      element = Element{Element::Labels{scope.series}};
      current = label_number_format(c.style, SignsScope::series(scope.series));
      break;
    case NumberScope::Kind::totals:
      element = Element{Element::Annotation{AnnotationKind::totals}};
      // Totals start from the chart's signs, and their own stored signs replace these when there
      // are any.
      current = label_number_format(c.style, SignsScope::whole_chart());
      if (const auto f = format_for_element(c.style.formats, *element); f && f->signs)
        current = *f->signs;
      break;
  }
  std::vector<ChartMenuItem> items;
  ChartMenuItem sample;
  sample.text = "Format";
  items.push_back(with_field(
      std::move(sample), make_edit_field(target, signs_sample_text(current, c.style.decimals))));

  const std::array<std::pair<Negatives, bool>, 4> forms = {{{Negatives::minus, false},
                                                            {Negatives::en_dash, false},
                                                            {Negatives::brackets, false},
                                                            {Negatives::minus, true}}};
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Starts from the signs in force and changes only the form of negatives and the plus, so any
    // other setting they hold is kept.
    Signs signs = current;
    signs.negatives = forms[i].first;
    signs.plus = forms[i].second;
    ChartMenuItem item;
    item.text = signs_sample_text(signs, c.style.decimals);
    // Compares the whole value, so at most one of the four forms is checked; the checked one gets
    // no action.
    item.checked = signs == current;
    // Runs the sample text through the same parser as typing it into the Format row, so picking
    // and typing give the same result.
    if (!item.checked) item.action = field_command(target, item.text);
    item.separator_before = i == 0;
    items.push_back(std::move(item));
  }

  if (element) {
    // Offered only when the scope has signs of its own; unsetting them lets the chart's signs show
    // through again.
    if (const auto f = format_for_element(c.style.formats, *element); f && f->signs) {
      ChartMenuItem same;
      same.text = "Same as the chart";
      same.action = run(ChartCommand::Unset{*element, FormatField::signs});
      same.separator_before = true;
      items.push_back(std::move(same));
    }
  }
  return items;
}

std::vector<ChartMenuItem> line_style_items(const Formats& formats, const Element& element) {
  // Must outlive the weight pointer taken from it below, so it is held for the whole function.
  const auto f = format_for_element(formats, element);
  // The weight itself, not a copy in an optional: g++ 12 takes a copied optional's value for
  // unset where it is read below (-Wmaybe-uninitialized).
  const float* w = f && f->line && f->line->weight ? &*f->line->weight : nullptr;
  const Dash d = f && f->line && f->line->dash ? *f->line->dash : Dash::solid;
  // The weight that comes with a dash choice. The minimum makes a removed line visible again: 0
  // becomes 0.25 and 2 stays 2, while an element with no stored weight gets 0.75.
  const float kept = w ? std::max(*w, 0.25F) : 0.75F;
  const bool connectors = std::holds_alternative<Element::Connectors>(element.kind);

  std::vector<ChartMenuItem> items;
  const auto add = [&](std::string text, std::string value, float weight, std::optional<Dash> dash,
                       bool checked, bool separator) {
    Format patch;
    // Names no colour. The weight rows pass no dash either, while the dash rows pass a weight as
    // well.
    patch.line = Line{std::nullopt, weight, dash};
    ChartMenuItem item;
    item.text = std::move(text);
    item.value = std::move(value);
    item.action = run(ChartCommand::Format{element, patch});
    item.checked = checked;
    item.separator_before = separator;
    items.push_back(std::move(item));
  };
  // Compares with a small margin, as floats may not match exactly. Without a stored weight no row
  // matches.
  const auto weighs = [&](float x) { return w && std::fabs(*w - x) < 1e-4F; };
  // No line is stored as a weight of 0, not as a missing line, so it can be told apart from an
  // element that was never styled.
  add(connectors ? "No connectors" : "No line", "", 0, std::nullopt, w && *w == 0, false);
  add("Hairline", "½ pt", 0.5F, std::nullopt, weighs(0.5F), false);
  add("Thin", "1 pt", 1, std::nullopt, weighs(1), false);
  add("Thick", "2 pt", 2, std::nullopt, weighs(2), false);
  // The dash defaults to solid, so this row also needs a stored line that isn't at weight 0;
  // otherwise an unstyled element would show it checked. Dashed and dotted appear only when stored
  // and need no such test.
  add("Solid", "", kept, Dash::solid, f && f->line && d == Dash::solid && !(w && *w == 0), true);
  add("Dashed", "", kept, Dash::dash, d == Dash::dash, false);
  add("Dotted", "", kept, Dash::dot, d == Dash::dot, false);

  // The weight typed into the row.
  ChartMenuItem weight;
  weight.text = "Weight";
  weight.separator_before = true;
  // The field stays empty while no weight is stored, instead of showing the 0.75 that the dash
  // rows would use.
  items.push_back(with_field(std::move(weight),
                             make_edit_field(EditTarget{EditTarget::LineWeight{element}},
                                             w ? decimal_text(*w) : std::string{}, "pt", 0.25)));
  return items;
}

// Finds the first accent that no series uses unshaded. Two automatic series take slots 5 and 6, so
// the answer is 7.
std::int32_t free_accent_slot(const S& c) {
  for (std::int32_t slot = 5; slot <= 10; ++slot) {
    bool used = false;
    for (std::size_t s = 0; s < c.data.series.size() && !used; ++s) {
      const Paint paint = assigned_paint(c, s);
      // Only row 0 counts as taken: a series in a lighter or darker shade of an accent leaves that
      // accent free.
      used = paint.theme == slot && paint.row == 0;
    }
    if (!used) return slot;
  }
  // Reached when all six accents are in use; the result is then a colour some series already has.
  return 6;
}

}  // namespace chart::entries
