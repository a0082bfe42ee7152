// The native chart's object tree (chart and plot areas, legend, series with their values, points
// and data labels, chart groups, the value axis's scale, the chart data and its workbook), the
// nodes of freeform shapes, and the slide master's text styles, theme fonts and custom layouts.
// The classes here live in a table of their own; the members that lead into them are added to
// the Chart, Axis, Shape, Master, OfficeTheme and Slide tables.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <oleauto/safearray.h>

#include "members.h"
#include "pptx_source.h"

namespace hostsim::detail {

void finish_class(ClassDef& cls, std::uint32_t serial);

namespace {

HRESULT answer_bool(Call& c, bool value) {
  if (c.result) *c.result = oleauto::Variant::boolean(value).detach();
  return S_OK;
}

struct TreeClasses {
  ClassDef chart_area, plot_area, legend, series_collection, series, points, point, data_label,
      chart_group, chart_format, chart_fill, chart_color, chart_line, tick_labels, data_labels,
      label_format, label_frame, label_range, label_font, label_fill, label_color, chart_data,
      workbook, excel, excel_windows, excel_window, nodes, node, text_styles, text_style, levels,
      level, level_font, font_scheme, theme_fonts, theme_font, layout;
};
const TreeClasses& tree();

NativeChart& chart_of(Call& c) {
  return first(c).chart;
}

// One chart group, and a second one while any series is on the secondary axis.
std::int32_t chart_group_count(const NativeChart& chart) {
  const bool second =
      std::ranges::any_of(chart.series, [](const ChartSeries& s) { return s.axis_group == 2; });
  return second ? 2 : 1;
}

// The scale an axis object answers: the secondary axis's for `Axes(2, 2)` (part 2).
ChartAxisScale& scale_of(NativeChart& chart, const Target& t) {
  return t.part == 2 ? chart.second_scale : chart.value_scale;
}

// Series and points travel as Target::index (1-based series) and Target::part (1-based point;
// 0 for the series itself).
ChartSeries& series_of(Call& c) {
  return chart_of(c).series[static_cast<std::size_t>(c.target.index - 1)];
}

ChartPoint& point_of(Call& c, bool grow) {
  auto& s = series_of(c);
  auto i = static_cast<std::size_t>(c.target.part - 1);
  if (grow && s.points.size() <= i) {
    auto& shape = c.target.shapes.front();
    auto points = s.points;
    points.resize(i + 1);
    set_field(c, shape, s.points, points);
  }
  static ChartPoint none;
  none = ChartPoint{};
  return i < s.points.size() ? s.points[i] : none;
}

Handler box_get(ChartBox NativeChart::*box, float ChartBox::*field) {
  return [box, field](Call& c) { return c.answer_r4(chart_of(c).*box.*field); };
}

HRESULT answer_r8(Call& c, double v) {
  if (c.result) *c.result = oleauto::Variant::r8(v).detach();
  return S_OK;
}

HRESULT answer_in(Call& c, const ClassDef& cls, Target t, std::string_view name) {
  return c.answer_object(cls, std::move(t), fmt::format("{}.{}", c.path, name));
}

HRESULT answer_series(Call& c, LONG i) {
  if (i < 1 || i > static_cast<LONG>(chart_of(c).series.size()))
    return c.invalid("The index into the specified collection is out of bounds.");
  Target t = c.target;
  t.index = static_cast<int>(i);
  t.part = 0;
  return c.answer_object(tree().series, std::move(t),
                         fmt::format("{}.SeriesCollection({})", c.path, i));
}

HRESULT answer_point(Call& c, LONG i) {
  if (i < 1 || i > static_cast<LONG>(series_of(c).values.size()))
    return c.invalid("The index into the specified collection is out of bounds.");
  Target t = c.target;
  t.part = static_cast<int>(i);
  return c.answer_object(tree().point, std::move(t), fmt::format("{}.Points({})", c.path, i));
}

Handler write_chart_i4(std::int32_t NativeChart::*field) {
  return [field](Call& c) {
    auto& shape = c.target.shapes.front();
    set_field(c, shape, shape->chart.*field, static_cast<std::int32_t>(c.value_i4()));
    return S_OK;
  };
}

// The plot's inside within the chart area: as set, else the part's manual layout, else the
// chart area inset by a fixed margin.
ChartBox plot_inside(Call& c) {
  const NativeChart& chart = chart_of(c);
  const float width = chart.area.width > 0 ? chart.area.width : first(c).width;
  const float height = chart.area.height > 0 ? chart.area.height : first(c).height;
  return chart.plot_inside_in(width, height);
}

ClassDef area_class(std::string name, bool plot) {
  ClassDef cls;
  cls.name = std::move(name);
  if (plot) {
    cls.members = {
        prop("InsideLeft", [](Call& c) { return c.answer_r4(plot_inside(c).left); }),
        prop("InsideTop", [](Call& c) { return c.answer_r4(plot_inside(c).top); }),
        prop("InsideWidth", [](Call& c) { return c.answer_r4(plot_inside(c).width); }),
        prop("InsideHeight", [](Call& c) { return c.answer_r4(plot_inside(c).height); }),
    };
    return cls;
  }
  cls.members = {
      prop("Left", box_get(&NativeChart::area, &ChartBox::left)),
      prop("Top", box_get(&NativeChart::area, &ChartBox::top)),
      prop("Width",
           [](Call& c) {
             auto& a = chart_of(c).area;
             return c.answer_r4(a.width > 0 ? a.width : first(c).width);
           }),
      prop("Height",
           [](Call& c) {
             auto& a = chart_of(c).area;
             return c.answer_r4(a.height > 0 ? a.height : first(c).height);
           }),
  };
  return cls;
}

ClassDef legend_class() {
  ClassDef cls;
  cls.name = "Legend";
  cls.members = {
      prop("Left", box_get(&NativeChart::legend, &ChartBox::left)),
      prop("Top", box_get(&NativeChart::legend, &ChartBox::top)),
      prop("Width", box_get(&NativeChart::legend, &ChartBox::width)),
      prop("Height", box_get(&NativeChart::legend, &ChartBox::height)),
  };
  return cls;
}

ClassDef series_collection_class() {
  ClassDef cls;
  cls.name = "SeriesCollection";
  cls.members = {
      prop("Count",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(chart_of(c).series.size())); }),
      method("Item", {arg("Index", VT_I4)}, [](Call& c) { return answer_series(c, c.i4(0)); }),
  };
  return cls;
}

