// The menu targets' elements and formats, and the chart-menu entries of formats and labels.
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

#include "chart/annotate.h"
#include "chart/family.h"
#include "chart/label_menu.h"
#include "chart/numbers.h"
#include "core/theme_colors.h"
#include "menu_support.h"

namespace chart {

// The entry operations the action catalog calls (chart/src/command/entry_ops.h).
inline namespace label_entry_ops {

using C = LabelMenuContext;

using menu_detail::edit;
using menu_detail::hit;

// Works out which format element a menu target stands for, and builds the states, submenus and
// edits of the format and label entries from it. Several resolvers do this for different purposes:
// font_element for text, reset_element for clearing, format_element_of for outlines and
// target_elements for fills, and they may answer differently for the same target. Formats are read
// from the style through format_of, and changes leave as edits, so the context is never modified
// here. Where no element fits, commands return an empty action and submenus stay empty.
bool gridlines_target(const C& c) {
  return std::holds_alternative<Element::Gridlines>(c.target);
}

// The chart itself, or a target without indices that the menu treats like it.
bool chart_target(const C& c) {
  return hit<HitTarget::Chart>(c) != nullptr || hit<HitTarget::Plot>(c) != nullptr ||
         hit<HitTarget::Legend>(c) != nullptr;
}

// The series of a series, point or value-label target.
std::optional<std::uint64_t> labels_series(const C& c) {
  if (const auto* s = hit<HitTarget::Series>(c)) return s->series;
  if (const auto* p = hit<HitTarget::Point>(c)) return p->series;
  if (const auto* l = hit<HitTarget::Label>(c)) return l->series;
  return std::nullopt;
}

// The annotation element of an annotation target inside the list; none otherwise.
std::optional<Element> annotation_element(const C& c) {
  const auto* a = hit<HitTarget::Annotation>(c);
  // The index is checked against the current list before it is used, so a target past the end has
  // no element.
  if (a == nullptr || a->index >= c.style.annotations.size()) return std::nullopt;
  // The element names the kind of annotation, not its index, so all annotations of one kind share
  // one format.
  return Element{Element::Annotation{annotation_element_kind(c.style.annotations[a->index])}};
}

// Whether the target has no element of its own: an annotation outside the list or a break.
bool without_element(const C& c) {
  if (const auto* a = hit<HitTarget::Annotation>(c)) return a->index >= c.style.annotations.size();
  return hit<HitTarget::Break>(c) != nullptr || hit<HitTarget::Gap>(c) != nullptr;
}

// The element whose font the target's texts take, or none.
std::optional<Element> font_element(const C& c) {
  // Series, points and value labels all lead to the label format of their series; a point has no
  // font element of its own.
  if (const auto s = labels_series(c)) return Element{Element::Labels{*s}};
  if (hit<HitTarget::Category>(c) != nullptr) return Element{Element::Axis{AxisKind::category}};
  if (const auto* axis = hit<HitTarget::Axis>(c)) return Element{Element::Axis{axis->axis}};
  // Returns even when the annotation has no element, so that a font change there does not fall
  // through to the whole chart.
  if (hit<HitTarget::Annotation>(c) != nullptr) return annotation_element(c);
  if (without_element(c)) return std::nullopt;
  // What remains, such as the plot, the legend or the gridlines, takes the font of the chart.
  return Element{Element::Chart{}};
}

// The element whose format "Reset" removes, or none.
std::optional<Element> reset_element(const C& c) {
  // Gridlines reset the format of the chart here, although format_element_of gives them an element
  // of their own.
  if (chart_target(c) || gridlines_target(c)) return Element{Element::Chart{}};
  if (const auto* s = hit<HitTarget::Series>(c)) return Element{Element::Series{s->series}};
  if (const auto* p = hit<HitTarget::Point>(c))
    return Element{Element::Point{p->series, p->category}};
  if (hit<HitTarget::Category>(c) != nullptr) return Element{Element::Axis{AxisKind::category}};
  if (const auto* l = hit<HitTarget::Label>(c)) return Element{Element::Labels{l->series}};
  if (const auto* axis = hit<HitTarget::Axis>(c)) return Element{Element::Axis{axis->axis}};
  // Breaks and gaps end here as well and give none, as they are not annotations.
  return annotation_element(c);
}

std::optional<Format> format_of(const C& c, const Element& element) {
  // Only what is stored for the element itself; callers that want inherited values look up the
  // series or the chart in addition.
  return format_for_element(c.style.formats, element);
}

std::optional<Format> labels_format(const C& c) {
  const auto s = labels_series(c);
  if (!s) return std::nullopt;
  return format_of(c, Element{Element::Labels{*s}});
}

std::uint8_t family_group(const C& c) {
  return family_of(c.data.kind).family_group();
}

// The paint series s is filled with unless a point says otherwise.
Paint series_default_paint(const C& c, std::uint64_t s) {
  // Series cycle through theme slots 5 to 10: series 0 gets 5, series 5 gets 10 and series 6
  // starts again at 5.
  Paint paint{static_cast<std::int32_t>(s % 6) + 5, 0};
  if (c.data.kind == ChartKind::waterfall && s == 2) {
    paint = Paint{5, 4};
  } else if (c.style.other && *c.style.other == s) {
    const auto layout = family_of(c.data.kind).value_layout();
    if (layout == 1 || layout == 2) paint = Paint{1, 3};
  }
  // Comes last because a colour set in the style overrides the cycle and both special cases above.
  if (s < c.style.colors.size() && c.style.colors[s]) paint = *c.style.colors[s];
  return paint;
}

// The series of a series or point target.
std::optional<std::uint64_t> rule_series(const C& c) {
  // Unlike labels_series, a value label does not count here, since rules belong to the fill of a
  // series.
  if (const auto* s = hit<HitTarget::Series>(c)) return s->series;
  if (const auto* p = hit<HitTarget::Point>(c)) return p->series;
  return std::nullopt;
}

// ---- the entries ----

bool labels_on(const C& c) {
  return c.style.labels;
}
bool labels_entry_visible(const C& c) {
  return labels_on(c) && labels_series(c).has_value();
}

bool outline_visible(const C& c) {
  return format_element_of(c).has_value();
}
std::vector<ChartMenuItem> outline_items(const C& c) {
  const auto element = format_element_of(c);
  if (!element) return {};
  return label_style_menu(c, *element);
}
std::vector<ChartMenuItem> outline_color_entry_items(const C& c) {
  const auto element = format_element_of(c);
  if (!element) return {};
  return outline_color_items(c, *element);
}

EntryState label_color_state(const C& c) {
  EntryState state;
  const auto f = labels_format(c);
  // Without a font colour of its own the label shows the fixed dark grey.
  state.swatch = f && f->font && f->font->color ? paint_colour(c.plot, *f->font->color)
                                                : Rgb{0x24, 0x24, 0x24};
  return state;
}

bool reset_visible(const C& c) {
  const auto element = reset_element(c);
  // The entry appears only if there is a stored format to clear.
  return element && format_of(c, *element).has_value();
}
MenuAction reset_command(const C& c) {
  const auto element = reset_element(c);
  if (!element) return {};
  return edit(ChartCommand::ClearFormat{*element});
}

bool delete_visible(const C& c) {
  return hit<HitTarget::Annotation>(c) != nullptr;
}
EntryState delete_state(const C&) {
  EntryState state;
  state.hint = "Del";
  return state;
}
MenuAction delete_command(const C& c) {
  const auto* a = hit<HitTarget::Annotation>(c);
  if (a == nullptr) return {};
  return edit(ChartCommand::RemoveAnnotation{a->index});
}

bool hide_label_visible(const C& c) {
  return hit<HitTarget::Label>(c) != nullptr && labels_on(c);
}
MenuAction hide_label_command(const C&) {
  // The command names no series: the values are one switch in the style, so hiding one label hides
  // them all.
  return edit(ChartCommand::Labels{false});
}

EntryState bold_state(const C& c) {
  EntryState state;
  state.pressed = element_font(c).bold.value_or(false);
  return state;
}
EntryState italic_state(const C& c) {
  EntryState state;
  state.pressed = element_font(c).italic.value_or(false);
  return state;
}
// The switch starts from the font as it appears, chart format included. If the chart is bold and
// the element says nothing, the patch sets bold to false on the element, which overrides the
// chart. The other font fields stay unset in the patch.
MenuAction font_command(const C& c, bool italic) {
  const auto element = font_element(c);
  if (!element) return {};
  const Font current = element_font(c);
  Format patch;
  // The optional font must hold a value before one of its fields can be set below.
  patch.font = Font{};
  if (italic) {
    patch.font->italic = !current.italic.value_or(false);
  } else {
    patch.font->bold = !current.bold.value_or(false);
  }
  return edit(ChartCommand::Format{*element, patch});
}
MenuAction bold_command(const C& c) {
  return font_command(c, false);
}
MenuAction italic_command(const C& c) {
  return font_command(c, true);
}

EntryState adopt_state(const C&) {
  EntryState state;
  state.text3 =
      "Restyle this chart like the template and edit it from here. Its data stays as it is.";
  return state;
}
MenuAction adopt_command(const C&) {
  return edit(ChartCommand::Adopt{});
}

std::optional<Rgb> line_swatch(const C& c, const std::optional<Element>& element) {
  if (!element) return std::nullopt;
  const auto f = format_of(c, *element);
  // A line may be stored with a weight but no paint; the swatch is then left empty.
  if (!f || !f->line || !f->line->paint) return std::nullopt;
  return paint_colour(c.plot, *f->line->paint);
}

EntryState outline_color_state(const C& c) {
  EntryState state;
  state.swatch = line_swatch(c, format_element_of(c));
  return state;
}

bool fill_style_visible(const C& c) {
  return !target_elements(c).empty();
}
EntryState fill_style_state(const C& c) {
  static constexpr std::array<std::string_view, 3> names = {"Solid", "Outlined", "Hatched"};
  EntryState state;
  // The names follow the numeric order of the fill styles, and the cap keeps a higher index within
  // the three of them.
  state.hint = std::string(names[std::min<std::size_t>(fill_style_index(c), 2)]);
  return state;
}

EntryState label_box_state(const C& c) {
  EntryState state;
  const auto f = labels_format(c);
  state.pressed = f && f->label_box.has_value();
  return state;
}
MenuAction label_box_command(const C& c) {
  const auto s = labels_series(c);
  if (!s) return {};
  const Element element{Element::Labels{*s}};
  const auto f = labels_format(c);
  // Switching off removes the one field instead of writing another value, so that the presence of
  // a box alone decides whether the entry is pressed.
  if (f && f->label_box) return edit(ChartCommand::Unset{element, FormatField::label_box});
  Format patch;
  patch.label_box = Paint{2, 0};
  return edit(ChartCommand::Format{element, patch});
}

bool turn_labels_visible(const C& c) {
  const auto group = family_group(c);
  return labels_on(c) && hit<HitTarget::Label>(c) != nullptr && group != group_pie &&
         group != group_scatter;
}
EntryState turn_labels_state(const C& c) {
  EntryState state;
  const auto f = labels_format(c);
  state.pressed = f && f->turned.value_or(false);
  return state;
}
MenuAction turn_labels_command(const C& c) {
  const auto s = labels_series(c);
  if (!s) return {};
  const Element element{Element::Labels{*s}};
  const auto f = labels_format(c);
  // A stored false counts as not turned, so the next use writes true; switching off removes the
  // field altogether.
  if (f && f->turned.value_or(false))
    return edit(ChartCommand::Unset{element, FormatField::turned});
  Format patch;
  patch.turned = true;
  return edit(ChartCommand::Format{element, patch});
}

bool label_box_color_visible(const C& c) {
  const auto f = labels_format(c);
  return labels_entry_visible(c) && f && f->label_box.has_value();
}
EntryState label_box_color_state(const C& c) {
  EntryState state;
  const auto f = labels_format(c);
  if (f && f->label_box) state.swatch = paint_colour(c.plot, *f->label_box);
  return state;
}

bool conditional_visible(const C& c) {
  const bool target = hit<HitTarget::Series>(c) != nullptr || hit<HitTarget::Point>(c) != nullptr;
  // Line and waterfall charts offer no rule, whatever the target.
  return target && c.data.kind != ChartKind::line && c.data.kind != ChartKind::waterfall;
}

EntryState conditional_state(const C& c) {
  EntryState state;
  const auto s = rule_series(c);
  if (!s) return state;
  const auto f = format_of(c, Element{Element::Series{*s}});
  if (!f || !f->rule) return state;
  const bool percent = c.style.magnitude == Magnitude::percent;
  // The limit is shown in the magnitude of the labels: a rule over 5000 reads > 5 when the divisor
  // is 1000.
  state.hint = std::string(f->rule->over ? ">" : "<") + " " +
               round_to_step(f->rule->value / magnitude_divisor(c.style.magnitude)) +
               (percent ? "%" : "");
  return state;
}

// Serves two purposes. With a rule on the series it shows the colour of that rule; otherwise it
// renames itself and offers a theme slot that no series uses, taken from label_menu_state.
EntryState conditional_color_state(const C& c) {
  EntryState state;
  if (conditional_visible(c)) {
    // The series can be read without a check because conditional_visible is true only for series
    // and point targets.
    const auto f = format_of(c, Element{Element::Series{*rule_series(c)}});
    if (f && f->rule) {
      state.swatch = paint_colour(c.plot, f->rule->paint);
      return state;
    }
  }
  state.label = "Negatives in color";
  state.swatch = paint_colour(c.plot, Paint{label_menu_state(c), 0});
  return state;
}

bool gridlines_visible(const C& c) {
  if (c.data.kind == ChartKind::waterfall) return false;
  const auto* axis = hit<HitTarget::Axis>(c);
  // The value axis counts as a target only while the style shows it.
  return chart_target(c) || gridlines_target(c) ||
         (axis != nullptr && axis->axis == AxisKind::value && c.style.value_axis);
}
bool has_gridlines(const C& c) {
  // A stored format, even an empty one, is what turns the gridlines on.
  return format_of(c, Element{Element::Gridlines{}}).has_value();
}
EntryState gridlines_state(const C& c) {
  EntryState state;
  state.pressed = has_gridlines(c);
  return state;
}
MenuAction gridlines_command(const C& c) {
  const Element element{Element::Gridlines{}};
  // Clearing the format switches the lines off; the empty format sent below switches them on
  // without setting a look.
  if (has_gridlines(c)) return edit(ChartCommand::ClearFormat{element});
  return edit(ChartCommand::Format{element, Format{}});
}

bool connectors_visible(const C& c) {
  // Takes the place of the gridlines entry, which a waterfall does not have.
  return c.data.kind == ChartKind::waterfall && (chart_target(c) || gridlines_target(c));
}
EntryState connector_color_state(const C& c) {
  EntryState state;
  state.swatch = line_swatch(c, Element{Element::Connectors{}});
  return state;
}
std::vector<ChartMenuItem> connectors_items(const C& c) {
  return label_style_menu(c, Element{Element::Connectors{}});
}
std::vector<ChartMenuItem> connector_color_items(const C& c) {
  return outline_color_items(c, Element{Element::Connectors{}});
}

EntryState number_format_entry_state(const C& c) {
  return number_format_state(c, SignsScope::whole_chart());
}

EntryState values_state(const C& c) {
  EntryState state;
  state.label = labels_on(c) ? "Hide the values" : "Show the values";
  state.pressed = labels_on(c);
  return state;
}

EntryState label_content_state(const C& c) {
  // Indexed by the value of LabelContent, so the order has to match that enumeration.
  static constexpr std::array<std::string_view, 5> names = {
      "Value", "Percentage", "Value and percentage", "Series name", "Category name"};
  EntryState state;
  if (!labels_series(c)) return state;
  const auto f = labels_format(c);
  // Without a content of its own, a label shows the share in percent families and the value in the
  // others.
  const LabelContent content = f && f->content                    ? *f->content
                               : family_of(c.data.kind).percent() ? LabelContent::share
                                                                  : LabelContent::value;
  state.hint = std::string(names[std::min<std::size_t>(static_cast<std::size_t>(content), 4)]);
  return state;
}

}  // namespace label_entry_ops

AnnotationKind annotation_element_kind(const Annotation& annotation) {
  using A = Annotation;
  // Chosen at compile time for each alternative. An alternative that none of the tests names
  // becomes a line, so a newly added annotation type would compile and be formatted as one.
  return std::visit(
      [](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Totals>) return AnnotationKind::totals;
        if constexpr (std::is_same_v<T, A::Cagr> || std::is_same_v<T, A::SeriesCagr>) {
          return AnnotationKind::cagr;
        }
        if constexpr (std::is_same_v<T, A::Difference> || std::is_same_v<T, A::LevelDifference>) {
          return AnnotationKind::difference;
        }
        if constexpr (std::is_same_v<T, A::SeriesConnector> || std::is_same_v<T, A::Connector>) {
          return AnnotationKind::connector;
        }
        if constexpr (std::is_same_v<T, A::Hundred>) return AnnotationKind::hundred;
        if constexpr (std::is_same_v<T, A::Names>) return AnnotationKind::names;
        return AnnotationKind::line;
      },
      annotation.kind);
}

