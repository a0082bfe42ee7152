// Annotation layout: every annotation item of a chart becomes text, line and area shapes in
// slide points, with brackets kept apart from each other and from labels, labels beyond the
// plot's right side lined up, and series names spread beside the plot.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "chart/annotate.h"
#include "chart/annotation_layout.h"
#include "chart/axis.h"
#include "chart/chart_xml.h"
#include "chart/family.h"
#include "chart/measure.h"
#include "chart/numbers.h"
#include "chart/values.h"

namespace chart {

namespace {

constexpr double tiny_span = 2.220446049250313e-16;
constexpr double inf = std::numeric_limits<double>::infinity();

template <class T>
bool holds(const Annotation& a) {
  return std::holds_alternative<T>(a.kind);
}

double round_half_away(double v) {
  return std::round(v);
}

std::size_t category_slots(const PlotGeometry& g) {
  if (!g.category_positions.empty()) {
    const double last = round_half_away(g.category_positions.back());
    return last < 1 ? 1 : static_cast<std::size_t>(last);
  }
  return static_cast<std::size_t>(g.category_count);
}

bool vertical_bars(ChartKind kind) {
  return !family_of(kind).horizontal();
}

// The two strokes of a cut mark; the frame's orientation is given apart from the frame.
std::array<PointList, 2> strokes_across(const PlotGeometry& g, bool horizontal, double c,
                                        double units, double value) {
  double n = static_cast<double>(category_slots(g));
  if (g.categories_on_edges) n = std::max(n - 1, 1.0);
  if (n <= 0) n = 1;
  const double along = horizontal ? g.height : g.width;
  const double across = horizontal ? g.width : g.height;
  const double w = units * along / n;
  const double e = std::max(std::min(w / 4, 9.0), 2.0);
  const double h = w / 2 + 3;
  const double u = (c - (g.categories_on_edges ? 1.0 : 0.5)) * along / n;
  const double v =
      (value - g.value_min) * across / std::max(std::abs(g.value_max - g.value_min), tiny_span);
  auto point = [&](double cu, double vu) -> std::pair<double, double> {
    if (horizontal) return {g.left + vu, g.top + cu};
    return {g.left + cu, g.top + g.height - vu};
  };
  std::array<PointList, 2> out;
  for (int i = 0; i < 2; ++i) {
    const double s = i == 0 ? -1.5 : 1.5;
    out[i] = {point(u - h, v + s - e / 2), point(u + h, v + s + e / 2)};
  }
  return out;
}

// A value moved by an axis break: values beyond it move down, values inside it are scaled into
// its room.
double squeeze_value(double v, const Squeeze& cut) {
  const auto& [from, to, room] = cut;
  if (v <= from) return v;
  if (v >= to) return v - (to - from) + room;
  return from + room * (v - from) / (to - from);
}

struct Look {
  Format format;
  std::optional<std::string> family;
  float size = 14;
  bool bold = false;
};

Font chart_font(const Style& style) {
  auto chart = format_for_element(style.formats, Element{Element::Chart{}});
  return chart && chart->font ? *chart->font : Font{};
}

Look look_of(const Style& style, const Element& element, float text_size) {
  Format base;
  base.font = chart_font(style);
  Look look;
  auto stored = format_for_element(style.formats, element);
  look.format = stored ? merge_formats(base, *stored) : base;
  const Font& font = *look.format.font;
  look.family = font.family;
  look.size = font.size.value_or(text_size);
  look.bold = font.bold.value_or(false);
  return look;
}

double text_width(std::string_view text, const Look& look) {
  return measure_text(text, TextLook{look.family, look.size, look.bold}).width;
}

// Brackets keep a margin of 2 points; the test is strict, so boxes touching at the margin pass.
bool collides_with_margin(const TextBox& b, const TextBox& o) {
  return b.right + 2 > o.left && b.left < o.right + 2 && b.bottom + 2 > o.top &&
         b.top < o.bottom + 2;
}

bool overlaps(const TextBox& b, const TextBox& o) {
  return b.right > o.left && b.left < o.right && b.bottom > o.top && b.top < o.bottom;
}

struct LaneSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  double offset = 0;
};

struct Span {
  double v = 0;
  double a = 0;
  double b = 0;
};

std::optional<std::pair<std::size_t, std::size_t>> item_span(const Annotation& a) {
  if (auto* c = std::get_if<Annotation::Cagr>(&a.kind)) return std::minmax(c->from, c->to);
  if (auto* d = std::get_if<Annotation::Difference>(&a.kind)) return std::minmax(d->from, d->to);
  if (auto* d = std::get_if<Annotation::LevelDifference>(&a.kind))
    return std::minmax(d->from, d->to);
  if (auto* c = std::get_if<Annotation::SeriesCagr>(&a.kind)) return std::minmax(c->from, c->to);
  return std::nullopt;
}

class AnnotationLayout {
 public:
  AnnotationLayout(const ChartData& data, const Style& style, const PlotGeometry& geometry,
                   float text_size, const std::vector<TextBox>& obstacles)
      : data_(data),
        style_(style),
        g_(completed(geometry, style)),
        text_size_(text_size),
        horizontal_(!vertical_bars(data.kind)),
        labels_(obstacles) {}

  std::vector<AnnotationShape> run() {
    right_axis_ = right_axis_width();
    line_label_obstacles();
    std::vector<AnnotationItem> items = chart_annotations(data_, style_);
    if (auto names = names_item()) items.insert(items.begin(), std::move(*names));
    collect_spans(items);
    for (const AnnotationItem& item : items)
      lay_out(item);
    partitions();
    size_legend();
    break_marks();
    gap_marks();
    return std::move(out_);
  }

 private:
  // Without a break from the caller, the style's axis cut gives one when its room fits.
  static PlotGeometry completed(PlotGeometry g, const Style& style) {
    if (g.value_break || !style.axes.cut) return g;
    const Break& cut = *style.axes.cut;
    const double room = std::abs(g.value_max - g.value_min) * cut.share;
    if (room > 0 && room < cut.to - cut.from) g.value_break = ValueBreak{cut.from, cut.to, room};
    return g;
  }