// `Values`: a one-dimensional array of variants (lower bound 1), an empty cell as Empty.
HRESULT answer_values(Call& c) {
  const auto& values = series_of(c).values;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(values.size()));
  if (psa == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < values.size(); ++i) {
    LONG index = static_cast<LONG>(i + 1);
    oleauto::Variant v = values[i] ? oleauto::Variant::r8(*values[i]) : oleauto::Variant();
    SafeArrayPutElement(psa, &index, v.get());
  }
  if (c.result)
    *c.result = oleauto::Variant::array(psa, VT_VARIANT).detach();
  else
    SafeArrayDestroy(psa);
  return S_OK;
}

// `XValues` of a series: the chart's categories (numbers as numbers), lower bound 1.
HRESULT answer_x_values(Call& c) {
  const auto& chart = chart_of(c);
  SAFEARRAY* psa =
      SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(chart.categories.size()));
  if (psa == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < chart.categories.size(); ++i) {
    LONG index = static_cast<LONG>(i + 1);
    const std::string& text = chart.categories[i];
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    const bool numeric =
        chart.numeric_categories && !text.empty() && end == text.c_str() + text.size();
    oleauto::Variant v = numeric ? oleauto::Variant::r8(number) : oleauto::Variant::text(text);
    SafeArrayPutElement(psa, &index, v.get());
  }
  if (c.result)
    *c.result = oleauto::Variant::array(psa, VT_VARIANT).detach();
  else
    SafeArrayDestroy(psa);
  return S_OK;
}

ClassDef series_class() {
  ClassDef cls;
  cls.name = "Series";
  cls.members = {
      prop("Name", [](Call& c) { return c.answer_text(series_of(c).name); }),
      prop("Values", answer_values),
      prop("XValues", answer_x_values),
      prop("ChartType", [](Call& c) { return c.answer_i4(series_of(c).chart_type); }),
      prop("AxisGroup", [](Call& c) { return c.answer_i4(series_of(c).axis_group); }),
      prop(
          "HasDataLabels", [](Call& c) { return c.answer_i4(tri(series_of(c).has_labels)); }, VT_I4,
          [](Call& c) {
            set_field(c, c.target.shapes.front(), series_of(c).has_labels, c.value_i4() != 0);
            return S_OK;
          }),
      method("Points", {optional("Index", VT_I4)},
             [](Call& c) {
               if (c.has(0)) return answer_point(c, c.i4(0));
               return answer_in(c, tree().points, c.target, "Points");
             }),
      prop("Format", [](Call& c) { return answer_in(c, tree().chart_format, c.target, "Format"); }),
      method("DataLabels", {optional("Index", VT_I4)},
             [](Call& c) {
               if (!series_of(c).has_labels) return c.invalid("The series has no data labels.");
               return answer_in(c, tree().data_labels, c.target, "DataLabels");
             }),
  };
  return cls;
}