// Gives the element whose outline the menu edits. Value labels, the chart, the plot and the legend
// fall through to the annotation lookup, which finds nothing for them, so the outline entry stays
// hidden there.
std::optional<Element> format_element_of(const C& c) {
  const bool line = c.data.kind == ChartKind::line;
  if (const auto* p = hit<HitTarget::Point>(c)) {
    if (line) return std::nullopt;
    // Areas are formatted as a whole, so a point stands for its series.
    if (family_group(c) == group_area) return Element{Element::Series{p->series}};
    return Element{Element::Point{p->series, p->category}};
  }
  if (const auto* s = hit<HitTarget::Series>(c)) {
    if (line) return std::nullopt;
    return Element{Element::Series{s->series}};
  }
  if (gridlines_target(c)) {
    // While the gridlines are off there is no line to style, and a format sent for them would
    // switch them on.
    if (has_gridlines(c)) return Element{Element::Gridlines{}};
    return std::nullopt;
  }
  if (hit<HitTarget::Category>(c) != nullptr) return Element{Element::Axis{AxisKind::category}};
  if (const auto* axis = hit<HitTarget::Axis>(c)) return Element{Element::Axis{axis->axis}};
  return annotation_element(c);
}

// Lists the elements that a fill change applies to. An empty list also hides the fill entry, as
// for line charts.
std::vector<Element> target_elements(const C& c) {
  if (c.data.kind == ChartKind::line) return {};
  if (const auto* s = hit<HitTarget::Series>(c)) return {Element{Element::Series{s->series}}};
  if (const auto* p = hit<HitTarget::Point>(c)) {
    if (family_group(c) == group_area) return {Element{Element::Series{p->series}}};
    return {Element{Element::Point{p->series, p->category}}};
  }
  // A category stands for one point in each series: category 2 with three series gives the points
  // (0,2), (1,2) and (2,2).
  if (const auto* cat = hit<HitTarget::Category>(c)) {
    if (c.data.kind == ChartKind::waterfall || family_group(c) == group_area) return {};
    std::vector<Element> out;
    // Limited to series that have both a look and data.
    const std::size_t n = std::min(c.plot.series_looks.size(), c.data.series.size());
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(Element{Element::Point{i, cat->category}});
    return out;
  }
  return {};
}

