// What the chart menus read of a target: the element whose format it edits, the elements it
// stands for, its effective font, fill paint and fill style, and the colour and line submenus the
// format entries of the action catalog (chart/catalog.h) offer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "chart/data.h"
#include "chart/menu.h"
#include "chart/model.h"
#include "chart/numbers.h"
#include "chart/plot.h"
#include "chart/scatter_menu.h"

namespace chart {

// The chart a format entry looks at: its data, style and laid-out plot (theme colours, series
// looks, base font size), and the menu's target.
struct LabelMenuContext {
  const ChartData& data;
  const Style& style;
  const ChartPlot& plot;
  MenuTarget target;
};

// The element kind an annotation is formatted under.
AnnotationKind annotation_element_kind(const Annotation& annotation);

// The element whose format the outline and fill entries edit, or none.
std::optional<Element> format_element_of(const LabelMenuContext& context);
// The elements a target stands for.
std::vector<Element> target_elements(const LabelMenuContext& context);
// 0 solid, 1 outlined, 2 hatched.
std::uint8_t fill_style_index(const LabelMenuContext& context);
// The font of the target's texts: the element's font fields over the chart's.
Font element_font(const LabelMenuContext& context);
// The size of the target's texts, points.
float element_font_size(const LabelMenuContext& context);
// The paint of a series or point target; none for every other target.
std::optional<Paint> target_fill_paint(const LabelMenuContext& context);
// The RGB of a paint in the chart's theme: its slot's colour at the brightness of its step.
Rgb paint_colour(const ChartPlot& plot, const Paint& paint);

// The colour items of a line-colour submenu: for each of the ten theme colours (slot order) and
// each of its six shade steps an item showing that swatch, checked when its paint is `current`,
// whose command sets the element's line paint (and the line weight, when one is given). An
// empty palette gives no items.
std::vector<ChartMenuItem> swatch_items(std::span<const Rgb> palette, const Element& element,
                                        const std::optional<Paint>& current,
                                        std::optional<float> weight);
// The colour items of the outline and connector colour entries for an element: the fixed
// palette with the series' own colours as accents, checked at the element's line paint.
std::vector<ChartMenuItem> outline_color_items(const LabelMenuContext& context,
                                               const Element& element);
// The style submenu of an element: its line weights (and no line), its line colours, and for
// series and points their fill styles, for value labels their box and turn.
std::vector<ChartMenuItem> label_style_menu(const LabelMenuContext& context,
                                            const Element& element);
// The theme colour slot offered as the paint of a new colour rule: the first accent that no
// series of the chart is painted with, else Accent 2.
std::int32_t label_menu_state(const LabelMenuContext& context);
// The state of a number-format entry for a scope: its sample as value text, checked when the
// scope's signs set anything.
EntryState number_format_state(const LabelMenuContext& context, const SignsScope& scope);
// The targets of the texts typed over a computed text that has changed since, in order.
std::vector<TextAt> stale_typed_texts(const ChartData& data, const Style& style);

}  // namespace chart