ClassDef points_class() {
  ClassDef cls;
  cls.name = "Points";
  cls.members = {
      prop("Count",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(series_of(c).values.size())); }),
      method("Item", {arg("Index", VT_I4)}, [](Call& c) { return answer_point(c, c.i4(0)); }),
  };
  return cls;
}

ClassDef point_class() {
  ClassDef cls;
  cls.name = "Point";
  cls.members = {
      prop(
          "HasDataLabel", [](Call& c) { return c.answer_i4(tri(point_of(c, false).has_label)); },
          VT_I4,
          [](Call& c) {
            set_field(c, c.target.shapes.front(), point_of(c, true).has_label, c.value_i4() != 0);
            return S_OK;
          }),
      prop("DataLabel",
           [](Call& c) {
             if (!point_of(c, false).has_label) return c.invalid("This object has no data label.");
             return answer_in(c, tree().data_label, c.target, "DataLabel");
           }),
      prop("Format", [](Call& c) { return answer_in(c, tree().chart_format, c.target, "Format"); }),
  };
  return cls;
}

// Where a point's label stands in the chart area. A label laid out by hand stands at its place
// beside the point, moved by its offset: centred 2.9 points beyond a column's top or a bar's
// end, the column of a clustered chart at its series' place in the cluster, as the chart engine
// lays the labels out.
ChartBox label_box(Call& c) {
  const ChartPoint& point = point_of(c, false);
  if (!point.label_offset) return point.label;
  const NativeChart& chart = chart_of(c);
  const ChartSeries& series = series_of(c);
  const float width = chart.area.width > 0 ? chart.area.width : first(c).width;
  const float height = chart.area.height > 0 ? chart.area.height : first(c).height;
  const ChartBox inside = plot_inside(c);
  const auto i = static_cast<std::size_t>(c.target.part - 1);
  const std::size_t count = std::max<std::size_t>(series.values.size(), 1);
  // The series drawn beside this one in each category: the same chart type on the same axis.
  std::size_t cluster = 0;
  std::size_t place = 0;
  const double lo = chart.value_scale.minimum_auto ? 0.0 : chart.value_scale.minimum;
  double hi = chart.value_scale.maximum;
  if (chart.value_scale.maximum_auto) hi = lo;
  for (const ChartSeries& other : chart.series) {
    if (other.chart_type != series.chart_type || other.axis_group != series.axis_group) continue;
    if (&other == &series) place = cluster;
    ++cluster;
    if (chart.value_scale.maximum_auto)
      for (const auto& v : other.values)
        if (v && std::isfinite(*v)) hi = std::max(hi, *v);
  }
  if (chart.value_scale.maximum_auto && hi > lo) {
    // An automatic maximum stands a twentieth of the span above the data, on a nice step.
    const double span = hi - lo;
    const double rough = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double q = rough / power;
    const double step = (q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10) * power;
    hi = std::ceil((hi + 0.05 * span) / step) * step;
  }
  const bool clustered = series.chart_type == 51 || series.chart_type == 57;
  const double value = i < series.values.size() && series.values[i] ? *series.values[i] : lo;
  const double share = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.0, 1.0) : 0.0;
  double slot = (static_cast<double>(i) + 0.5) / static_cast<double>(count);
  if (clustered && cluster > 1) {
    const double bar = 1.0 / (static_cast<double>(cluster) + chart.gap_width / 100.0);
    slot += ((static_cast<double>(place) + 0.5) * bar - static_cast<double>(cluster) * bar / 2) /
            static_cast<double>(count);
  }
  constexpr double beyond = 2.9;  // points between the end of a bar and its label
  const bool bars = series.chart_type >= 57 && series.chart_type <= 59;  // the bar kinds
  ChartBox box = point.label;
  if (bars) {
    box.left = static_cast<float>(inside.left + share * inside.width + beyond);
    box.top = static_cast<float>(inside.top + slot * inside.height - box.height / 2);
  } else {
    box.left = static_cast<float>(inside.left + slot * inside.width - box.width / 2);
    box.top = static_cast<float>(inside.top + (1 - share) * inside.height - beyond - box.height);
  }
  box.left += point.label_offset->first * width;
  box.top += point.label_offset->second * height;
  return box;
}

Handler label_get(float ChartBox::*field) {
  return [field](Call& c) { return c.answer_r4(label_box(c).*field); };
}