std::uint8_t fill_style_index(const C& c) {
  const auto elements = target_elements(c);
  if (elements.empty()) return 0;
  // For a category the first series speaks for the whole column, even if the other points differ.
  const Element& first = elements.front();
  if (const auto f = format_of(c, first); f && f->fill_style)
    return static_cast<std::uint8_t>(*f->fill_style);
  // A point without a fill style of its own shows that of its series; without either the result is
  // 0, solid.
  if (const auto* p = std::get_if<Element::Point>(&first.kind)) {
    if (const auto f = format_of(c, Element{Element::Series{p->series}}); f && f->fill_style) {
      return static_cast<std::uint8_t>(*f->fill_style);
    }
  }
  return 0;
}

Font element_font(const C& c) {
  const Format chart_format = format_of(c, Element{Element::Chart{}}).value_or(Format{});
  const auto element = font_element(c);
  const Format own = element ? format_of(c, *element).value_or(Format{}) : Format{};
  // Merges the element over the chart, so fields the element leaves open come from the chart
  // format.
  return merge_formats(chart_format, own).font.value_or(Font{});
}

// Looks for a size on the element, then on the chart, and last takes the font size of the plot, so
// there is a result for every target.
float element_font_size(const C& c) {
  const auto element = font_element(c);
  if (element) {
    if (const auto f = format_of(c, *element); f && f->font && f->font->size) return *f->font->size;
  }
  if (const auto f = format_of(c, Element{Element::Chart{}}); f && f->font && f->font->size) {
    return *f->font->size;
  }
  return c.plot.font_size;
}

