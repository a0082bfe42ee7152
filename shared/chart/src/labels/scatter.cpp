// Scatter and bubble labels: each label takes the least crowded of a fixed list of places
// around its point.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chart/label_layout.h"
#include "chart/numbers.h"

namespace chart {

namespace {

constexpr double tiny_value = 2.220446049250313e-16;

struct Rect {
  float left, top, width, height;
  float right() const { return left + width; }
  float bottom() const { return top + height; }
};

float overlap_area(const Rect& a, const Rect& b) {
  const float x = std::min(a.right(), b.right()) - std::max(a.left, b.left);
  const float y = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
  return x > 0 && y > 0 ? x * y : 0.0F;
}

// Liang-Barsky: the parameters t0 <= t1 of the part of the line inside the box, or none.
std::optional<std::pair<double, double>> clip(double x1, double y1, double dx, double dy,
                                              double left, double top, double right,
                                              double bottom) {
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
  double t0 = 0;
  double t1 = 1;
  for (int i = 0; i < 4; ++i) {
    if (std::abs(p[i]) < tiny_value) {
      if (q[i] < 0) return std::nullopt;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] > 0) {
      t1 = std::min(t1, r);
    } else {
      t0 = std::max(t0, r);
    }
    if (t0 > t1) return std::nullopt;
  }
  return std::pair{t0, t1};
}

struct ScatterLabel {
  std::string text;
  std::size_t row = 0;
  std::size_t group = 0;
  int pass = 0;
  std::size_t point = 0;
  float w = 0;
  float h = 0;
  float ax = 0;
  float ay = 0;
  float radius = 0;
  LabelSide side = LabelSide::right;
};

struct Placement {
  std::optional<LabelSide> side;  // else an offset from the default box
  float dx = 0;
  float dy = 0;
  bool ring = false;
};

Rect box_at(const ScatterLabel& l, LabelSide side, float gap) {
  const float d = gap + l.radius;
  switch (side) {
    case LabelSide::right:
      return {l.ax + d, l.ay - l.h / 2, l.w, l.h};
    case LabelSide::left:
      return {l.ax - d - l.w, l.ay - l.h / 2, l.w, l.h};
    case LabelSide::above:
      return {l.ax - l.w / 2, l.ay - d - l.h, l.w, l.h};
    case LabelSide::below:
      return {l.ax - l.w / 2, l.ay + d, l.w, l.h};
  }
  return {};
}

Rect box_at(const ScatterLabel& l, const Placement& p, float gap) {
  if (p.side) return box_at(l, *p.side, gap);
  Rect r = box_at(l, l.side, gap);
  r.left += p.dx;
  r.top += p.dy;
  return r;
}

// The text a label slot shows for a point.
std::string slot_text(const Style& style, const ScatterPoint& p, LabelColumn column) {
  const Signs signs = label_number_format(style, SignsScope::whole_chart());
  auto number = [&](const std::optional<double>& v) {
    return v && std::isfinite(*v) ? format_value_label(style, signs, *v) : std::string();
  };
  switch (column) {
    case LabelColumn::label:
      return p.name;
    case LabelColumn::second:
      return p.label;
    case LabelColumn::x:
      return number(p.x);
    case LabelColumn::y:
      return number(p.y);
    case LabelColumn::size:
      return number(p.size);
  }
  return {};
}

}  // namespace

std::vector<std::array<float, 4>> partition_segments(const ChartPlot& plot, const Style& style) {
  std::vector<std::array<float, 4>> out;
  if (!plot.scatter || !plot.plot_box) return out;
  const ValueRange xr = plot.scatter->x_range;
  const ValueRange yr = plot.value_scale.value_or(ValueRange{0, 1, std::nullopt});
  const double left = static_cast<double>(plot.plot_box->x) * plot.width;
  const double top = static_cast<double>(plot.plot_box->y) * plot.height;
  const double pw = static_cast<double>(plot.plot_box->w) * plot.width;
  const double ph = static_cast<double>(plot.plot_box->h) * plot.height;
  auto map_x = [&](double x) {
    return left + (xr.max != xr.min ? (x - xr.min) / (xr.max - xr.min) * pw : 0.0);
  };
  auto map_y = [&](double y) {
    return top + ph - (yr.max != yr.min ? (y - yr.min) / (yr.max - yr.min) * ph : 0.0);
  };
  for (const auto& annotation : style.annotations) {
    const auto* partition = std::get_if<Annotation::Partition>(&annotation.kind);
    if (partition == nullptr) continue;
    const double x1 = partition->from[0];
    const double y1 = partition->from[1];
    const double dx = partition->to[0] - x1;
    const double dy = partition->to[1] - y1;
    const auto t = clip(x1, y1, dx, dy, xr.min, yr.min, xr.max, yr.max);
    if (!t) continue;
    out.push_back({static_cast<float>(map_x(x1 + t->first * dx)),
                   static_cast<float>(map_y(y1 + t->first * dy)),
                   static_cast<float>(map_x(x1 + t->second * dx)),
                   static_cast<float>(map_y(y1 + t->second * dy))});
  }
  return out;
}