  std::pair<double, double> at(double c, double v) const {
    return plot_point(g_, horizontal_, c, v);
  }

  bool last_category(std::size_t index) const {
    return !data_.categories.empty() && index == data_.categories.size() - 1;
  }

  double right_axis_width() const {
    if (!style_.value_axis || horizontal_) return 0;
    const bool second = !style_.axes.second.empty();
    const auto sides = xml::value_axis_sides(second, style_.axes.right, false);
    for (const xml::ValueAxisSide& side : sides) {
      if (!side.far_side) continue;
      double lo = g_.value_min;
      double hi = g_.value_max;
      if (side.number == 2 && g_.second_axis) {
        lo = g_.second_range[0];
        hi = g_.second_range[1];
      }
      const Signs signs = label_number_format(style_, SignsScope::whole_chart());
      const Font font = chart_font(style_);
      const TextLook look{font.family, text_size_, font.bold.value_or(false)};
      const double a =
          std::max(0.0F, measure_text(format_value_label(style_, signs, lo), look).width);
      const double b =
          std::max(0.0F, measure_text(format_value_label(style_, signs, hi), look).width);
      return 6 + std::max(a, b);
    }
    return 0;
  }

  // Value labels of a line chart stand where its points are.
  void line_label_obstacles() {
    if (value_layout(data_.kind) != ValueLayout::line || !style_.labels) return;
    for (std::size_t s = 0; s < data_.series.size(); ++s) {
      const Look look = look_of(style_, Element{Element::Labels{s}}, text_size_);
      auto stored = format_for_element(style_.formats, Element{Element::Labels{s}});
      const LabelContent content =
          stored && stored->content ? *stored->content : LabelContent::value;
      for (std::size_t c = 0; c < data_.categories.size(); ++c) {
        auto value = value_at(data_.series[s].values, c);
        if (!value) continue;
        std::string text = label_text(content, *value, s, c);
        for (const TypedText& typed : style_.typed) {
          auto* label = std::get_if<TextAt::Label>(&typed.at.kind);
          if (label && label->series == s && label->category == c) {
            text = typed.text;
            break;
          }
        }
        const double position = c < g_.category_positions.size() ? g_.category_positions[c]
                                                                 : static_cast<double>(c + 1);
        auto [x, y] = at(position, *value);
        const double t = text_width(text, look);
        labels_.push_back({x - t / 2, y - 1.84 * look.size, x + t / 2, y});
      }
    }
  }

  std::string label_text(LabelContent content, double value, std::size_t s, std::size_t c) const {
    auto number = [&] { return format_number(value, style_.decimals, style_.magnitude); };
    auto share = [&]() -> std::string {
      auto v = value_share(data_, s, c);
      if (!v) return {};
      return fmt_int(std::round(*v * 100)) + "%";
    };
    switch (content) {
      case LabelContent::value:
        return number();
      case LabelContent::share:
        return share();
      case LabelContent::value_and_share:
        return number() + " (" + share() + ")";
      case LabelContent::series:
        return data_.series[s].name;
      case LabelContent::category:
        return c < data_.categories.size() ? data_.categories[c] : "";
    }
    return number();
  }

  static std::string fmt_int(double v) {
    if (v == 0) v = 0;  // no "-0"
    return std::to_string(static_cast<long long>(v));
  }

  std::optional<AnnotationItem> names_item() const {
    if (data_.categories.empty() || data_.series.empty()) return std::nullopt;
    static constexpr ChartKind kinds[] = {ChartKind::stacked,     ChartKind::stacked100,
                                          ChartKind::bar_stacked, ChartKind::bar_stacked100,
                                          ChartKind::line,        ChartKind::area,
                                          ChartKind::area100};
    if (std::find(std::begin(kinds), std::end(kinds), data_.kind) == std::end(kinds))
      return std::nullopt;
    const bool shown =
        style_.legend ? *style_.legend == LegendPlace::beside : data_.series.size() >= 2;
    if (!shown) return std::nullopt;
    const SeriesGeometry geometry = series_geometry(data_, style_, {});
    AnnotationItem item;
    item.annotation = Annotation{Annotation::Names{}};
    ItemLabel::PerBar names;
    names.placement = 2;
    auto add = [&](std::size_t series, double x, double y) {
      if (series >= data_.series.size()) return;
      item.xs.push_back(x);
      item.ys.push_back(y);
      names.texts.push_back(data_.series[series].name);
      names.series.push_back(series);
    };
    if (!geometry.areas.empty()) {
      for (std::size_t s = 0; s < geometry.areas.size(); ++s) {
        if (geometry.areas[s].points.empty()) continue;
        const auto& p = geometry.areas[s].points.back();
        if (p[1] != p[2]) add(s, p[0], (p[1] + p[2]) / 2);
      }
    } else if (!geometry.lines.empty()) {
      for (std::size_t s = 0; s < geometry.lines.size(); ++s)
        if (!geometry.lines[s].points.empty())
          add(s, geometry.lines[s].points.back().first, geometry.lines[s].points.back().second);
    } else if (!geometry.bars.empty()) {
      const bool bars = family_of(data_.kind).horizontal();
      const auto& row = bars ? geometry.bars.front() : geometry.bars.back();
      for (const GeometryBar& bar : row)
        if (bar.low != bar.high) add(bar.series, bars ? bar.x0 : bar.x1, (bar.low + bar.high) / 2);
      names.placement = bars ? 3 : 2;
    }
    if (names.texts.empty()) return std::nullopt;
    item.label.label = std::move(names);
    return item;
  }

  std::vector<std::pair<double, double>> mapped(const std::vector<double>& xs,
                                                const std::vector<double>& ys) const {
    std::vector<std::pair<double, double>> points;
    const std::size_t n = std::min(xs.size(), ys.size());
    for (std::size_t i = 0; i < n; ++i)
      points.push_back(at(xs[i], ys[i]));
    return points;
  }

  double along_value(const std::pair<double, double>& p) const {
    return horizontal_ ? p.first : p.second;
  }
  double along_category(const std::pair<double, double>& p) const {
    return horizontal_ ? p.second : p.first;
  }

  bool level_difference_at_end(const Annotation& a) const {
    auto* d = std::get_if<Annotation::LevelDifference>(&a.kind);
    return d != nullptr && last_category(std::max(d->from, d->to));
  }