ClassDef data_label_class() {
  ClassDef cls;
  cls.name = "DataLabel";
  cls.members = {
      prop("Left", label_get(&ChartBox::left)),
      prop("Top", label_get(&ChartBox::top)),
      prop("Width", label_get(&ChartBox::width)),
      prop("Height", label_get(&ChartBox::height)),
      prop("Text",
           [](Call& c) {
             auto& p = point_of(c, false);
             if (!p.label_text.empty()) return c.answer_text(p.label_text);
             auto& v = series_of(c).values[static_cast<std::size_t>(c.target.part - 1)];
             return c.answer_text(v ? fmt::format("{}", *v) : "");
           }),
      prop(
          "Position", [](Call& c) { return c.answer_i4(point_of(c, false).label_position); }, VT_I4,
          [](Call& c) {
            set_field(c, c.target.shapes.front(), point_of(c, true).label_position,
                      static_cast<std::int32_t>(c.value_i4()));
            return S_OK;
          }),
  };
  return cls;
}

ClassDef chart_group_class() {
  ClassDef cls;
  cls.name = "ChartGroup";
  cls.members = {
      prop(
          "GapWidth", [](Call& c) { return c.answer_i4(chart_of(c).gap_width); }, VT_I4,
          write_chart_i4(&NativeChart::gap_width)),
      prop("Count", [](Call& c) { return c.answer_i4(chart_group_count(chart_of(c))); }),
  };
  return cls;
}

// Format, Fill, ForeColor of a series (part 0) or a point; its Line answers a plain line.
ClassDef chart_format_class() {
  ClassDef cls;
  cls.name = "ChartFormat";
  cls.members = {
      prop("Fill", [](Call& c) { return answer_in(c, tree().chart_fill, c.target, "Fill"); }),
      prop("Line", [](Call& c) { return answer_in(c, tree().chart_line, c.target, "Line"); }),
  };
  return cls;
}

ClassDef chart_fill_class() {
  ClassDef cls;
  cls.name = "FillFormat";
  cls.members = {
      prop("ForeColor",
           [](Call& c) { return answer_in(c, tree().chart_color, c.target, "ForeColor"); }),
  };
  return cls;
}

ClassDef chart_color_class() {
  ClassDef cls;
  cls.name = "ColorFormat";
  cls.members = {
      prop("RGB",
           [](Call& c) {
             if (c.target.part == 0) return c.answer_i4(series_of(c).fill);
             auto& p = point_of(c, false);
             return c.answer_i4(p.fill != 0 ? p.fill : series_of(c).fill);
           }),
  };
  return cls;
}

ClassDef chart_line_class() {
  ClassDef cls;
  cls.name = "LineFormat";
  cls.members = {
      prop("Visible", [](Call& c) { return c.answer_i4(mso::False); }),
      prop("Weight", [](Call& c) { return c.answer_r4(0.75f); }),
      prop("DashStyle", [](Call& c) { return c.answer_i4(1); }),
  };
  return cls;
}

ClassDef tick_labels_class() {
  ClassDef cls;
  cls.name = "TickLabels";
  cls.members = {
      prop("Orientation", [](Call& c) { return c.answer_i4(-4128); }),  // horizontal
  };
  return cls;
}

// The data labels of a series: their number format, and the font reached by `Format`,
// `TextFrame2`, `TextRange`, `Font` (10 pt Calibri in the text colour, not bold or italic).
ClassDef data_labels_class() {
  ClassDef cls;
  cls.name = "DataLabels";
  cls.members = {
      prop("NumberFormat", [](Call& c) { return c.answer_text("General"); }),
      prop("Format", [](Call& c) { return answer_in(c, tree().label_format, c.target, "Format"); }),
  };
  return cls;
}

ClassDef pass_class(std::string name, std::string member, ClassDef TreeClasses::*next) {
  ClassDef cls;
  cls.name = std::move(name);
  cls.members = {
      prop(member,
           [member, next](Call& c) { return answer_in(c, tree().*next, c.target, member); }),
  };
  return cls;
}

ClassDef label_font_class() {
  ClassDef cls;
  cls.name = "Font2";
  cls.members = {
      prop("Size", [](Call& c) { return c.answer_r4(10); }),
      prop("Name", [](Call& c) { return c.answer_text("Calibri"); }),
      prop("Bold", [](Call& c) { return c.answer_i4(mso::False); }),
      prop("Italic", [](Call& c) { return c.answer_i4(mso::False); }),
      prop("Fill", [](Call& c) { return answer_in(c, tree().label_fill, c.target, "Fill"); }),
  };
  return cls;
}

ClassDef label_color_class() {
  ClassDef cls;
  cls.name = "ColorFormat";
  cls.members = {
      prop("RGB", [](Call& c) { return c.answer_i4(rgb(0x40, 0x40, 0x40)); }),
  };
  return cls;
}

// ---- the chart's data sheet ----