namespace {

// The labels to place, first labels by point, then second labels by point.
std::vector<ScatterLabel> scatter_labels_to_place(const ChartPlot& plot, const ChartData& data,
                                                  const Style& style) {
  const ScatterPlot& scatter = *plot.scatter;
  const std::size_t series_count = data.series.size();
  const bool second_on = scatter.labels[1].has_value();
  const auto points = scatter_points(data);
  std::vector<ScatterLabel> labels;
  for (int pass = 0; pass < (second_on ? 2 : 1); ++pass) {
    const auto& column = scatter.labels[static_cast<std::size_t>(pass)];
    if (!column) continue;
    for (const auto& marker : scatter.markers) {
      if (marker.point >= points.size()) continue;
      ScatterLabel l;
      l.text = slot_text(style, points[marker.point], *column);
      if (l.text.empty()) continue;
      l.group = marker.series;
      l.row = pass == 0 ? l.group : l.group + series_count;
      if (l.row >= plot.series_looks.size() || plot.series_looks[l.row].hidden) continue;
      l.pass = pass;
      l.point = marker.point;
      const TextSize size = measure_text(l.text, label_font(plot.formats, l.row, plot.label_size));
      l.w = size.width;
      l.h = size.height;
      l.ax = static_cast<float>(marker.cx);
      l.ay = static_cast<float>(marker.cy);
      l.radius = static_cast<float>(marker.radius);
      l.side = plot.series_looks[l.row].label_place == LabelPosition::bottom ? LabelSide::below
                                                                             : LabelSide::right;
      labels.push_back(std::move(l));
    }
  }
  return labels;
}

// What the labels placed so far leave to the next ones: the boxes they cover, the box of each
// point's first label (a second label goes right under or over it), and the rows that need
// leader lines.
struct ScatterTaken {
  struct First {
    std::size_t group;
    std::size_t point;
    Rect box;
  };
  std::vector<Rect> obstacles;
  std::vector<First> firsts;
  std::vector<bool> leader;

  void mark_leader(std::size_t row) {
    if (row < leader.size()) leader[row] = true;
  }
  const Rect* first_box(const ScatterLabel& l) const {
    for (const auto& r : firsts) {
      if (r.group == l.group && r.point == l.point) return &r.box;
    }
    return nullptr;
  }
  void take(const ScatterLabel& l, const Rect& box) {
    obstacles.push_back(box);
    if (l.pass == 0) firsts.push_back({l.group, l.point, box});
  }
};

// The labels the user moved stay where they were put, at their offsets from the default box.
// Gives them as placed, in label order, and marks them in `is_moved`.
std::vector<PlacedLabel> keep_moved_labels(const std::vector<ScatterLabel>& labels,
                                           const std::vector<MovedLabel>& moved, float zx, float zy,
                                           float gap, ScatterTaken& taken,
                                           std::vector<bool>& is_moved) {
  std::vector<PlacedLabel> moved_placed;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ScatterLabel& l = labels[i];
    const MovedLabel* found = nullptr;
    for (const auto& m : moved) {
      if (m.series == l.row && m.category == l.point) found = &m;
    }
    if (found == nullptr) continue;
    is_moved[i] = true;
    const Rect box =
        box_at(l, Placement{std::nullopt, found->offset[0] * zx, found->offset[1] * zy}, gap);
    taken.take(l, box);
    taken.mark_leader(l.row);
    moved_placed.push_back(
        PlacedLabel{l.text, l.row, l.point, box.left, box.top, box.width, box.height});
  }
  return moved_placed;
}

// The boxes the markers cover: a bubble's middle, half its radius each way; any other marker,
// its radius and a pixel more each way.
std::vector<Rect> scatter_marker_boxes(const ScatterPlot& scatter) {
  std::vector<Rect> marker_boxes;
  marker_boxes.reserve(scatter.markers.size());
  for (const auto& m : scatter.markers) {
    const float half = static_cast<float>(scatter.bubble ? m.radius * 0.5 : m.radius + 1);
    marker_boxes.push_back(
        Rect{static_cast<float>(m.cx) - half, static_cast<float>(m.cy) - half, 2 * half, 2 * half});
  }
  return marker_boxes;
}