  void collect_spans(const std::vector<AnnotationItem>& items) {
    for (const AnnotationItem& item : items) {
      if (std::holds_alternative<ItemLine::None>(item.line.line)) continue;
      const auto points = mapped(item.xs, item.ys);
      const bool open_end = !horizontal_ && level_difference_at_end(item.annotation);
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (std::abs(along_value(points[i]) - along_value(points[i + 1])) > 1e-6) continue;
        const double a = along_category(points[i]);
        const double b = along_category(points[i + 1]);
        Span span{along_value(points[i]), std::min(a, b), std::max(a, b)};
        if (open_end && i + 2 == points.size()) span.b = inf;
        spans_.push_back(span);
      }
    }
  }

  const std::vector<TextBox>& bar_boxes() {
    if (bars_) return *bars_;
    bars_.emplace();
    const SeriesGeometry geometry = series_geometry(data_, style_, {});
    for (const auto& row : geometry.bars) {
      for (const GeometryBar& bar : row) {
        auto a = at(bar.x0, bar.low);
        auto b = at(bar.x1, bar.high);
        bars_->push_back({std::min(a.first, b.first), std::min(a.second, b.second),
                          std::max(a.first, b.first), std::max(a.second, b.second)});
      }
    }
    return *bars_;
  }

  std::string item_text(const AnnotationItem& item) const {
    for (std::size_t i = 0; i < style_.annotations.size(); ++i) {
      if (!annotation_eq(style_.annotations[i], item.annotation)) continue;
      for (const TypedText& typed : style_.typed) {
        auto* target = std::get_if<TextAt::Annotation>(&typed.at.kind);
        if (target && target->index == i) return typed.text;
      }
      break;
    }
    return item.text;
  }

  TextBox box_of(const std::string& text, double x, double y, std::uint8_t placement,
                 const Look& look) const {
    return text_box_of(x, y, text_width(text, look), look.size, placement, horizontal_);
  }

  void push_text(const std::string& id, const std::string& text, double x, double y,
                 std::uint8_t placement, const Look& look, const Annotation& annotation) {
    ShapeBody::Text body{text, x, y, look.size, horizontal_, placement == 1, placement};
    out_.push_back({id, look.format, ShapeBody{body}, annotation});
    pushed_.push_back(box_of(text, x, y, placement, look));
  }

  void push_line(const std::string& id, std::vector<std::pair<double, double>> points,
                 const ItemLine& line, const Look& look, const Annotation& annotation) {
    ShapeBody::Line body;
    body.points = std::move(points);
    const bool level = std::holds_alternative<ItemLine::Level>(line.line);
    if (auto* arrows = std::get_if<ItemLine::Arrows>(&line.line)) {
      body.start_arrow = arrows->start_arrow;
      body.end_arrow = arrows->end_arrow;
    }
    body.level = level;
    const bool light = level || holds<Annotation::Connector>(annotation) ||
                       holds<Annotation::SeriesConnector>(annotation);
    body.weight = light ? 0.75F : 1.0F;
    body.tone = light ? 0.5F : 0.35F;
    out_.push_back({id, look.format, ShapeBody{std::move(body)}, annotation});
  }

  bool beyond(const Annotation& a) const {
    if (horizontal_) return false;
    if (holds<Annotation::Level>(a) || holds<Annotation::Value>(a) ||
        holds<Annotation::Average>(a) || holds<Annotation::Names>(a))
      return true;
    if (holds<Annotation::LevelDifference>(a) || holds<Annotation::SeriesCagr>(a)) {
      auto span = item_span(a);
      return span && last_category(span->second);
    }
    return false;
  }

  double plot_right() const { return g_.left + g_.width; }

  double beyond_x(double x, double floor) const {
    const double moved = right_axis_ > 0 ? std::max(x, plot_right()) + right_axis_ : x;
    return std::max(floor, moved);
  }

  void shift(std::pair<double, double>& p, double offset) const {
    if (horizontal_)
      p.first += offset;
    else
      p.second -= offset;
  }

  double depth(const TextBox& box, const TextBox& obstacle) const {
    return horizontal_ ? obstacle.right + 2 - box.left : box.bottom + 2 - obstacle.top;
  }

  void place_bracket(const AnnotationItem& item, std::vector<std::pair<double, double>>& points,
                     const std::string& text, const Look& look) {
    const auto& label = std::get<ItemLabel::AtPoint>(item.label.label);
    const std::size_t k = std::min(label.index, points.size() - 1);
    const auto [lo, hi] = *item_span(item.annotation);
    const bool difference = holds<Annotation::Difference>(item.annotation);
    std::vector<std::size_t> tested;
    for (std::size_t i = 0; i < points.size(); ++i)
      if (!difference || (i != 0 && i + 1 != points.size())) tested.push_back(i);
    double offset = 0;
    for (const LaneSpan& lane : lanes_)
      if (lane.first <= hi && lo <= lane.last) offset = std::max(offset, lane.offset);
    const auto& bars = bar_boxes();
    for (int round = 0; round < 8; ++round) {
      auto anchor = points[k];
      shift(anchor, offset);
      std::vector<TextBox> boxes{box_of(text, anchor.first, anchor.second, label.placement, look)};
      for (std::size_t i : tested) {
        auto p = points[i];
        shift(p, offset);
        boxes.push_back({p.first, p.second, p.first, p.second});
      }
      double push = 0;
      for (const TextBox& box : boxes) {
        for (const std::vector<TextBox>* list :
             std::array<const std::vector<TextBox>*, 2>{&labels_, &bars})
          for (const TextBox& o : *list)
            if (collides_with_margin(box, o)) push = std::max(push, depth(box, o));
      }
      if (!(push > 0)) break;
      offset += push;
    }
    for (std::size_t i : tested)
      shift(points[i], offset);
    if (difference && points.size() >= 3) {
      const double bracket = along_value(points[1]);
      for (std::size_t end : {std::size_t{0}, points.size() - 1}) {
        for (int step = 0; step < 8; ++step) {
          auto& p = points[end];
          const TextBox dot{p.first, p.second, p.first, p.second};
          double push = 0;
          for (const TextBox& o : labels_)
            if (collides_with_margin(dot, o)) push = std::max(push, depth(dot, o));
          if (!(push > 0)) break;
          if (horizontal_)
            p.first = std::min(p.first + push, bracket);
          else
            p.second = std::max(p.second - push, bracket);
        }
      }
    }
    lanes_.push_back({lo, hi, offset});
  }