// A fill stored for the point comes before the paint of its series. Targets other than series and
// points have no single fill and give none.
std::optional<Paint> target_fill_paint(const C& c) {
  auto series_paint = [&](std::uint64_t s) { return series_default_paint(c, s); };
  if (const auto* s = hit<HitTarget::Series>(c)) return series_paint(s->series);
  if (const auto* p = hit<HitTarget::Point>(c)) {
    const auto f = format_of(c, Element{Element::Point{p->series, p->category}});
    if (f && f->fill) return *f->fill;
    return series_paint(p->series);
  }
  return std::nullopt;
}

Rgb paint_colour(const ChartPlot& plot, const Paint& paint) {
  // Theme slots count from 1, the array from 0: Paint{5, 0} reads theme[4] at its first shade
  // step. Slots outside 1 to 10 and rows above 5 are held at the nearest valid one.
  const std::int32_t slot = std::clamp(paint.theme, 1, 10);
  const Rgb base = plot.theme[static_cast<std::size_t>(slot - 1)];
  const auto steps = corvella::core::shade_steps(base);
  return corvella::core::apply_brightness(base, steps[std::min<std::size_t>(paint.row, 5)]);
}

// Makes one swatch for each shade step of each palette colour. The patch stores the slot and the
// step, not the colour shown, so the position in the palette must agree with the theme slot.
std::vector<ChartMenuItem> swatch_items(std::span<const Rgb> palette, const Element& element,
                                        const std::optional<Paint>& current,
                                        std::optional<float> weight) {
  std::vector<ChartMenuItem> items;
  for (std::size_t i = 0; i < palette.size() && i < 10; ++i) {
    const auto steps = corvella::core::shade_steps(palette[i]);
    for (std::uint8_t step = 0; step < steps.size(); ++step) {
      const Paint paint{static_cast<std::int32_t>(i) + 1, step};
      Format patch;
      // The weight goes along with the colour only if the caller gave one; otherwise the patch
      // leaves it open.
      patch.line = Line{paint, weight, std::nullopt};
      ChartMenuItem item;
      item.swatch = corvella::core::apply_brightness(palette[i], steps[step]);
      // With no current paint the comparison is false throughout and no swatch is checked.
      item.checked = current == paint;
      item.action = edit(ChartCommand::Format{element, patch});
      items.push_back(std::move(item));
    }
  }
  return items;
}