// The places a label may take, best first: a second label right under, then over, its point's
// first label; the four sides of the point; then three rings of eight places around it, each
// ring further out.
void candidate_places(const ScatterLabel& l, float gap, const ScatterTaken& taken,
                      std::vector<Placement>& candidates) {
  candidates.clear();
  const Rect home = box_at(l, l.side, gap);
  if (l.pass == 1) {
    if (const Rect* first = taken.first_box(l)) {
      candidates.push_back(
          Placement{std::nullopt, first->left - home.left, first->bottom() + 2 - home.top, false});
      candidates.push_back(
          Placement{std::nullopt, first->left - home.left, first->top - 2 - l.h - home.top, false});
    }
  }
  for (LabelSide side : {LabelSide::right, LabelSide::left, LabelSide::above, LabelSide::below}) {
    candidates.push_back(Placement{side, 0, 0, false});
  }
  for (float factor : {1.0F, 1.8F, 2.8F}) {
    const float ring = (l.radius + l.h) * factor;
    for (int k = 0; k < 8; ++k) {
      const double angle = k * std::numbers::pi / 4;
      const float cx = l.ax + static_cast<float>(std::cos(angle)) * ring;
      const float cy = l.ay - static_cast<float>(std::sin(angle)) * ring;
      candidates.push_back(
          Placement{std::nullopt, cx - l.w / 2 - home.left, cy - l.h / 2 - home.top, true});
    }
  }
}

// The box around every candidate's box.
Rect candidates_reach(const ScatterLabel& l, const std::vector<Placement>& candidates, float gap) {
  Rect reach = box_at(l, candidates.front(), gap);
  for (const auto& candidate : candidates) {
    const Rect box = box_at(l, candidate, gap);
    const float right = std::max(reach.right(), box.right());
    const float bottom = std::max(reach.bottom(), box.bottom());
    reach.left = std::min(reach.left, box.left);
    reach.top = std::min(reach.top, box.top);
    reach.width = right - reach.left;
    reach.height = bottom - reach.top;
  }
  return reach;
}

// The boxes that reach into `reach`.
void boxes_within(const Rect& reach, const std::vector<Rect>& boxes, std::vector<Rect>& near) {
  near.clear();
  for (const auto& box : boxes) {
    if (overlap_area(reach, box) > 0) near.push_back(box);
  }
}

// What the label's candidates are scored against.
struct ScatterCrowd {
  const std::vector<Rect>& markers;
  const std::vector<Rect>& obstacles;
  const std::vector<std::array<float, 4>>& partitions;
  float width;
  float height;
};

// The least crowded candidate and its box: the area it shares with markers and placed labels,
// its whole area when it comes within 4 of the chart's edge and half of it for each partition
// line it crosses, weighted 5 % more for each candidate before it. The first that scores nothing
// wins at once.
std::pair<std::size_t, Rect> least_crowded(const ScatterLabel& l,
                                           const std::vector<Placement>& candidates, float gap,
                                           const ScatterCrowd& crowd) {
  std::size_t best = 0;
  float best_weighted = 0;
  Rect best_box{};
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const Rect box = box_at(l, candidates[c], gap);
    const float weight = 1 + 0.05F * static_cast<float>(c);
    // Scores only grow as areas are added: once this candidate's weighted score reaches the
    // best one it can no longer win.
    auto beaten = [&](float score) { return c > 0 && score * weight >= best_weighted; };
    float score = 0;
    for (const auto& m : crowd.markers)
      score += overlap_area(box, m);
    if (beaten(score)) continue;
    for (const auto& o : crowd.obstacles) {
      score += overlap_area(box, o);
    }
    if (beaten(score)) continue;
    if (box.left < 4 || box.top < 4 || box.right() > crowd.width - 4 ||
        box.bottom() > crowd.height - 4) {
      score += box.width * box.height;
    }
    for (const auto& seg : crowd.partitions) {
      if (clip(seg[0], seg[1], seg[2] - seg[0], seg[3] - seg[1], box.left, box.top, box.right(),
               box.bottom())) {
        score += 0.5F * box.width * box.height;
      }
    }
    if (score <= 0) {
      best = c;
      best_box = box;
      break;
    }
    const float weighted = score * weight;
    if (c == 0 || weighted < best_weighted) {
      best = c;
      best_weighted = weighted;
      best_box = box;
    }
  }
  return {best, best_box};
}

// Where one label not moved by the user went.
struct ScatterChosen {
  std::size_t label;
  Placement placement;
  Rect box;
};