  void lay_out(const AnnotationItem& item) {
    const Annotation& a = item.annotation;
    const std::string text = item_text(item);
    const Look look =
        look_of(style_, Element{Element::Annotation{annotation_kind_of(a)}}, text_size_);
    auto points = mapped(item.xs, item.ys);
    const bool names = holds<Annotation::Names>(a);
    const double floor = names ? -inf : right_edge_;
    const bool may_go_beyond = beyond(a);
    pushed_.clear();

    const bool bracket = (holds<Annotation::Cagr>(a) || holds<Annotation::Difference>(a)) &&
                         !points.empty() && !item.below &&
                         std::holds_alternative<ItemLabel::AtPoint>(item.label.label);
    std::vector<ItemSegment> segments = item.segments;
    std::vector<std::vector<std::pair<double, double>>> segment_points;
    for (const ItemSegment& segment : segments) {
      std::vector<double> xs, ys;
      for (const auto& [x, y] : segment.points) {
        xs.push_back(x);
        ys.push_back(y);
      }
      segment_points.push_back(mapped(xs, ys));
    }
    if (bracket) {
      place_bracket(item, points, text, look);
    } else if (!horizontal_ && level_difference_at_end(a) && std::isfinite(right_edge_)) {
      double x = right_edge_ + 2;
      for (const auto& p : points)
        x = std::max(x, p.first);
      for (auto& p : points)
        p.first = x;
      for (auto& segment : segment_points)
        if (!segment.empty()) segment.back().first = x;
    }
    if (!std::holds_alternative<ItemLine::None>(item.line.line))
      push_line("line", points, item.line, look, a);
    for (std::size_t n = 0; n < segments.size(); ++n)
      push_line("line" + std::to_string(n + 1), segment_points[n], segments[n].line, look, a);

    if (names) {
      lay_out_names(item, points, look);
    } else if (auto* at_point = std::get_if<ItemLabel::AtPoint>(&item.label.label)) {
      label_at_point(item, *at_point, points, text, look, may_go_beyond, floor);
    } else if (auto* totals = std::get_if<ItemLabel::PerCategory>(&item.label.label)) {
      const std::size_t n = std::min(totals->texts.size(), points.size());
      for (std::size_t i = 0; i < n; ++i)
        push_text("total" + std::to_string(i), totals->texts[i], points[i].first, points[i].second,
                  0, look, a);
    } else if (auto* per_bar = std::get_if<ItemLabel::PerBar>(&item.label.label)) {
      const std::size_t n = std::min(per_bar->texts.size(), points.size());
      const bool after = !horizontal_ && per_bar->placement == 2;
      double edge = right_edge_;
      for (std::size_t i = 0; i < n; ++i) {
        double x = points[i].first;
        if (after) x = std::max(x, right_edge_);
        if (may_go_beyond && per_bar->placement == 2) x = beyond_x(x, floor);
        push_text("label" + std::to_string(i), per_bar->texts[i], x, points[i].second,
                  per_bar->placement, look, a);
        edge = std::max(edge, pushed_.back().right);
      }
      if (after) right_edge_ = edge;
    }
    labels_.insert(labels_.end(), pushed_.begin(), pushed_.end());
  }

  void label_at_point(const AnnotationItem& item, const ItemLabel::AtPoint& label,
                      const std::vector<std::pair<double, double>>& points, const std::string& text,
                      const Look& look, bool may_go_beyond, double floor) {
    if (label.index >= points.size()) return;
    const Annotation& a = item.annotation;
    std::pair<double, double> point = points[label.index];
    std::uint8_t placement = label.placement;
    if (holds<Annotation::LevelDifference>(a) && !may_go_beyond && points.size() >= 2) {
      auto clear = [&](const std::pair<double, double>& p, std::uint8_t place) {
        const TextBox box = box_of(text, p.first, p.second, place, look);
        for (const std::vector<TextBox>* list :
             std::array<const std::vector<TextBox>*, 2>{&bar_boxes(), &labels_})
          for (const TextBox& o : *list)
            if (overlaps(box, o)) return false;
        return true;
      };
      const auto first = points[1];
      const auto& start = points.front();
      const auto& end = points.back();
      const auto second = along_category(start) >= along_category(end) ? start : end;
      if (clear(first, 2)) {
        point = first;
        placement = 2;
      } else if (clear(second, 0)) {
        point = second;
        placement = 0;
      } else {
        point = first;
        placement = 2;
      }
    } else if (may_go_beyond && placement == 2) {
      point.first = beyond_x(point.first, floor);
    }
    push_text("label", text, point.first, point.second, placement, look, a);
  }