std::vector<ChartMenuItem> outline_color_items(const C& c, const Element& element) {
  // The element's current line, and the weight a series or point without one is given.
  const auto f = format_of(c, element);
  const Line* line = f && f->line ? &*f->line : nullptr;
  const std::optional<Paint> current = line != nullptr ? line->paint : std::nullopt;
  const bool filled = std::holds_alternative<Element::Series>(element.kind) ||
                      std::holds_alternative<Element::Point>(element.kind);
  std::optional<float> weight;
  // A series or point without a visible line would show nothing of a newly picked colour, so 0.5
  // is sent with it. A weight of 0, as the "No line" item stores, counts as no line.
  if (filled && !(line != nullptr && line->weight && *line->weight > 0)) weight = 0.5F;
  // The fixed palette, its accents the series' own colours where the style sets none.
  std::array<Rgb, 10> palette = {{{0x00, 0x00, 0x00},
                                  {0xFF, 0xFF, 0xFF},
                                  {0x0E, 0x28, 0x41},
                                  {0xE8, 0xE8, 0xE8},
                                  {0x15, 0x60, 0x82},
                                  {0xE9, 0x71, 0x32},
                                  {0x19, 0x6B, 0x24},
                                  {0x0F, 0x9E, 0xD5},
                                  {0xA0, 0x2B, 0x93},
                                  {0x4E, 0xA7, 0x2E}}};
  if (c.data.kind != ChartKind::waterfall) {
    const std::size_t n = std::min<std::size_t>(6, c.plot.series_looks.size());
    for (std::size_t k = 0; k < n; ++k) {
      // A colour set in the style keeps the fixed entry.
      if (k < c.style.colors.size() && c.style.colors[k]) continue;
      // Series 0 to 5 match entries 4 to 9, which are theme slots 5 to 10, the same cycle as in
      // series_default_paint.
      palette[k + 4] = c.plot.series_looks[k].rgb;
    }
  }
  // Their swatches.
  return swatch_items(palette, element, current, weight);
}