ClassDef chart_data_class() {
  ClassDef cls;
  cls.name = "ChartData";
  cls.members = {
      method("Activate", {},
             [](Call& c) {
               auto& chart = c.target.shapes.front()->chart;
               chart.data_activated = true;
               chart.workbook_reads = 0;
               return S_OK;
             }),
      prop("Workbook",
           [](Call& c) {
             auto& chart = c.target.shapes.front()->chart;
             if (!chart.data_activated)
               return c.invalid("The chart data is not open. Call Activate first.");
             ++chart.workbook_reads;
             if (chart.workbook_after_reads <= 0 ||
                 chart.workbook_reads < chart.workbook_after_reads)
               return c.fail(E_FAIL, "The linked file isn't available.");
             return answer_in(c, tree().workbook, c.target, "Workbook");
           }),
  };
  return cls;
}

ClassDef workbook_class() {
  ClassDef cls;
  cls.name = "Workbook";
  cls.members = {
      prop("Application",
           [](Call& c) { return answer_in(c, tree().excel, c.target, "Application"); }),
  };
  return cls;
}

ClassDef excel_class() {
  ClassDef cls;
  cls.name = "Application";
  cls.members = {
      prop("Windows",
           [](Call& c) { return answer_in(c, tree().excel_windows, c.target, "Windows"); }),
      prop(
          "Visible", [](Call& c) { return c.answer_i4(mso::True); }, VT_BOOL,
          [](Call&) { return S_OK; }),
  };
  return cls;
}

ClassDef excel_windows_class() {
  ClassDef cls;
  cls.name = "Windows";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(1); }),
      method("Item", {arg("Index", VT_I4)},
             [](Call& c) {
               if (c.i4(0) != 1) return c.invalid("The index is out of range.");
               return answer_in(c, tree().excel_window, c.target, "Item(1)");
             }),
  };
  return cls;
}

ClassDef excel_window_class() {
  ClassDef cls;
  cls.name = "Window";
  cls.members = {
      prop("Hwnd", [](Call& c) { return c.answer_i4(first(c).chart.workbook_window); }),
      method("Activate", {}, [](Call&) { return S_OK; }),
  };
  return cls;
}

// ---- freeform nodes ----

ClassDef nodes_class() {
  ClassDef cls;
  cls.name = "ShapeNodes";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(static_cast<LONG>(first(c).nodes.size())); }),
      method("Item", {arg("Index", VT_I4)},
             [](Call& c) {
               LONG i = c.i4(0);
               if (i < 1 || i > static_cast<LONG>(first(c).nodes.size()))
                 return c.invalid("The index into the specified collection is out of bounds.");
               Target t = c.target;
               t.index = static_cast<int>(i);
               return c.answer_object(tree().node, std::move(t),
                                      fmt::format("{}.Item({})", c.path, i));
             }),
      method("SetPosition", {arg("Index", VT_I4), arg("X1", VT_R4), arg("Y1", VT_R4)},
             [](Call& c) {
               auto& shape = c.target.shapes.front();
               LONG i = c.i4(0);
               if (i < 1 || i > static_cast<LONG>(shape->nodes.size()))
                 return c.invalid("The index into the specified collection is out of bounds.");
               // The node goes where it is asked on the slide, the others stay where they
               // stand now.
               auto nodes = placed_nodes(*shape);
               nodes[static_cast<std::size_t>(i - 1)] = {c.r4(1), c.r4(2)};
               set_field(c, shape, shape->nodes, nodes);
               // The shape's box follows its nodes, as it did when the freeform was made, and
               // the nodes stand in that box from now on.
               float left = nodes[0].first, right = left;
               float top = nodes[0].second, bottom = top;
               for (auto [x, y] : nodes) {
                 left = std::min(left, x);
                 right = std::max(right, x);
                 top = std::min(top, y);
                 bottom = std::max(bottom, y);
               }
               set_field(c, shape, shape->left, left);
               set_field(c, shape, shape->top, top);
               set_field(c, shape, shape->width, right - left);
               set_field(c, shape, shape->height, bottom - top);
               set_field(c, shape, shape->nodes_frame,
                         std::optional<std::array<float, 4>>{std::array<float, 4>{
                             shape->left, shape->top, shape->width, shape->height}});
               return S_OK;
             }),
  };
  return cls;
}

// `Points` of a node: a 1 x 2 array of singles, (1, 1) x and (1, 2) y.
ClassDef node_class() {
  ClassDef cls;
  cls.name = "ShapeNode";
  cls.members = {
      prop("Points",
           [](Call& c) {
             auto [x, y] = placed_nodes(first(c))[static_cast<std::size_t>(c.target.index - 1)];
             SAFEARRAYBOUND bounds[2] = {{1, 1}, {2, 1}};
             SAFEARRAY* psa = SafeArrayCreate(VT_R4, 2, bounds);
             if (psa == nullptr) return E_OUTOFMEMORY;
             LONG at_x[2] = {1, 1}, at_y[2] = {1, 2};
             SafeArrayPutElement(psa, at_x, &x);
             SafeArrayPutElement(psa, at_y, &y);
             if (c.result)
               *c.result = oleauto::Variant::array(psa, VT_R4).detach();
             else
               SafeArrayDestroy(psa);
             return S_OK;
           }),
  };
  return cls;
}