  void lay_out_names(const AnnotationItem& item,
                     const std::vector<std::pair<double, double>>& points, const Look& look) {
    const auto& names = std::get<ItemLabel::PerBar>(item.label.label);
    const std::size_t n = std::min(names.texts.size(), points.size());
    std::vector<std::pair<double, double>> anchors(points.begin(), points.begin() + n);
    const bool beyond_side = beyond(item.annotation) && names.placement == 2;
    std::vector<double> centres, sizes;
    std::vector<std::pair<double, double>> bounds;
    const double start = horizontal_ ? g_.left : g_.top;
    const double end = horizontal_ ? g_.left + g_.width : g_.top + g_.height;
    for (std::size_t i = 0; i < n; ++i) {
      if (beyond_side && right_axis_ > 0)
        anchors[i].first = std::max(anchors[i].first, plot_right()) + right_axis_;
      const TextBox box =
          box_of(names.texts[i], anchors[i].first, anchors[i].second, names.placement, look);
      const double centre = horizontal_ ? (box.left + box.right) / 2 : (box.top + box.bottom) / 2;
      const double size = horizontal_ ? box.right - box.left : box.bottom - box.top;
      centres.push_back(centre);
      sizes.push_back(size);
      bounds.push_back({start + size / 2, end - size / 2});
    }
    std::vector<double> spread = spread_along_axis(centres, sizes, bounds);
    std::vector<std::vector<bool>> used(n, std::vector<bool>(spans_.size(), false));
    for (int pass = 0; pass < 4; ++pass) {
      bool changed = false;
      for (std::size_t i = 0; i < n; ++i) {
        const TextBox box =
            box_of(names.texts[i], anchors[i].first, anchors[i].second, names.placement, look);
        const double near = horizontal_ ? box.top : box.left;
        const double far = horizontal_ ? box.bottom : box.right;
        for (std::size_t s = 0; s < spans_.size(); ++s) {
          const Span& span = spans_[s];
          if (used[i][s]) continue;
          if (!(spread[i] - sizes[i] / 2 - 0.5 < span.v && span.v < spread[i] + sizes[i] / 2 + 0.5))
            continue;
          if (!(span.a < far && span.b > near)) continue;
          used[i][s] = true;
          if (span.v > centres[i]) {
            bounds[i].second = std::min(bounds[i].second, span.v - 0.5 - sizes[i] / 2);
          } else {
            bounds[i].first = std::max(bounds[i].first, span.v + 0.5 + sizes[i] / 2);
          }
          changed = true;
        }
      }
      if (!changed) break;
      spread = spread_along_axis(centres, sizes, bounds);
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto anchor = anchors[i];
      if (horizontal_)
        anchor.first += spread[i] - centres[i];
      else
        anchor.second += spread[i] - centres[i];
      if (!horizontal_) {
        for (std::size_t o = 0; o < labels_.size(); ++o) {
          const TextBox box =
              box_of(names.texts[i], anchor.first, anchor.second, names.placement, look);
          if (overlaps(box, labels_[o]) && anchor.first != labels_[o].right) {
            anchor.first = labels_[o].right;
            o = static_cast<std::size_t>(-1);  // scan again from the first
          }
        }
      }
      push_text("name" + std::to_string(names.series[i]), names.texts[i], anchor.first,
                anchor.second, names.placement, look, item.annotation);
      right_edge_ = std::max(right_edge_, pushed_.back().right);
    }
  }

  // ---- scatter and bubble plots ----

  std::pair<double, double> at_xy(double x, double y) const {
    const auto& range = *g_.x_range;
    const double xs = std::max(std::abs(range[1] - range[0]), tiny_span);
    const double ys = std::max(std::abs(g_.value_max - g_.value_min), tiny_span);
    return {g_.left + (x - range[0]) * g_.width / xs,
            g_.top + g_.height - (y - g_.value_min) * g_.height / ys};
  }