// Builds the submenu in a fixed order: line weights, the colour submenu, then fill styles for
// series and points, or box and turn for value labels. Other elements end after the colours.
std::vector<ChartMenuItem> label_style_menu(const C& c, const Element& element) {
  std::vector<ChartMenuItem> items;
  const auto f = format_of(c, element);
  const std::optional<float> weight = f && f->line ? f->line->weight : std::nullopt;
  auto line_item = [&](std::string text, float w, bool checked) {
    Format patch;
    // Carries the weight alone, so picking a width says nothing about the colour or the third
    // field of the line.
    patch.line = Line{std::nullopt, w, std::nullopt};
    ChartMenuItem item;
    item.text = std::move(text);
    item.checked = checked;
    item.action = edit(ChartCommand::Format{element, patch});
    items.push_back(std::move(item));
  };
  // An element without a stored weight leaves all the weight items unchecked, this one included.
  line_item("No line", 0, weight && *weight <= 0);
  // Weights are compared with a small tolerance, because a stored float need not match the listed
  // one exactly.
  for (const float w : {0.25F, 0.5F, 0.75F, 1.0F, 1.5F, 2.25F, 3.0F})
    line_item(round_to_step(w) + " pt", w, weight && std::fabs(*weight - w) < 1e-4F);

  ChartMenuItem colours;
  const bool connectors = std::holds_alternative<Element::Connectors>(element.kind);
  colours.text = connectors ? "Connector color" : "Outline color";
  colours.swatch = line_swatch(c, element);
  colours.children = outline_color_items(c, element);
  items.push_back(std::move(colours));

  // Fill styles of what is filled: the element's own, else (for a point) its series'.
  // A style (solid when none is set), not an optional one: g++ 12 takes the optional's value
  // for unset where it is read below (-Wmaybe-uninitialized).
  FillStyle fill_style = FillStyle::solid;
  if (f && f->fill_style) {
    fill_style = *f->fill_style;
  } else if (const auto* p = std::get_if<Element::Point>(&element.kind)) {
    // A point without its own style shows the one it takes from its series as checked.
    if (const auto series = format_of(c, Element{Element::Series{p->series}});
        series && series->fill_style)
      fill_style = *series->fill_style;
  }
  if (std::holds_alternative<Element::Series>(element.kind) ||
      std::holds_alternative<Element::Point>(element.kind)) {
    static constexpr std::array<std::pair<std::string_view, FillStyle>, 3> styles = {
        {{"Solid", FillStyle::solid},
         {"Outlined", FillStyle::outlined},
         {"Hatched", FillStyle::hatched}}};
    for (const auto& [name, style] : styles) {
      Format patch;
      patch.fill_style = style;
      ChartMenuItem item;
      item.text = std::string(name);
      item.checked = fill_style == style;
      item.action = edit(ChartCommand::Format{element, patch});
      items.push_back(std::move(item));
    }
  }

  // Value labels: their box and their turn, each switched over.
  if (std::holds_alternative<Element::Labels>(element.kind)) {
    ChartMenuItem box;
    box.text = "Label box";
    box.checked = f && f->label_box.has_value();
    // Follows label_box_command, including the paint of a new box, so both ways of switching give
    // the same result.
    if (box.checked) {
      box.action = edit(ChartCommand::Unset{element, FormatField::label_box});
    } else {
      Format patch;
      patch.label_box = Paint{2, 0};
      box.action = edit(ChartCommand::Format{element, patch});
    }
    items.push_back(std::move(box));
    ChartMenuItem turn;
    turn.text = "Turn labels";
    turn.checked = f && f->turned.value_or(false);
    if (turn.checked) {
      turn.action = edit(ChartCommand::Unset{element, FormatField::turned});
    } else {
      Format patch;
      patch.turned = true;
      turn.action = edit(ChartCommand::Format{element, patch});
    }
    items.push_back(std::move(turn));
  }
  return items;
}

