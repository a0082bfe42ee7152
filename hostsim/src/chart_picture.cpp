/*
 * Paints a chart with cairo from the values held on the shape and the looks read from its chart
 * XML part. draw_chart_picture is the entry: it places the plot, has part_facts parse the part,
 * settles one colour per series and then branches on the first series' type. Round charts go to
 * draw_round, scatter and bubble charts to draw_bubbles; columns, bars, lines and areas are drawn
 * in place, so they can share one plot. Chart series and part series are matched by position
 * alone, which is why part_facts sorts what it finds.
 */
#include "chart_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pptx_package.h"

namespace hostsim::detail {

namespace {

using pptx_detail::Element;

constexpr std::int32_t first_accent = 4;  // accent 1 among the twelve scheme colours
constexpr std::int32_t chart_axis_grey = rgb(191, 191, 191);

// Red sits in the lowest byte, so 255 alone is pure red; cairo takes each channel from 0 to 1.
void paint_rgb(cairo_t* cr, std::int32_t colour) {
  cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       ((colour >> 16) & 0xFF) / 255.0);
}

// These tests sort type numbers into drawing families, and one number may pass several: 58 is both
// bar and stacked. A type in none of the bar, line, round, xy, bubble and area families is drawn
// as upright columns.
bool bar_type(std::int32_t type) {
  return type >= 57 && type <= 59;
}
bool line_type(std::int32_t type) {
  return type == xl::Line || (type >= 63 && type <= 67);
}
bool doughnut_type(std::int32_t type) {
  return type == -4120 || type == 80;
}
// Includes the doughnuts, so the dispatch needs one test; draw_round then asks doughnut_type
// whether to leave a hole.
bool round_type(std::int32_t type) {
  return type == xl::Pie || type == 69 || type == 70 || doughnut_type(type);
}
bool xy_type(std::int32_t type) {
  return type == xl::XYScatter || (type >= 72 && type <= 75);
}
bool bubble_type(std::int32_t type) {
  return type == 15 || type == 87;
}
bool area_type(std::int32_t type) {
  return type == 1 || type == 76 || type == 77;
}
bool stacked_type(std::int32_t type) {
  return type == 52 || type == 53 || type == 58 || type == 59 || type == 76 || type == 77;
}
// Each number here must be in stacked_type too: the shares are meant to pile up, and a type listed
// only here would have them drawn side by side.
bool percent_type(std::int32_t type) {
  return type == 53 || type == 59 || type == 77;
}

// What a chart part says of a series beyond its data: its colour, whether it is drawn at all,
// and for bubbles their x values and sizes.
struct PartSeries {
  bool hidden = false;
  // Empty when the part gives no colour that can be resolved, which lets the accents step in.
  std::optional<std::int32_t> colour;
  std::vector<std::optional<double>> x;
  std::vector<std::optional<double>> sizes;
  std::vector<std::optional<std::int32_t>> point_colours;  // a slice's own fill (`c:dPt`), by index
};

// A value axis's fixed bounds, where the part gives them.
struct AxisBounds {
  std::optional<double> minimum;
  std::optional<double> maximum;
};

// A colour with its luminance scaled and shifted (DrawingML's lumMod and lumOff, in 1/100000).
std::int32_t with_luminance(std::int32_t colour, double modulation, double offset) {
  const double r = (colour & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0,
               b = ((colour >> 16) & 0xFF) / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  double h = 0, s = 0, l = (high + low) / 2;
  // Greys skip this and keep hue and saturation at 0; the spread is the divisor below and would be
  // zero for them.
  if (high > low) {
    const double d = high - low;
    s = l > 0.5 ? d / (2 - high - low) : d / (high + low);
    // Exact comparison works because high is a copy of one of the three channels. The hue is
    // counted in sixths of the circle, and the 6 added when green is below blue keeps it from
    // going negative.
    if (high == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (high == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  l = std::clamp(l * modulation + offset, 0.0, 1.0);
  // Gives one channel for a hue position; red and blue are asked for a third of the circle to
  // either side, so the position is first wrapped back into 0 to 1.
  auto channel = [&](double t) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  // Without saturation the three channels are equal: black with 0.5 and 0.5 gives 127.5, rounded
  // to 128 in each.
  if (s == 0) return rgb(byte(l), byte(l), byte(l));
  return rgb(byte(channel(h + 1.0 / 3)), byte(channel(h)), byte(channel(h - 1.0 / 3)));
}

// The colour of an `a:solidFill`: RGB, or a scheme colour of the theme with its luminance.
std::optional<std::int32_t> solid_colour(const Element& fill, const ThemeColors* theme) {
  if (const Element* srgb = fill.child("a:srgbClr")) {
    const std::string hex = srgb->attr("val");
    if (hex.size() != 6) return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    // The parse stops at the first character that is no hex digit, so it must have reached the end
    // of all six. "4472C4" gives 68, 114, 196.
    if (end != hex.c_str() + 6) return std::nullopt;
    return rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v));
  }
  const Element* scheme = fill.child("a:schemeClr");
  // A scheme colour means nothing without a theme, so the caller falls back to its own choice.
  if (scheme == nullptr || theme == nullptr) return std::nullopt;
  // The numbers are slots in the theme's colour array; the text and background names share the
  // slots of the dark and light ones.
  static constexpr std::pair<std::string_view, int> names[] = {
      {"dk1", 0},     {"tx1", 0},     {"lt1", 1},     {"bg1", 1},
      {"dk2", 2},     {"tx2", 2},     {"lt2", 3},     {"bg2", 3},
      {"accent1", 4}, {"accent2", 5}, {"accent3", 6}, {"accent4", 7},
      {"accent5", 8}, {"accent6", 9}, {"hlink", 10},  {"folHlink", 11}};
  const std::string name = scheme->attr("val");
  const auto found = std::find_if(std::begin(names), std::end(names),
                                  [&](const auto& entry) { return entry.first == name; });
  if (found == std::end(names)) return std::nullopt;
  double modulation = 1, offset = 0;
  if (const Element* m = scheme->child("a:lumMod"))
    modulation = std::strtod(m->attr("val", "100000").c_str(), nullptr) / 100000;
  if (const Element* o = scheme->child("a:lumOff"))
    offset = std::strtod(o->attr("val", "0").c_str(), nullptr) / 100000;
  const std::int32_t base = (*theme)[static_cast<std::size_t>(found->second)];
  // An unmodified colour is returned as it is, without the rounding of a trip through luminance.
  if (modulation == 1 && offset == 0) return base;
  return with_luminance(base, modulation, offset);
}

// The numbers of a `c:numCache` below `holder`, by point index (at most `limit` of them).
std::vector<std::optional<double>> cached_numbers(const Element* holder, std::size_t limit) {
  std::vector<std::optional<double>> out;
  // The cache of a cell reference comes first, then numbers written literally in the part; with
  // neither the result is empty.
  const Element* cache = holder != nullptr ? holder->at("c:numRef/c:numCache") : nullptr;
  if (cache == nullptr && holder != nullptr) cache = holder->child("c:numLit");
  if (cache == nullptr) return out;
  for (const Element& pt : cache->children) {
    if (pt.name != "c:pt") continue;
    const std::size_t idx = std::strtoul(pt.attr("idx", "0").c_str(), nullptr, 10);
    const Element* v = pt.child("c:v");
    // The index comes from the file and sets the vector's size below, so the limit bounds how far
    // it can grow.
    if (idx >= limit || v == nullptr) continue;
    char* end = nullptr;
    const double d = std::strtod(v->text.c_str(), &end);
    // Text that is no finite number leaves its point empty instead of turning into 0.
    if (end == v->text.c_str() || !std::isfinite(d)) continue;
    // Points may be sparse: indexes 0 and 3 give four entries, with 1 and 2 empty.
    if (out.size() <= idx) out.resize(idx + 1);
    out[idx] = d;
  }
  return out;
}

// The chart part's series in the order the chart answers them (by `c:order`), and the
// doughnut's hole as a share of its radius.
struct PartFacts {
  std::vector<PartSeries> series;
  double hole = 0.5;
  // A scatter's or bubble chart's two value axes: across (bottom or top) and up (left or right).
  AxisBounds across;
  AxisBounds up;
};

// Each early return hands back the defaults, no series looks and a hole of 0.5, so a shape without
// a readable chart part is still drawn from its own data.
PartFacts part_facts(const Shape& shape, const ThemeColors* theme) {
  PartFacts facts;
  if (!shape.part || !shape.part->name.starts_with("ppt/charts/")) return facts;
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(shape.part->data, budget);
  if (!root) return facts;
  const Element* area = root->at("c:chart/c:plotArea");
  if (area == nullptr) return facts;
  static constexpr std::string_view groups[] = {"c:barChart",     "c:lineChart",  "c:areaChart",
                                                "c:pieChart",     "c:ofPieChart", "c:doughnutChart",
                                                "c:scatterChart", "c:bubbleChart"};
  std::vector<std::pair<std::size_t, PartSeries>> found;
  // With 12 categories, indexes up to 4107 are accepted.
  const std::size_t limit = shape.chart.categories.size() + 4096;
  for (const Element& group : area->children) {
    if (std::find(std::begin(groups), std::end(groups), group.name) == std::end(groups)) continue;
    // In these groups the series colour is that of the line, so it is read from the outline and
    // not from the fill.
    const bool stroked = group.name == "c:lineChart" || group.name == "c:scatterChart";
    if (group.name == "c:doughnutChart")
      if (const Element* hole = group.child("c:holeSize"))
        facts.hole =
            std::clamp(std::strtod(hole->attr("val", "50").c_str(), nullptr), 10.0, 90.0) / 100;
    for (const Element& ser : group.children) {
      if (ser.name != "c:ser") continue;
      PartSeries look;
      if (const Element* properties = ser.child("c:spPr")) {
        const Element* paint = stroked ? properties->child("a:ln") : properties;
        if (paint != nullptr && paint->child("a:noFill") != nullptr) look.hidden = true;
        if (paint != nullptr)
          if (const Element* solid = paint->child("a:solidFill"))
            look.colour = solid_colour(*solid, theme);
      }
      // A scatter series drawn without line and without markers shows nothing.
      if (group.name == "c:scatterChart" && look.hidden) {
        // A missing line alone does not hide a scatter series; the marker symbol must also be
        // "none". A series that says nothing of markers counts as shown.
        const Element* symbol = ser.at("c:marker/c:symbol");
        look.hidden = symbol != nullptr && symbol->attr("val") == "none";
      } else if (group.name == "c:scatterChart") {
        look.hidden = false;
      }
      look.x = cached_numbers(ser.child("c:xVal"), limit);
      look.sizes = cached_numbers(ser.child("c:bubbleSize"), limit);
      for (const Element& point : ser.children) {
        if (point.name != "c:dPt") continue;
        const Element* idx = point.child("c:idx");
        const Element* solid = point.at("c:spPr/a:solidFill");
        if (idx == nullptr || solid == nullptr) continue;
        const std::size_t at = std::strtoul(idx->attr("val", "0").c_str(), nullptr, 10);
        if (at >= limit) continue;
        if (look.point_colours.size() <= at) look.point_colours.resize(at + 1);
        // A fill that can't be resolved stays empty, and that slice takes its accent.
        look.point_colours[at] = solid_colour(*solid, theme);
      }
      const Element* order = ser.child("c:order");
      // A series without an order takes the number of series found before it.
      found.emplace_back(
          order ? std::strtoul(order->attr("val", "0").c_str(), nullptr, 10) : found.size(),
          std::move(look));
    }
  }
  for (const Element& axis : area->children) {
    if (axis.name != "c:valAx") continue;
    const Element* position = axis.child("c:axPos");
    const std::string side = position != nullptr ? position->attr("val", "l") : "l";
    // An axis at the bottom or top measures across, one at any other side, or without a position,
    // measures up.
    AxisBounds& bounds = side == "b" || side == "t" ? facts.across : facts.up;
    // A bound that is absent or not finite leaves the field empty, so the data's range is used for
    // it.
    auto bound = [&](std::string_view name, std::optional<double>& value) {
      const Element* e = axis.at("c:scaling/" + std::string(name));
      if (e == nullptr) return;
      const double v = std::strtod(e->attr("val", "0").c_str(), nullptr);
      if (std::isfinite(v)) value = v;
    };
    bound("c:min", bounds.minimum);
    bound("c:max", bounds.maximum);
  }
  // Needed when a chart mixes groups: columns with orders 0 and 2 and a line with order 1 are read
  // as 0, 2, 1 and must come out as 0, 1, 2. Equal orders keep their place in the part.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, look] : found)
    facts.series.push_back(std::move(look));
  return facts;
}

bool finite_value(const std::optional<double>& value) {
  return value && std::isfinite(*value);
}

// The corner is the top left and y grows downwards, so heights are measured up from y + h.
struct Plot {
  double x = 0, y = 0, w = 0, h = 0;
};

// Draws the first series only. The colours must not be empty, since the slice index is taken
// modulo their count.
void draw_round(cairo_t* cr, const NativeChart& chart, const Plot& p, const PartFacts& facts,
                const std::vector<std::int32_t>& colours) {
  const ChartSeries& series = chart.series.front();
  double total = 0;
  for (const auto& value : series.values)
    if (finite_value(value) && *value > 0) total += *value;
  // Nothing positive means no slices, and the total is a divisor below.
  if (total <= 0) return;
  const double cx = p.x + p.w / 2, cy = p.y + p.h / 2, radius = std::min(p.w, p.h) / 2;
  const bool ring = doughnut_type(series.chart_type);
  const double inner = ring ? radius * facts.hole : 0;
  // Starts at twelve o'clock; with y growing downwards, rising angles run clockwise.
  double angle = -std::numbers::pi / 2;
  for (std::size_t i = 0; i < series.values.size(); ++i) {
    const auto& value = series.values[i];
    // The same test as in the total, so the slices drawn close the circle exactly. Values 1, 1 and
    // 2 sweep a quarter, a quarter and a half.
    if (!finite_value(value) || *value <= 0) continue;
    const double sweep = *value / total * 2 * std::numbers::pi;
    const std::int32_t point_fill = i < series.points.size() ? series.points[i].fill : 0;
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, angle, angle + sweep);
    // A ring slice runs out along the outer arc and back along the inner one; a pie slice goes to
    // the centre instead.
    if (ring)
      cairo_arc_negative(cr, cx, cy, inner, angle + sweep, angle);
    else
      cairo_line_to(cr, cx, cy);
    cairo_close_path(cr);
    paint_rgb(cr, point_fill != 0 ? point_fill : colours[i % colours.size()]);
    cairo_fill(cr);
    angle += sweep;
  }
}

// Bubbles, or with `markers` a scatter's points, each at its x and y: on the part's fixed
// bounds of each axis where it gives them, else over the data.
void draw_bubbles(cairo_t* cr, const NativeChart& chart, const Plot& p, const PartFacts& facts,
                  const std::vector<std::int32_t>& series_colours, bool markers) {
  // x from each series' own x values (else its index), y its values, the area its size.
  auto x_of = [&](std::size_t s, std::size_t i) -> double {
    if (s < facts.series.size() && i < facts.series[s].x.size() &&
        finite_value(facts.series[s].x[i]))
      return *facts.series[s].x[i];
    return static_cast<double>(i + 1);
  };
  auto size_of = [&](std::size_t s, std::size_t i) -> double {
    // A missing size counts as 1 and a negative one as 0.
    if (s < facts.series.size() && i < facts.series[s].sizes.size() &&
        finite_value(facts.series[s].sizes[i]))
      return std::max(*facts.series[s].sizes[i], 0.0);
    return 1;
  };
  // The ranges start at zero and only widen, so x values of 5 and 8 span 0 to 8. Hidden series
  // count as well, both here and for the largest size.
  double x_low = 0, x_high = 0, y_low = 0, y_high = 0, largest = 0;
  bool any = false;
  for (std::size_t s = 0; s < chart.series.size(); ++s)
    for (std::size_t i = 0; i < chart.series[s].values.size(); ++i) {
      if (!finite_value(chart.series[s].values[i])) continue;
      const double x = x_of(s, i), y = *chart.series[s].values[i];
      x_low = any ? std::min(x_low, x) : std::min(0.0, x);
      x_high = any ? std::max(x_high, x) : std::max(0.0, x);
      y_low = std::min(y_low, y);
      y_high = std::max(y_high, y);
      largest = std::max(largest, size_of(s, i));
      any = true;
    }
  // A range without width, as when all x values are 0, is opened to 1 so that the divisions below
  // hold.
  if (!any || !(x_high > x_low)) x_high = x_low + 1;
  if (!(y_high > y_low)) y_high = y_low + 1;
  // One bound in the part is enough to set the chart's own scale aside; the other end then comes
  // from the data.
  if (facts.up.minimum || facts.up.maximum) {
    y_low = facts.up.minimum.value_or(y_low);
    y_high = facts.up.maximum.value_or(y_high);
  } else {
    if (!chart.value_scale.minimum_auto) y_low = chart.value_scale.minimum;
    if (!chart.value_scale.maximum_auto) y_high = chart.value_scale.maximum;
  }
  x_low = facts.across.minimum.value_or(x_low);
  x_high = facts.across.maximum.value_or(x_high);
  // Fixed bounds can leave no range at all, and then nothing is drawn.
  if (!(y_high > y_low) || !(x_high > x_low)) return;
  // The largest bubble's radius; the bubbles' centres keep that far inside the plot.
  const double biggest = markers ? 3 : std::min(p.w, p.h) / 8;
  // In a plot of 400 by 240 the largest radius is 30, so bubble centres span 340 by 180 and the
  // circles stay inside. Markers use the whole plot.
  const Plot q = markers ? p
                         : Plot{p.x + biggest, p.y + biggest, std::max(p.w - 2 * biggest, 1.0),
                                std::max(p.h - 2 * biggest, 1.0)};
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    if (s < facts.series.size() && facts.series[s].hidden) continue;
    paint_rgb(cr, series_colours[s]);
    for (std::size_t i = 0; i < chart.series[s].values.size(); ++i) {
      const auto& value = chart.series[s].values[i];
      if (!finite_value(value)) continue;
      // Points beyond a fixed bound are drawn at the edge, not left out.
      const double x =
          q.x + (std::clamp(x_of(s, i), x_low, x_high) - x_low) / (x_high - x_low) * q.w;
      const double y =
          q.y + q.h - (std::clamp(*value, y_low, y_high) - y_low) / (y_high - y_low) * q.h;
      // The square root makes the area follow the size: 25 against a largest of 100 gets half the
      // radius. If no size is positive, all bubbles get the full radius.
      const double r =
          markers || largest <= 0 ? biggest : std::sqrt(size_of(s, i) / largest) * biggest;
      cairo_new_path(cr);
      // At least 1, so a bubble of size 0 still shows as a dot.
      cairo_arc(cr, x, y, std::max(r, 1.0), 0, 2 * std::numbers::pi);
      cairo_fill(cr);
    }
  }
}

}  // namespace