  void partitions() {
    if (!g_.x_range) return;
    const double x0 = (*g_.x_range)[0], x1 = (*g_.x_range)[1];
    const double y0 = g_.value_min, y1 = g_.value_max;
    for (const Annotation& a : style_.annotations) {
      auto* part = std::get_if<Annotation::Partition>(&a.kind);
      if (!part || !annotation_applies_to(a, data_)) continue;
      const Look look =
          look_of(style_, Element{Element::Annotation{AnnotationKind::line}}, text_size_);
      const double fx = part->from[0], fy = part->from[1];
      const double dx = part->to[0] - fx, dy = part->to[1] - fy;
      auto side = [&](double x, double y) { return dx * (y - fy) - dy * (x - fx); };
      if (part->shade != Shade::none) {
        const double sign = part->shade == Shade::left ? 1 : -1;
        auto kept = [&](double x, double y) { return sign * side(x, y) >= 0; };
        const std::array<std::pair<double, double>, 4> corners{
            {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
        PointList polygon;
        for (std::size_t i = 0; i < 4; ++i) {
          const auto& p = corners[i];
          const auto& q = corners[(i + 1) % 4];
          if (kept(p.first, p.second)) polygon.push_back(at_xy(p.first, p.second));
          const double sp = side(p.first, p.second), sq = side(q.first, q.second);
          if ((sp > 0 && sq < 0) || (sp < 0 && sq > 0)) {
            const double t = sp / (sp - sq);
            polygon.push_back(
                at_xy(p.first + t * (q.first - p.first), p.second + t * (q.second - p.second)));
          }
        }
        if (polygon.size() >= 3)
          out_.push_back(
              {"shade", look.format, ShapeBody{ShapeBody::Shade{std::move(polygon)}}, a});
      }
      // The segment clipped to the plot rectangle.
      double t0 = 0, t1 = 1;
      bool inside = true;
      auto clip = [&](double p, double q) {
        if (p == 0) {
          if (q < 0) inside = false;
          return;
        }
        const double r = q / p;
        if (p < 0)
          t0 = std::max(t0, r);
        else
          t1 = std::min(t1, r);
      };
      clip(-dx, fx - std::min(x0, x1));
      clip(dx, std::max(x0, x1) - fx);
      clip(-dy, fy - std::min(y0, y1));
      clip(dy, std::max(y0, y1) - fy);
      if (!inside || t0 > t1) continue;
      ShapeBody::Line line;
      line.points = {at_xy(fx + t0 * dx, fy + t0 * dy), at_xy(fx + t1 * dx, fy + t1 * dy)};
      line.weight = 1.0F;
      line.tone = 0.35F;
      out_.push_back({"line", look.format, ShapeBody{std::move(line)}, a});
    }
  }

  void size_legend() {
    if (data_.kind != ChartKind::bubble) return;
    const Annotation* found = nullptr;
    for (const Annotation& a : style_.annotations) {
      if (std::holds_alternative<Annotation::SizeLegend>(a.kind)) {
        found = &a;
        break;
      }
    }
    if (!found) return;
    const double value = std::get<Annotation::SizeLegend>(found->kind).value;
    const double scale =
        style_.scatter.scale != 0 ? std::clamp<double>(style_.scatter.scale, 10, 300) : 100;
    double ratio = std::abs(value) / std::max(largest_bubble_size(data_), 2.2250738585072014e-308);
    if (!style_.scatter.diameter) ratio = std::sqrt(ratio);
    const double d = 0.25 * std::min(g_.width, g_.height);
    const double r = std::max(1.0, ratio * scale * d / 100 * 0.5);
    const Look look =
        look_of(style_, Element{Element::Annotation{AnnotationKind::line}}, text_size_);
    const std::string text =
        format_value_label(style_, label_number_format(style_, SignsScope::whole_chart()), value);
    const double t = text_width(text, look);
    const double cx = plot_right() + 10 + std::max(2 * r, t) / 2;
    const double cy = g_.top + g_.height - r;
    ShapeBody::Line circle;
    for (int i = 0; i <= 60; ++i) {
      const double angle = i * 6 * std::numbers::pi / 180;
      circle.points.emplace_back(cx + r * std::sin(angle), cy - r * std::cos(angle));
    }
    circle.weight = 0.75F;
    circle.tone = 0.35F;
    out_.push_back({"line", look.format, ShapeBody{std::move(circle)}, *found});
    ShapeBody::Text label{text, cx, cy - r, look.size, false, false, 0};
    out_.push_back({"label", look.format, ShapeBody{std::move(label)}, *found});
  }

  // ---- the value-axis break ----

  // Two strokes across a column at category position `c`, `units` categories wide, at `value`
  // on the squeezed axis.
  std::array<PointList, 2> cut_strokes(double c, double units, double value) const {
    return strokes_across(g_, horizontal_, c, units, value);
  }

  void push_break_band(const std::string& name, const PointList& first, const PointList& second) {
    const Annotation annotation{Annotation::Break{}};
    PointList band(first.begin(), first.end());
    band.insert(band.end(), second.rbegin(), second.rend());
    if (!first.empty()) band.push_back(first.front());
    out_.push_back({name, Format{}, ShapeBody{ShapeBody::Band{std::move(band)}}, annotation});
    for (const auto& [suffix, points] : {std::pair{"a", &first}, std::pair{"b", &second}}) {
      ShapeBody::Line line;
      line.points = *points;
      line.weight = 0.75F;
      line.tone = 0.5F;
      out_.push_back({name + suffix, Format{}, ShapeBody{std::move(line)}, annotation});
    }
  }

  // The number of category slots the axis spans: one less when the categories sit on the
  // plot's edges, at least 1.
  double axis_slots() const {
    double slots = static_cast<double>(category_slots(g_));
    if (g_.categories_on_edges) slots -= 1;
    return std::max(slots, 1.0);
  }

  // The category position of the plot's edge where the value axis stands: half a slot before
  // the first category or after the last one, or the first and last category themselves when
  // the categories sit on the edges.
  double axis_position(bool right) const {
    if (g_.categories_on_edges) return right ? axis_slots() + 1 : 1;
    return right ? axis_slots() + 0.5 : 0.5;
  }

  // A point `along` points from the plot's first edge along the categories and `up` points
  // from the value minimum along the values.
  std::pair<double, double> plot_offset(double along, double up) const {
    if (horizontal_) return {g_.left + up, g_.top + along};
    return {g_.left + along, g_.top + g_.height - up};
  }

  // Points along the values from the value minimum to `value` on the squeezed axis.
  double value_offset(double value) const {
    const double across = horizontal_ ? g_.width : g_.height;
    return (value - g_.value_min) * across /
           std::max(std::abs(g_.value_max - g_.value_min), tiny_span);
  }

  // `steps` + 1 points of a wave 2 points high and 24 points long, `length` points along the
  // categories from `start`, at `value` moved by `offset` points along the values.
  PointList zigzag(double length, int steps, double start, double value, double offset) const {
    PointList out;
    const double up = value_offset(value) + offset;
    for (int i = 0; i <= steps; ++i) {
      const double w = length * i / steps;
      out.push_back(plot_offset(start + w, up + 2 * std::sin(2 * std::numbers::pi * w / 24)));
    }
    return out;
  }

  // Break marks across the columns that cross the break and on the value axis, or one zigzag
  // across a line chart; then the value axis redrawn across the break.
  void break_marks() {
    if (!g_.value_break) return;
    if (value_layout(data_.kind) == ValueLayout::line) {
      line_break();
    } else {
      column_breaks();
    }
    if (style_.value_axis) redrawn_axis();
  }

  void line_break() {
    const auto& [from, to, room] = *g_.value_break;
    const double middle = from + room / 2;
    const double length = (horizontal_ ? g_.height : g_.width) + 12;
    const int steps = std::max(2, static_cast<int>(std::ceil(length / 24 * 6)));
    push_break_band("cut", zigzag(length, steps, -6, middle, -1.5),
                    zigzag(length, steps, -6, middle, 1.5));
  }

  void column_breaks() {
    const auto& [from, to, room] = *g_.value_break;
    const double middle = from + room / 2;
    const PlotFamily family = family_of(data_.kind);
    std::optional<double> gap_percent;
    if (auto fallback = family.default_gap()) gap_percent = style_.gap ? *style_.gap : *fallback;
    const double g = gap_percent ? *gap_percent / 100 : 0;
    const double n = static_cast<double>(std::max<std::size_t>(data_.series.size(), 1));
    const bool clustered =
        value_layout(data_.kind) == ValueLayout::clustered && data_.series.size() >= 2;
    for (std::size_t k = 0; k < data_.categories.size(); ++k) {
      const double position =
          k < g_.category_positions.size() ? g_.category_positions[k] : static_cast<double>(k + 1);
      std::vector<std::pair<double, double>> marks;  // position, width
      if (kind_stacks(data_.kind)) {
        double sum = 0;
        for (const ChartSeries& series : data_.series) {
          auto v = value_at(series.values, k);
          if (v && *v > 0) sum += *v;
        }
        if (sum > to) marks.emplace_back(position, 1 / (1 + g));
      } else {
        const double w = (gap_percent ? 1 / (1 + g) : 5.0 / 9) / n;
        for (std::size_t s = 0; s < data_.series.size(); ++s) {
          auto v = value_at(data_.series[s].values, k);
          if (!v || !(*v > to)) continue;
          const double at =
              clustered ? position - (n - 1) / 2 * w + static_cast<double>(s) * w : position;
          marks.emplace_back(at, 1 / (g + n));
        }
      }
      for (const auto& [at, width] : marks) {
        const auto strokes = cut_strokes(at, width, middle);
        push_break_band("cut" + std::to_string(static_cast<long long>(std::round(100 * at))),
                        strokes[0], strokes[1]);
      }
    }
    if (style_.value_axis) {
      const auto strokes = cut_strokes(axis_position(style_.axes.right), 0, middle);
      push_break_band("axiscut", strokes[0], strokes[1]);
    }
  }

  // Ticks, numbers and gridlines of the value axis at the values the break leaves.
  void redrawn_axis() {
    const Squeeze cut = *g_.value_break;
    const auto& [from, to, room] = cut;
    auto unsqueezed = [&](double bound) {
      if (bound <= from) return bound;
      if (bound >= from + room) return bound + (to - from) - room;
      return from + (bound - from) * (to - from) / room;
    };
    const std::optional<double> spacing = g_.tick_spacing ? g_.tick_spacing : style_.axes.spacing;
    const double value_length = horizontal_ ? g_.width : g_.height;
    const std::vector<double> ticks = tick_values_with_cut(
        unsqueezed(g_.value_min), unsqueezed(g_.value_max), cut, spacing.has_value(),
        spacing.value_or(0), value_length, 2.0 * text_size_);

    const bool right = style_.axes.right;
    const double along = horizontal_ ? g_.height : g_.width;
    const double edge = right ? along : 0;
    const double outward = right ? 1 : -1;  // away from the plot along the categories
    const TickMarks marks = style_.axes.ticks;
    const double o = marks == TickMarks::outside || marks == TickMarks::cross ? 4 : 0;
    const double i = marks == TickMarks::inside || marks == TickMarks::cross ? 4 : 0;
    const Look look = look_of(style_, Element{Element::Axis{AxisKind::value}}, text_size_);
    const std::optional<Format> grid =
        format_for_element(style_.formats, Element{Element::Gridlines{}});
    const Signs signs = label_number_format(style_, SignsScope::whole_chart());
    const Annotation annotation{Annotation::Break{}};
    const std::uint8_t placement = horizontal_ ? (right ? 3 : 2) : (right ? 2 : 3);

    for (std::size_t n = 0; n < ticks.size(); ++n) {
      const std::string number = std::to_string(n);
      const double up = value_offset(squeeze_value(ticks[n], cut));
      const auto outer = plot_offset(edge + outward * o, up);
      if (o > 0 || i > 0) {
        ShapeBody::Line tick;
        tick.points = {outer, plot_offset(edge - outward * i, up)};
        tick.weight = 0.75F;
        tick.tone = 0.5F;
        out_.push_back({"tick" + number, look.format, ShapeBody{std::move(tick)}, annotation});
      }
      ShapeBody::Text text{format_value_label(style_, signs, ticks[n]),
                           outer.first,
                           outer.second,
                           look.size,
                           horizontal_,
                           false,
                           placement};
      out_.push_back({"number" + number, look.format, ShapeBody{std::move(text)}, annotation});
      if (grid) {
        ShapeBody::Line line;
        line.points = {plot_offset(0, up), plot_offset(along, up)};
        line.weight = 0.75F;
        line.tone = 0.5F;
        out_.push_back({"grid" + number, *grid, ShapeBody{std::move(line)}, annotation});
      }
    }
  }

  // ---- gaps in the category axis ----

  // A slanted double stroke across the category axis between each gap's two categories, at
  // the value axis' zero.
  void gap_marks() {
    if (!(g_.value_min <= g_.value_max)) return;
    const std::size_t count = data_.categories.size();
    auto position = [&](std::size_t k) {
      return k < g_.category_positions.size() ? g_.category_positions[k]
                                              : static_cast<double>(k + 1);
    };
    for (const std::uint64_t after : style_.axes.gaps) {
      if (after >= count || after + 1 >= count) continue;
      const auto k = static_cast<std::size_t>(after);
      const auto [px, py] =
          at((position(k) + position(k + 1)) / 2, std::clamp(0.0, g_.value_min, g_.value_max));
      auto p = [&](double dx, double dy) { return std::pair{px + dx, py + dy}; };
      PointList band, first, second;
      if (!horizontal_) {
        band = {p(-3.5, 4), p(-0.5, 4), p(3.5, -4), p(0.5, -4)};
        first = {p(-3.5, 4), p(0.5, -4)};
        second = {p(-0.5, 4), p(3.5, -4)};
      } else {
        band = {p(-4, -3.5), p(-4, -0.5), p(4, 3.5), p(4, 0.5)};
        first = {p(-4, -3.5), p(4, 0.5)};
        second = {p(-4, -0.5), p(4, 3.5)};
      }
      const Annotation annotation{Annotation::Gap{after}};
      out_.push_back({"gap", Format{}, ShapeBody{ShapeBody::Band{std::move(band)}}, annotation});
      for (auto& [suffix, points] : {std::pair{"a", &first}, std::pair{"b", &second}}) {
        ShapeBody::Line line;
        line.points = *points;
        line.weight = 0.75F;
        line.tone = 0.5F;
        out_.push_back(
            {std::string("gap") + suffix, Format{}, ShapeBody{std::move(line)}, annotation});
      }
    }
  }

  const ChartData& data_;
  const Style& style_;
  PlotGeometry g_;
  float text_size_;
  bool horizontal_;
  double right_axis_ = 0;
  std::vector<TextBox> labels_;
  std::optional<std::vector<TextBox>> bars_;
  std::vector<LaneSpan> lanes_;
  std::vector<Span> spans_;
  std::vector<TextBox> pushed_;
  double right_edge_ = -inf;
  std::vector<AnnotationShape> out_;
};

}  // namespace

AnnotationKind annotation_kind_of(const Annotation& annotation) {
  using A = Annotation;
  return std::visit(
      []<class T>(const T&) {
        if constexpr (std::is_same_v<T, A::Totals>)
          return AnnotationKind::totals;
        else if constexpr (std::is_same_v<T, A::Cagr> || std::is_same_v<T, A::SeriesCagr>)
          return AnnotationKind::cagr;
        else if constexpr (std::is_same_v<T, A::Difference> ||
                           std::is_same_v<T, A::LevelDifference>)
          return AnnotationKind::difference;
        else if constexpr (std::is_same_v<T, A::Hundred>)
          return AnnotationKind::hundred;
        else if constexpr (std::is_same_v<T, A::SeriesConnector> || std::is_same_v<T, A::Connector>)
          return AnnotationKind::connector;
        else if constexpr (std::is_same_v<T, A::Names>)
          return AnnotationKind::names;
        else
          return AnnotationKind::line;
      },
      annotation.kind);
}

std::pair<double, double> plot_point(const PlotGeometry& g, bool horizontal, double category,
                                     double value) {
  const double n = static_cast<double>(category_slots(g));
  const double s = horizontal ? g.height : g.width;
  const double u = g.categories_on_edges ? (category - 1) * s / std::max(n - 1, 1.0)
                                         : (category - 0.5) * s / std::max(n, 1.0);
  const double v = g.value_break ? squeeze_value(value, *g.value_break) : value;
  const double length = horizontal ? g.width : g.height;
  const double w =
      (v - g.value_min) * length / std::max(std::abs(g.value_max - g.value_min), tiny_span);
  if (horizontal) return {g.left + w, g.top + u};
  return {g.left + u, g.top + g.height - w};
}

std::pair<double, double> plot_position(const PlotFrame& frame, double category, double value) {
  return plot_point(frame, frame.horizontal, category, value);
}

PlotFrame complete_plot_frame(PlotFrame frame, const ChartData& data, const Tag& tag) {
  if (tag.cut) {
    const auto& [from, to, room] = *tag.cut;
    const double x = std::abs(frame.value_max - frame.value_min) * room;
    if (0 < x && x < to - from)
      frame.value_break = ValueBreak{from, to, x};
    else
      frame.value_break.reset();
  }
  frame.category_positions = date_positions(data, tag.style.axes.date.off);
  return frame;
}

std::array<PointList, 2> cut_mark_strokes(const PlotFrame& frame, double category, double units,
                                          double value) {
  return strokes_across(frame, frame.horizontal, category, units, value);
}

std::vector<double> tick_values_with_cut(double from, double to, const Squeeze& cut,
                                         bool fixed_step, double step, double axis_length,
                                         double smallest_distance) {
  const double span = squeeze_value(to, cut) - squeeze_value(from, cut);
  double g = step;
  if (!(fixed_step && step > 0 && span / step <= 50)) {
    double raw = span / std::max(axis_length, 1.0) * smallest_distance;
    raw = std::isnan(raw) ? span / 50 : std::max(span / 50, raw);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double q = raw / p;
    g = q <= 1 ? p : q <= 2 ? 2 * p : q <= 5 ? 5 * p : 10 * p;
  }
  std::vector<double> out;
  if (!(g > 0) || !std::isfinite(g)) return out;
  const double first = std::ceil(from / g);
  const double last = std::floor(to / g + 1e-9);
  if (!std::isfinite(first) || !std::isfinite(last)) return out;
  // Walk the values below the cut and those above it, never the ones it removes, so that a
  // wide cut does not cost a step per value inside it.
  constexpr double most = 100000;  // per side; an axis never shows more
  auto take = [&](double k0, double k1) {
    for (double k = k0; k <= k1 && k - k0 < most; k += 1) {
      const double v = k * g;
      if (v <= cut.from + 1e-9 || v >= cut.to - 1e-9) out.push_back(v);
    }
  };
  const double below = std::min(last, std::floor((cut.from + 1e-9) / g) + 1);
  take(first, below);
  const double above = std::max({first, below + 1, std::ceil((cut.to - 1e-9) / g) - 1});
  if (std::isfinite(above)) take(above, last);
  return out;
}

TextBox text_box_sized(double x, double y, double w, double h, std::uint8_t placement,
                       bool horizontal) {
  double left = x - w / 2;  // centred (placement 1) unless moved
  double top = y - h / 2;
  if (!horizontal) {
    if (placement == 0)
      top = y - 2 - h;  // above
    else if (placement == 2)
      left = x + 2;  // right
    else if (placement == 3)
      left = x - 2 - w;  // left
  } else {
    if (placement == 0)
      left = x + 2;  // right
    else if (placement == 2)
      top = y + 2;  // below
    else if (placement == 3)
      top = y - 2 - h;  // above
  }
  return {left, top, left + w, top + h};
}

TextBox text_box_of(double x, double y, double text_width, float size, std::uint8_t placement,
                    bool horizontal) {
  const double h = static_cast<double>(1.2F * size + 3.0F);
  return text_box_sized(x, y, text_width + 6, h, placement, horizontal);
}

TextBox text_body_box(const ShapeBody::Text& text, const std::optional<std::string>& family,
                      bool bold) {
  const double width = measure_text(text.text, TextLook{family, text.size, bold}).width;
  return text_box_of(text.x, text.y, width, text.size, text.placement, text.horizontal);
}

std::vector<double> spread_along_axis(const std::vector<double>& centres,
                                      const std::vector<double>& sizes,
                                      const std::vector<std::pair<double, double>>& bounds) {
  const std::size_t n = centres.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(centres[a], centres[b]) < 0;
  });
  std::vector<double> out(centres);
  double a = -inf;
  for (std::size_t i : order) {
    const double r = sizes[i] / 2;
    a += r;
    out[i] = std::isnan(a) ? centres[i] : std::max(centres[i], a);
    if (!std::isnan(bounds[i].first)) out[i] = std::max(out[i], bounds[i].first);
    a = out[i] + r + 0.5;
  }
  double b = inf;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t i = *it;
    const double r = sizes[i] / 2;
    b -= r;
    if (!std::isnan(b)) out[i] = std::min(out[i], b);
    if (!std::isnan(bounds[i].second)) out[i] = std::min(out[i], bounds[i].second);
    b = out[i] - r - 0.5;
  }
  return out;
}

std::vector<AnnotationShape> layout_annotations(const ChartData& data, const Style& style,
                                                const PlotGeometry& geometry, float text_size,
                                                const std::vector<TextBox>& obstacles) {
  return AnnotationLayout(data, style, geometry, text_size, obstacles).run();
}

}  // namespace chart