// Finds the first theme slot from 5 to 10 that no series is painted with: three series in default
// colours take 5, 6 and 7, so the result is 8. If all six are in use it settles for 6. Fills set
// on single points are not considered.
std::int32_t label_menu_state(const C& c) {
  for (std::int32_t slot = 5; slot <= 10; ++slot) {
    bool used = false;
    // Stops at the first series that uses the slot.
    for (std::size_t s = 0; s < c.data.series.size() && !used; ++s)
      used = series_default_paint(c, s).theme == slot;
    if (!used) return slot;
  }
  return 6;
}

EntryState number_format_state(const C& c, const SignsScope& scope) {
  const Signs signs = label_number_format(c.style, scope);
  EntryState state;
  state.hint = format_percent_text(signs, c.style.decimals);
  // Pressed as soon as anything departs from the plain format: a prefix, a suffix, a plus sign or
  // negatives written other than with a minus. The number of decimals does not count.
  state.pressed = !signs.prefix.empty() || !signs.suffix.empty() || signs.plus ||
                  signs.negatives != Negatives::minus;
  return state;
}

// Each typed text remembers the text it was typed over. If the chart would now produce a different
// one there, the typed text is out of date and its place is returned, in the order of the style's
// list.
std::vector<TextAt> stale_typed_texts(const ChartData& data, const Style& style) {
  // target_text reads the kind and the style from a tag, so one is put together with just these
  // two set.
  Tag tag;
  tag.kind = data.kind;
  tag.style = style;
  std::vector<TextAt> stale;
  for (const TypedText& typed : style.typed) {
    const auto current = target_text(tag, data, typed.at);
    // A place that no longer has a text is passed over, not reported as stale.
    if (!current || *current == typed.over) continue;
    stale.push_back(typed.at);
  }
  return stale;
}

}  // namespace chart