// ---- the slide master ----

std::shared_ptr<Presentation> presentation_of_target(Call& c) {
  if (c.target.presentation) return c.target.presentation;
  if (c.target.slide) return c.target.slide->presentation.lock();
  return nullptr;
}

ClassDef text_styles_class() {
  ClassDef cls;
  cls.name = "TextStyles";
  cls.members = {
      method("Item", {arg("Type", VT_I4)},
             [](Call& c) {
               if (c.i4(0) < 1 || c.i4(0) > 3) return c.invalid("The value is out of range.");
               return answer_in(c, tree().text_style, c.target, fmt::format("Item({})", c.i4(0)));
             }),
  };
  return cls;
}

ClassDef text_style_class() {
  ClassDef cls;
  cls.name = "TextStyle";
  cls.members = {
      prop("Levels", [](Call& c) { return answer_in(c, tree().levels, c.target, "Levels"); }),
  };
  return cls;
}

ClassDef levels_class() {
  ClassDef cls;
  cls.name = "TextStyleLevels";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(5); }),
      method("Item", {arg("Level", VT_I4)},
             [](Call& c) {
               if (c.i4(0) < 1 || c.i4(0) > 5) return c.invalid("The value is out of range.");
               Target t = c.target;
               t.index = static_cast<int>(c.i4(0));
               return c.answer_object(tree().level, std::move(t),
                                      fmt::format("{}.Item({})", c.path, c.i4(0)));
             }),
  };
  return cls;
}

ClassDef level_class() {
  ClassDef cls;
  cls.name = "TextStyleLevel";
  cls.members = {
      prop("Font", [](Call& c) { return answer_in(c, tree().level_font, c.target, "Font"); }),
  };
  return cls;
}

ClassDef level_font_class() {
  ClassDef cls;
  cls.name = "Font";
  cls.members = {
      prop("Size",
           [](Call& c) {
             auto p = presentation_of_target(c);
             return c.answer_r4(p->body_level_sizes[static_cast<std::size_t>(c.target.index - 1)]);
           }),
  };
  return cls;
}

ClassDef font_scheme_class() {
  ClassDef cls;
  cls.name = "ThemeFontScheme";
  cls.members = {
      prop("MajorFont",
           [](Call& c) {
             Target t = c.target;
             t.part = 1;
             return answer_in(c, tree().theme_fonts, std::move(t), "MajorFont");
           }),
      prop("MinorFont",
           [](Call& c) {
             Target t = c.target;
             t.part = 2;
             return answer_in(c, tree().theme_fonts, std::move(t), "MinorFont");
           }),
  };
  return cls;
}

ClassDef theme_fonts_class() {
  ClassDef cls;
  cls.name = "ThemeFonts";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(3); }),
      method("Item", {arg("Index", VT_I4)},
             [](Call& c) {
               if (c.i4(0) < 1 || c.i4(0) > 3) return c.invalid("The value is out of range.");
               Target t = c.target;
               t.index = static_cast<int>(c.i4(0));
               return c.answer_object(tree().theme_font, std::move(t),
                                      fmt::format("{}.Item({})", c.path, c.i4(0)));
             }),
  };
  return cls;
}

// Item 1 is the Latin font; the East Asian and complex script ones (2, 3) are not set.
ClassDef theme_font_class() {
  ClassDef cls;
  cls.name = "ThemeFont";
  cls.members = {
      prop(
          "Name",
          [](Call& c) {
            auto p = presentation_of_target(c);
            if (c.target.index != 1) return c.answer_text("");
            return c.answer_text(c.target.part == 1 ? p->major_font : p->minor_font);
          },
          VT_BSTR,
          [](Call& c) {
            auto p = presentation_of_target(c);
            if (c.target.index != 1) return S_OK;
            c.host.assign(p, p, c.target.part == 1 ? p->major_font : p->minor_font, c.value_text());
            return S_OK;
          }),
  };
  return cls;
}

ClassDef layout_class() {
  ClassDef cls;
  cls.name = "CustomLayout";
  cls.members = {
      prop("Shapes", [](Call& c) { return answer_in(c, classes().shapes, c.target, "Shapes"); }),
      prop("Name",
           [](Call& c) {
             // A layout of a deck opened from a file answers the name it was saved with.
             if (c.target.part == 1 && c.target.presentation) {
               auto layout = pptx::slide_layout(*c.target.presentation, *c.target.slide);
               if (layout) return c.answer_text(layout->name);
             }
             return c.answer_text(fmt::format("Layout {}", c.target.index));
           }),
  };
  for (Member& m : layout_guide_members())
    cls.members.push_back(std::move(m));
  return cls;
}