void draw_chart_picture(cairo_t* cr, const Shape& shape, const ThemeColors* theme) {
  const NativeChart& chart = shape.chart;
  // The chart's own area counts only when both its sides are positive; its offsets are relative to
  // the shape's corner.
  const bool own_area = chart.area.width > 0 && chart.area.height > 0;
  const double ax = shape.left + (own_area ? chart.area.left : 0);
  const double ay = shape.top + (own_area ? chart.area.top : 0);
  const double aw = own_area ? chart.area.width : shape.width;
  const double ah = own_area ? chart.area.height : shape.height;
  // Written as a negated test so that a size that is not a number also returns here.
  if (!(aw > 1 && ah > 1) || chart.series.empty()) return;
  // The plot where the program reports it (PlotArea.Inside*), so the picture and what an add-in
  // reads of the chart agree.
  const ChartBox inside = chart.plot_inside_in(static_cast<float>(aw), static_cast<float>(ah));
  const Plot p{ax + inside.left, ay + inside.top, inside.width, inside.height};
  const PartFacts facts = part_facts(shape, theme);
  const std::int32_t fallback[] = {rgb(68, 114, 196), rgb(237, 125, 49), rgb(165, 165, 165),
                                   rgb(255, 192, 0),  rgb(91, 155, 213), rgb(112, 173, 71)};
  // Six colours in turn: index 6 starts again at the first accent. Without a theme the fixed list
  // stands in.
  auto accent = [&](std::size_t index) {
    return theme != nullptr ? (*theme)[first_accent + index % 6] : fallback[index % 6];
  };
  // Each series' colour: its own fill, the part's, else the accents in turn.
  std::vector<std::int32_t> colours;
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    // A fill of 0 stands for none set.
    if (series.fill != 0)
      colours.push_back(series.fill);
    else if (s < facts.series.size() && facts.series[s].colour)
      colours.push_back(*facts.series[s].colour);
    else
      colours.push_back(accent(s));
  }
  auto hidden = [&](std::size_t s) { return s < facts.series.size() && facts.series[s].hidden; };
  // The first series decides the family of the whole chart; only the code for columns, lines and
  // areas looks at each series' own type.
  const std::int32_t type = chart.series.front().chart_type;

  if (round_type(type)) {
    // Each slice in its own fill of the part, else the accents in turn.
    const std::vector<std::optional<std::int32_t>> own =
        facts.series.empty() ? std::vector<std::optional<std::int32_t>>{}
                             : facts.series.front().point_colours;
    std::vector<std::int32_t> slices;
    // At least one colour even without values, as draw_round needs.
    for (std::size_t i = 0; i < std::max<std::size_t>(chart.series.front().values.size(), 1); ++i)
      slices.push_back(i < own.size() && own[i] ? *own[i] : accent(i));
    draw_round(cr, chart, p, facts, slices);
    return;
  }
  if (bubble_type(type) || xy_type(type)) {
    draw_bubbles(cr, chart, p, facts, colours, !bubble_type(type));
    return;
  }

  // The longest series sets the count; shorter ones simply have no value in the last categories.
  std::size_t categories = 0;
  for (const ChartSeries& series : chart.series)
    categories = std::max(categories, series.values.size());
  if (categories == 0) return;
  // The stacked series add up per category (100 %: as shares of the category's sum).
  std::vector<double> sums(categories, 0.0);
  for (const ChartSeries& series : chart.series) {
    if (!percent_type(series.chart_type)) continue;
    // Absolute values, so signs survive in the shares: -1 and 3 become -0.25 and 0.75.
    for (std::size_t i = 0; i < series.values.size(); ++i)
      if (finite_value(series.values[i])) sums[i] += std::fabs(*series.values[i]);
  }
  auto shown_value = [&](const ChartSeries& series, std::size_t i) -> std::optional<double> {
    if (i >= series.values.size() || !finite_value(series.values[i])) return std::nullopt;
    if (!percent_type(series.chart_type)) return *series.values[i];
    // A category whose values are all zero gives shares of 0 instead of a division by zero.
    return sums[i] > 0 ? *series.values[i] / sums[i] : 0.0;
  };
  double low = 0, high = 0;
  // Positive and negative values pile up apart, away from the axis: 3, -2 and 4 reach up to 7 and
  // down to -2. The range starts at 0, so the axis is in view unless a fixed scale leaves it out.
  std::vector<double> up(categories, 0.0), down(categories, 0.0);
  for (const ChartSeries& series : chart.series) {
    for (std::size_t i = 0; i < categories; ++i) {
      const std::optional<double> v = shown_value(series, i);
      if (!v) continue;
      if (stacked_type(series.chart_type)) {
        (*v >= 0 ? up[i] : down[i]) += *v;
        high = std::max(high, up[i]);
        low = std::min(low, down[i]);
      } else {
        low = std::min(low, *v);
        high = std::max(high, *v);
      }
    }
  }
  if (!chart.value_scale.minimum_auto) low = chart.value_scale.minimum;
  if (!chart.value_scale.maximum_auto) high = chart.value_scale.maximum;
  if (!(high > low)) return;
  const bool bars = bar_type(type);
  const double length = bars ? p.w : p.h;
  // The distance from the low end of the value axis, clamped to the plot. From -50 to 150 over a
  // length of 400, the value 0 lies at 100.
  const auto along = [&](double value) {
    return (std::clamp(value, low, high) - low) / (high - low) * length;
  };

  paint_rgb(cr, chart_axis_grey);
  cairo_set_line_width(cr, 0.75);
  cairo_new_path(cr);
  // Bars have their zero line upright, all others level. If 0 is outside the scale, the clamping
  // puts the line at the plot's edge.
  if (bars) {
    cairo_move_to(cr, p.x + along(0), p.y);
    cairo_line_to(cr, p.x + along(0), p.y + p.h);
  } else {
    cairo_move_to(cr, p.x, p.y + p.h - along(0));
    cairo_line_to(cr, p.x + p.w, p.y + p.h - along(0));
  }
  cairo_stroke(cr);

  const double slot = (bars ? p.h : p.w) / static_cast<double>(categories);
  std::size_t clustered = 0;
  bool stacks = false;
  for (const ChartSeries& series : chart.series) {
    // Lines, dots and areas take no room beside the columns. Hidden column series still count, so
    // hiding one doesn't shift the others.
    if (line_type(series.chart_type) || xy_type(series.chart_type) || area_type(series.chart_type))
      continue;
    if (stacked_type(series.chart_type))
      stacks = true;
    else
      ++clustered;
  }
  const std::size_t columns = clustered + (stacks ? 1 : 0);
  const double gap = std::clamp(chart.gap_width, 0, 500) / 100.0;
  // The gap is a share of one column's width. Two columns with a gap width of 150 in a slot of 70
  // are 70 / 3.5 = 20 wide, standing at 15 and 35 with 15 left on either side.
  const double band = columns > 0 ? slot / (static_cast<double>(columns) + gap) : 0;
  std::vector<double> column_up(categories, 0.0), column_down(categories, 0.0);
  std::vector<double> area_top(categories, 0.0);
  std::size_t column_index = 0;
  const std::size_t stack_index = clustered;  // the stacked columns stand after the clustered
  // Series are painted in order, so a later one covers an earlier one.
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    const bool drawn = !hidden(s);
    if (line_type(series.chart_type) || xy_type(series.chart_type)) {
      if (!drawn) continue;
      paint_rgb(cr, colours[s]);
      cairo_set_line_width(cr, 2.25);
      cairo_new_path(cr);
      bool open = false;
      for (std::size_t i = 0; i < series.values.size(); ++i) {
        const std::optional<double> value = shown_value(series, i);
        if (!value) {
          // A missing value breaks the line; the next value starts a new stretch.
          open = false;
          continue;
        }
        // The middle of the category's slot, so that points stand centred over the columns.
        const double x = p.x + slot * (static_cast<double>(i) + 0.5), y = p.y + p.h - along(*value);
        // A scatter series in a mixed chart is drawn as dots by category, without connecting
        // lines.
        if (xy_type(series.chart_type)) {
          cairo_new_sub_path(cr);
          cairo_arc(cr, x, y, 3, 0, 2 * std::numbers::pi);
          cairo_fill(cr);
          continue;
        }
        if (open)
          cairo_line_to(cr, x, y);
        else
          cairo_move_to(cr, x, y);
        open = true;
      }
      cairo_stroke(cr);
      continue;
    }
    if (area_type(series.chart_type)) {
      // The area from the stack's top so far (or the axis) to this series' top.
      std::vector<double> base(categories, 0.0), top(categories, 0.0);
      for (std::size_t i = 0; i < categories; ++i) {
        // A missing value counts as 0 here, so the area drops to its base instead of breaking.
        const double v = shown_value(series, i).value_or(0.0);
        base[i] = stacked_type(series.chart_type) ? area_top[i] : 0.0;
        top[i] = base[i] + v;
        if (stacked_type(series.chart_type)) area_top[i] = top[i];
      }
      // Checked only after the stack has been raised, so a hidden area still lifts those above it.
      if (!drawn) continue;
      auto x_at = [&](std::size_t i) {
        // Areas run from edge to edge, so five categories lie a quarter of the width apart; a
        // single one has no step and goes to the centre.
        return categories < 2
                   ? p.x + p.w / 2
                   : p.x + p.w * static_cast<double>(i) / static_cast<double>(categories - 1);
      };
      cairo_new_path(cr);
      // Along the top to the right, then back along the base. The first call has no current point,
      // which cairo treats as a move.
      for (std::size_t i = 0; i < categories; ++i)
        cairo_line_to(cr, x_at(i), p.y + p.h - along(top[i]));
      for (std::size_t i = categories; i-- > 0;)
        cairo_line_to(cr, x_at(i), p.y + p.h - along(base[i]));
      cairo_close_path(cr);
      paint_rgb(cr, colours[s]);
      cairo_fill(cr);
      continue;
    }
    const bool stacked = stacked_type(series.chart_type);
    // The stacked series share one place, after all clustered ones.
    const std::size_t place = stacked ? stack_index : column_index;
    for (std::size_t i = 0; i < categories; ++i) {
      const std::optional<double> value = shown_value(series, i);
      if (!value) continue;
      double from = std::min(*value, 0.0), to = std::max(*value, 0.0);
      if (stacked) {
        // The running end on the value's own side of the axis. With it at 3, a value of 4 spans 3
        // to 7 and leaves 7 for the next series.
        double& run = *value >= 0 ? column_up[i] : column_down[i];
        from = std::min(run, run + *value);
        to = std::max(run, run + *value);
        run += *value;
      }
      // Must follow the running sum, so that a hidden series keeps its room in the stack.
      if (!drawn) continue;
      const std::int32_t point_fill = i < series.points.size() ? series.points[i].fill : 0;
      paint_rgb(cr, point_fill != 0 ? point_fill : colours[s]);
      // Half the gap comes before the first column of each slot, the other half after the last.
      const double start =
          slot * static_cast<double>(i) + band * (gap / 2 + static_cast<double>(place));
      const double a = along(from), b = along(to);
      cairo_new_path(cr);
      // For bars the slots run down from the top and the length goes to the right; columns grow up
      // from the bottom, so the far end gives the rectangle's top.
      if (bars)
        cairo_rectangle(cr, p.x + a, p.y + start, b - a, band);
      else
        cairo_rectangle(cr, p.x + start, p.y + p.h - b, band, b - a);
      cairo_fill(cr);
    }
    // Advanced for hidden series too, in step with the count of clustered columns above.
    if (!stacked) ++column_index;
  }
}

}  // namespace hostsim::detail