// Every label row's points are hidden unless a plotted point of its group has that row.
void hide_unplotted_labels(ChartPlot& plot, const ChartData& data, std::size_t rows) {
  const std::size_t series_count = data.series.size();
  const std::size_t categories = data.categories.size();
  for (std::size_t row = 0; row < rows; ++row) {
    if (row >= plot.series_looks.size() || plot.series_looks[row].hidden) continue;
    const std::size_t group = row % std::max<std::size_t>(series_count, 1);
    LabelRow out(categories);
    for (std::size_t c = 0; c < categories; ++c)
      out[c].hidden = true;
    for (const auto& m : plot.scatter->markers) {
      if (m.series == group && m.point < categories) out[m.point].hidden = false;
    }
    plot.series_looks[row].labels = std::move(out);
  }
}

// Each chosen place goes into its point's label: a side other than the default as its position,
// any other place as its offset in the chart's share of its size.
void record_chosen(ChartPlot& plot, const std::vector<ScatterLabel>& labels,
                   const std::vector<ScatterChosen>& chosen, float zx, float zy) {
  for (const auto& c : chosen) {
    const ScatterLabel& l = labels[c.label];
    LabelRow& row = plot.series_looks[l.row].labels;
    if (l.point >= row.size()) continue;
    PointLabel& label = row[l.point];
    if (c.placement.side) {
      if (*c.placement.side != l.side) {
        static constexpr LabelPosition positions[] = {LabelPosition::right, LabelPosition::left,
                                                      LabelPosition::top, LabelPosition::bottom};
        label.position = positions[static_cast<std::size_t>(*c.placement.side)];
      }
    } else {
      label.offset = {c.placement.dx / zx, c.placement.dy / zy};
    }
  }
}

}  // namespace

void layout_scatter_labels(ChartPlot& plot, const ChartData& data, const Style& style,
                           const ChartMetrics& metrics, const std::vector<MovedLabel>& moved) {
  if (!plot.plot_box || !plot.scatter) return;
  ScatterPlot& scatter = *plot.scatter;
  const float width = metrics.width;
  const float height = metrics.height;
  const float zx = std::max(width - 8, 1.0F);
  const float zy = std::max(height - 8, 1.0F);
  const float gap = scatter.bubble ? 5.5F : 3.0F;
  const std::size_t series_count = data.series.size();
  const std::size_t rows = scatter.labels[1].has_value() ? 2 * series_count : series_count;

  const std::vector<ScatterLabel> labels = scatter_labels_to_place(plot, data, style);
  ScatterTaken taken;
  taken.leader.assign(rows, false);
  std::vector<bool> is_moved(labels.size(), false);
  std::vector<PlacedLabel> moved_placed =
      keep_moved_labels(labels, moved, zx, zy, gap, taken, is_moved);

  const auto partitions = partition_segments(plot, style);
  const std::vector<Rect> marker_boxes = scatter_marker_boxes(scatter);
  std::vector<ScatterChosen> chosen;
  std::vector<Placement> candidates;
  std::vector<Rect> near_markers;
  std::vector<Rect> near_obstacles;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (is_moved[i]) continue;
    const ScatterLabel& l = labels[i];
    candidate_places(l, gap, taken, candidates);
    // Only the markers and obstacles that reach the area of all candidates can score; the
    // others add nothing, so they are left out before the candidates are scored.
    const Rect reach = candidates_reach(l, candidates, gap);
    boxes_within(reach, marker_boxes, near_markers);
    boxes_within(reach, taken.obstacles, near_obstacles);
    const auto [best, best_box] = least_crowded(
        l, candidates, gap, ScatterCrowd{near_markers, near_obstacles, partitions, width, height});
    if (candidates[best].ring) taken.mark_leader(l.row);
    taken.take(l, best_box);
    chosen.push_back(ScatterChosen{i, candidates[best], best_box});
  }

  hide_unplotted_labels(plot, data, rows);
  record_chosen(plot, labels, chosen, zx, zy);

  std::vector<PlacedLabel> placed;
  placed.reserve(chosen.size() + moved_placed.size());
  for (const auto& c : chosen) {
    const ScatterLabel& l = labels[c.label];
    placed.push_back(
        PlacedLabel{l.text, l.row, l.point, c.box.left, c.box.top, c.box.width, c.box.height});
  }
  placed.insert(placed.end(), moved_placed.begin(), moved_placed.end());
  scatter.placed_labels = std::move(placed);
  std::vector<bool> leader = std::move(taken.leader);
  if (!scatter.group_markers.empty()) leader.push_back(false);
  scatter.leader_rows = std::move(leader);
}

}  // namespace chart