const TreeClasses& tree() {
  static TreeClasses* all = [] {
    auto* t = new TreeClasses{area_class("ChartArea", false),
                              area_class("PlotArea", true),
                              legend_class(),
                              series_collection_class(),
                              series_class(),
                              points_class(),
                              point_class(),
                              data_label_class(),
                              chart_group_class(),
                              chart_format_class(),
                              chart_fill_class(),
                              chart_color_class(),
                              chart_line_class(),
                              tick_labels_class(),
                              data_labels_class(),
                              pass_class("ChartFormat", "TextFrame2", &TreeClasses::label_frame),
                              pass_class("TextFrame2", "TextRange", &TreeClasses::label_range),
                              pass_class("TextRange2", "Font", &TreeClasses::label_font),
                              label_font_class(),
                              pass_class("FillFormat", "ForeColor", &TreeClasses::label_color),
                              label_color_class(),
                              chart_data_class(),
                              workbook_class(),
                              excel_class(),
                              excel_windows_class(),
                              excel_window_class(),
                              nodes_class(),
                              node_class(),
                              text_styles_class(),
                              text_style_class(),
                              levels_class(),
                              level_class(),
                              level_font_class(),
                              font_scheme_class(),
                              theme_fonts_class(),
                              theme_font_class(),
                              layout_class()};
    std::uint32_t serial = 0x400;
    for (ClassDef* cls :
         {&t->chart_area,    &t->plot_area,    &t->legend,      &t->series_collection,
          &t->series,        &t->points,       &t->point,       &t->data_label,
          &t->chart_group,   &t->chart_format, &t->chart_fill,  &t->chart_color,
          &t->chart_line,    &t->tick_labels,  &t->data_labels, &t->label_format,
          &t->label_frame,   &t->label_range,  &t->label_font,  &t->label_fill,
          &t->label_color,   &t->chart_data,   &t->workbook,    &t->excel,
          &t->excel_windows, &t->excel_window, &t->nodes,       &t->node,
          &t->text_styles,   &t->text_style,   &t->levels,      &t->level,
          &t->level_font,    &t->font_scheme,  &t->theme_fonts, &t->theme_font,
          &t->layout})
      finish_class(*cls, serial++);
    return t;
  }();
  return *all;
}

Handler axis_scale(double ChartAxisScale::*field) {
  return [field](Call& c) { return answer_r8(c, scale_of(chart_of(c), c.target).*field); };
}
Handler axis_auto(bool ChartAxisScale::*field) {
  return [field](Call& c) { return answer_bool(c, scale_of(chart_of(c), c.target).*field); };
}
Handler put_scale(double ChartAxisScale::*field, bool ChartAxisScale::*automatic) {
  return [field, automatic](Call& c) {
    auto& shape = c.target.shapes.front();
    set_field(c, shape, scale_of(shape->chart, c.target).*field, c.value->get()->dblVal);
    set_field(c, shape, scale_of(shape->chart, c.target).*automatic, false);
    return S_OK;
  };
}
Handler put_auto(bool ChartAxisScale::*field) {
  return [field](Call& c) {
    auto& shape = c.target.shapes.front();
    set_field(c, shape, scale_of(shape->chart, c.target).*field, c.value->get()->boolVal != 0);
    return S_OK;
  };
}

}  // namespace

std::vector<Member> chart_tree_members() {
  return {
      prop(
          "ChartType", [](Call& c) { return c.answer_i4(chart_of(c).chart_type); }, VT_I4,
          write_chart_i4(&NativeChart::chart_type)),
      prop(
          "HasLegend", [](Call& c) { return answer_bool(c, chart_of(c).has_legend); }, VT_BOOL,
          [](Call& c) {
            auto& shape = c.target.shapes.front();
            set_field(c, shape, shape->chart.has_legend, c.value->get()->boolVal != 0);
            return S_OK;
          }),
      prop("Legend",
           [](Call& c) {
             if (!chart_of(c).has_legend) return c.invalid("The chart has no legend.");
             return answer_in(c, tree().legend, c.target, "Legend");
           }),
      prop("ChartArea",
           [](Call& c) { return answer_in(c, tree().chart_area, c.target, "ChartArea"); }),
      prop("PlotArea",
           [](Call& c) { return answer_in(c, tree().plot_area, c.target, "PlotArea"); }),
      method("SeriesCollection", {optional("Index", VT_I4)},
             [](Call& c) {
               if (c.has(0)) return answer_series(c, c.i4(0));
               return answer_in(c, tree().series_collection, c.target, "SeriesCollection");
             }),
      method("ChartGroups", {optional("Index", VT_I4)},
             [](Call& c) {
               if (!c.has(0)) return answer_in(c, tree().chart_group, c.target, "ChartGroups");
               if (c.i4(0) < 1 || c.i4(0) > chart_group_count(chart_of(c)))
                 return c.invalid("The index into the specified collection is out of bounds.");
               return answer_in(c, tree().chart_group, c.target,
                                c.i4(0) == 1 ? "ChartGroups(1)" : "ChartGroups(2)");
             }),
      prop("ChartData",
           [](Call& c) { return answer_in(c, tree().chart_data, c.target, "ChartData"); }),
  };
}

std::vector<Member> axis_scale_members() {
  return {
      prop("MinimumScale", axis_scale(&ChartAxisScale::minimum), VT_R8,
           put_scale(&ChartAxisScale::minimum, &ChartAxisScale::minimum_auto)),
      prop("MaximumScale", axis_scale(&ChartAxisScale::maximum), VT_R8,
           put_scale(&ChartAxisScale::maximum, &ChartAxisScale::maximum_auto)),
      prop("MajorUnit", axis_scale(&ChartAxisScale::major_unit), VT_R8,
           put_scale(&ChartAxisScale::major_unit, &ChartAxisScale::major_unit_auto)),
      prop("MinimumScaleIsAuto", axis_auto(&ChartAxisScale::minimum_auto), VT_BOOL,
           put_auto(&ChartAxisScale::minimum_auto)),
      prop("MaximumScaleIsAuto", axis_auto(&ChartAxisScale::maximum_auto), VT_BOOL,
           put_auto(&ChartAxisScale::maximum_auto)),
      prop("MajorUnitIsAuto", axis_auto(&ChartAxisScale::major_unit_auto), VT_BOOL,
           put_auto(&ChartAxisScale::major_unit_auto)),
      prop("MajorTickMark", [](Call& c) { return c.answer_i4(chart_of(c).major_tick_mark); }),
      prop("HasTitle", [](Call& c) { return answer_bool(c, false); }),
      prop("Crosses", [](Call& c) { return c.answer_i4(-4105); }),   // automatic
      prop("CategoryType", [](Call& c) { return c.answer_i4(2); }),  // category scale
      prop("TickLabels",
           [](Call& c) { return answer_in(c, tree().tick_labels, c.target, "TickLabels"); }),
  };
}

std::vector<Member> node_members() {
  return {
      prop("Nodes",
           [](Call& c) {
             if (first(c).nodes.empty()) return c.invalid("This shape has no nodes.");
             return answer_in(c, tree().nodes, c.target, "Nodes");
           }),
  };
}

std::vector<Member> master_members() {
  return {
      prop("TextStyles",
           [](Call& c) { return answer_in(c, tree().text_styles, c.target, "TextStyles"); }),
  };
}

std::vector<Member> theme_font_members() {
  return {
      prop("ThemeFontScheme",
           [](Call& c) { return answer_in(c, tree().font_scheme, c.target, "ThemeFontScheme"); }),
  };
}

std::vector<Member> slide_layout_members() {
  return {
      prop("Master",
           [](Call& c) {
             Target t;
             t.presentation = c.target.slide->presentation.lock();
             t.slide = c.target.slide;
             return answer_in(c, classes().master, std::move(t), "Master");
           }),
      prop("CustomLayout",
           [](Call& c) {
             auto p = c.target.slide->presentation.lock();
             if (p && p->source) {
               // A deck opened from a file: the layout part the slide is saved on, standing as a
               // layout of no shapes of its own here.
               auto layout = pptx::slide_layout(*p, *c.target.slide);
               if (!layout) return c.invalid("This slide has no layout.");
               auto stand_in = std::make_shared<Slide>();
               stand_in->presentation = p;
               stand_in->layout = layout->part;
               stand_in->layout_part = c.target.slide->layout_part;
               Target t;
               t.slide = std::move(stand_in);
               t.presentation = p;
               t.index = static_cast<int>(layout->index);
               t.part = 1;
               return answer_in(c, tree().layout, std::move(t), "CustomLayout");
             }
             if (!p || p->layouts.empty()) return c.invalid("This slide has no layout.");
             std::size_t i = c.target.slide->layout_index;
             if (i >= p->layouts.size()) i = 0;
             Target t;
             t.slide = p->layouts[i];
             t.presentation = p;
             t.index = static_cast<int>(i + 1);
             return answer_in(c, tree().layout, std::move(t), "CustomLayout");
           }),
  };
}

}  // namespace hostsim::detail
