// The shapes beside a chart: the annotation layout of the chart as it stands now, paired with
// the part shapes its group already holds by their part tags, becomes one list of edits. Parts
// that did not change get no edit, so a rebuild of an unchanged chart writes nothing and a
// user's restyling of an untouched part survives.
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "chart/annotate.h"
#include "chart/annotation_layout.h"
#include "chart/axis.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/label_parts.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/values.h"

namespace chart {

namespace {

constexpr double same_within = 0.25;

// A part found in the group, with its parsed tag. `item` points into the caller's item list, which
// must outlive this. `claimed` is set once a shape takes the part, and parts left unclaimed are
// deleted.
struct Existing {
  PartTag tag;
  const GroupItem* item = nullptr;
  bool claimed = false;
};

// The kind of chart is checked before the style, so an explicit legend setting cannot turn names
// on for a kind that has none. Without a setting, a single series gets no names and two or more
// do.
bool names_beside(const ChartData& data, const Style& style) {
  if (data.series.empty() || data.categories.empty()) return false;
  if (!names_beside_kind(data.kind)) return false;
  if (style.legend) return *style.legend == LegendPlace::beside;
  return data.series.size() > 1;
}

std::size_t body_points(const ShapeBody& body) {
  return std::visit(
      []<class T>(const T& b) -> std::size_t {
        if constexpr (std::is_same_v<T, ShapeBody::Text>)
          return 0;
        else
          return b.points.size();
      },
      body.body);
}

// The pointer leads into `body` itself, so it holds only as long as the shape does. It is null for
// text.
const PointList* body_point_list(const ShapeBody& body) {
  return std::visit(
      []<class T>(const T& b) -> const PointList* {
        if constexpr (std::is_same_v<T, ShapeBody::Text>)
          return nullptr;
        else
          return &b.points;
      },
      body.body);
}

// Gate for every pairing. `unchanged` reads the item's content as the same alternative the shape
// has, which would throw if the kinds differed. The point count must match too: a shape that goes
// from 4 points to 5 is not updated, its old part is deleted and a new one added.
bool kind_agrees(const AnnotationShape& shape, const GroupItem& item) {
  const bool text = std::holds_alternative<ShapeBody::Text>(shape.body.body);
  if (text) return std::holds_alternative<GroupText>(item.content);
  const auto* points = std::get_if<PointList>(&item.content);
  return points != nullptr && points->size() == body_points(shape.body);
}

// Brackets of growth rates and the three kinds of differences draw their lines differently, so
// a "line" part is only taken over by an annotation drawn the same way.
int line_class(const Annotation& a) {
  // Growth rates share class 1 with differences whose mode is 0, so their lines can take each
  // other over. Annotations that are neither, or that carry no mode, fall into class 4.
  if (std::holds_alternative<Annotation::Cagr>(a.kind)) return 1;
  std::optional<DifferenceMode> mode;
  if (auto* d = std::get_if<Annotation::Difference>(&a.kind)) mode = d->mode;
  if (auto* d = std::get_if<Annotation::LevelDifference>(&a.kind)) mode = d->mode;
  if (!mode) return 4;
  const auto byte = static_cast<std::uint8_t>(*mode);
  return byte == 0 ? 1 : byte == 1 ? 2 : 3;
}

// Expects a pair that passed `kind_agrees`.
bool unchanged(const AnnotationShape& shape, const GroupItem& item) {
  if (auto* text = std::get_if<ShapeBody::Text>(&shape.body.body)) {
    const auto& drawn = std::get<GroupText>(item.content);
    if (drawn.text != text->text) return false;
    // The wanted box is built from the drawn width and height, so only its position is compared. A
    // difference in size alone is no reason for an edit.
    const TextBox box = text_box_sized(text->x, text->y, drawn.width, drawn.height, text->placement,
                                       text->horizontal);
    return std::abs(drawn.left - box.left) <= same_within &&
           std::abs(drawn.top - box.top) <= same_within;
  }
  const PointList& drawn = std::get<PointList>(item.content);
  const PointList& wanted = *body_point_list(shape.body);
  if (drawn.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    // Written as a negated "within" so that a NaN coordinate counts as changed; a plain "greater
    // than" test would let it pass as the same.
    if (!(std::abs(drawn[i].first - wanted[i].first) <= same_within) ||
        !(std::abs(drawn[i].second - wanted[i].second) <= same_within))
      return false;
  }
  return true;
}

bool contains(const std::vector<Annotation>& list, const Annotation& a) {
  return std::any_of(list.begin(), list.end(),
                     [&](const Annotation& b) { return annotation_eq(a, b); });
}

// Squeezes a bound of the value range into a break of `room` units.
double squeezed_bound(double bound, double from, double to, double room) {
  // With a break from 20 to 80 squeezed to a room of 10, a bound of 10 stays, 50 becomes 20 + 10 *
  // 30 / 60 = 25, and 100 becomes 100 - 60 + 10 = 50. The division is reached only for a bound
  // strictly inside the break, so its divisor is above zero.
  if (bound <= from) return bound;
  if (bound >= to) return bound - (to - from) + room;
  return from + room * (bound - from) / (to - from);
}

// The plot area together with the chart's own value range, which `set_value_range` falls back on.
// The range stays 0 to 1 when the layout gives no value scale.
struct Plot {
  PlotGeometry geometry;
  double own_min = 0;
  double own_max = 1;
};

HostResult<Plot> plot_of(ChartHost& host, ChartId id, const ShapeBox& frame, const ChartPlot& plot,
                         const ChartData& data) {
  Plot out;
  // A plot box without a positive width and height is not used; the host is then asked for the
  // area it drew itself.
  const bool usable = plot.plot_box && plot.plot_box->w > 0 && plot.plot_box->h > 0;
  if (usable) {
    const Box& box = *plot.plot_box;
    PlotGeometry& g = out.geometry;
    // The box holds fractions of the frame: with a frame at 50 that is 400 wide, an x of 0.1 gives
    // a left edge of 90.
    g.left = frame.left + static_cast<double>(box.x) * frame.width;
    g.top = frame.top + static_cast<double>(box.y) * frame.height;
    g.width = static_cast<double>(box.w) * frame.width;
    g.height = static_cast<double>(box.h) * frame.height;
    if (plot.second_range) {
      g.second_axis = true;
      g.second_range = {plot.second_range->min, plot.second_range->max};
    }
    if (plot.scatter) g.x_range = NumberPair{plot.scatter->x_range.min, plot.scatter->x_range.max};
    if (plot.value_scale) {
      out.own_min = plot.value_scale->min;
      out.own_max = plot.value_scale->max;
    }
    g.horizontal = family_of(data.kind).horizontal();
    g.category_count = data.categories.size();
    g.value_break.reset();
  } else {
    HostResult<PlotGeometry> native = host.native_plot_area(id);
    if (!native) return std::unexpected(std::move(native.error()));
    out.geometry = std::move(*native);
    out.own_min = out.geometry.value_min;
    out.own_max = out.geometry.value_max;
  }
  // Set after both branches, so it also replaces whatever the host's geometry said.
  out.geometry.categories_on_edges = family_of(data.kind).family() == FamilyKind::area;
  return out;
}

// The value range the annotations are drawn against, with the axis break applied.
void set_value_range(PlotGeometry& g, const Plot& plot, const ChartData& data, const Style& style) {
  // A range fixed in the style wins over the computed one.
  std::optional<ValueRange> range;
  if (style.axis)
    range = ValueRange{(*style.axis)[0], (*style.axis)[1], std::nullopt};
  else
    range = auto_value_axis(data, style);
  // With no range to work from, the chart's own range stands and a break in the style is not
  // applied.
  if (!range) {
    g.value_min = plot.own_min;
    g.value_max = plot.own_max;
    return;
  }
  if (style.axes.cut) {
    const Break& cut = *style.axes.cut;
    const double d = cut.to - cut.from;
    // The share is the part of the shortened axis that the break takes up. For a range of 0 to
    // 100, a break from 20 to 80 and a share of 0.2: d is 60, rest is 40, room is 40 * 0.2 / 0.8 =
    // 10, and the axis then runs from 0 to 50, of which 10 is 0.2.
    const double rest = (range->max - range->min) - d;
    if (d > 0 && rest > 0 && cut.share >= 0 && cut.share < 1) {
      const double room = rest * cut.share / (1 - cut.share);
      // A break is applied only if it shortens the axis. Otherwise control falls through to the
      // next test, where the cut still selects the full range.
      if (d > room) {
        g.value_break = ValueBreak{cut.from, cut.to, room};
        g.value_min = squeezed_bound(range->min, cut.from, cut.to, room);
        g.value_max = squeezed_bound(range->max, cut.from, cut.to, room);
        return;
      }
    }
  }
  // These cases take both ends of the range and must be tested before the next one, which would
  // keep the chart's own minimum.
  if (data.kind == ChartKind::waterfall || !style.axes.second.empty() || style.axes.cut) {
    g.value_min = range->min;
    g.value_max = range->max;
    return;
  }
  // When annotations extend a computed range, only the upper end is taken from it; the lower end
  // stays where the chart has it.
  if (!style.axis && annotation_extent(data, style)) {
    g.value_min = plot.own_min;
    g.value_max = range->max;
    return;
  }
  g.value_min = range->min;
  g.value_max = range->max;
}

// On failure the text is empty and `written` is false. Callers go by `written`, since it decides
// whether a part may be added or its tag replaced.
std::string tag_text_or_log(ChartHost& host, ChartId id, const PartTag& tag, bool& written) {
  json::Result<std::string> text = write_part_tag(tag);
  written = text.has_value();
  if (written) return std::move(*text);
  host.host_log(
      fmt::format("chart {}: part \"{}\" has no tag ({})", id, tag.part, text.error().text()));
  return {};
}

// Appends an edit made in its place: a braced `PartEdit` moved into the list makes g++ 12 take
// the moved alternative of its variant for unset (-Wmaybe-uninitialized).
template <typename Edit>
void add_edit(std::vector<PartEdit>& edits, Edit edit) {
  edits.emplace_back().edit.template emplace<Edit>(std::move(edit));
}

}  // namespace

// Works in stages: pair shapes with parts of an equal annotation, let new annotations take over
// parts of ones that have gone, settle the numbers, then list the edits. Deletions come first, the
// rest follows in the order of `shapes`.
std::vector<PartEdit> part_edits(ChartHost& host, ChartId id, const std::vector<GroupItem>& items,
                                 const std::vector<AnnotationShape>& shapes) {
  // Pairing by part tag.
  std::vector<Existing> existing;
  // An item whose tag does not parse is left out here, so it is neither updated nor deleted.
  for (const GroupItem& item : items) {
    json::Result<PartTag> tag = parse_part_tag(item.tag_text);
    if (tag) existing.push_back({std::move(*tag), &item, false});
  }
  // The two lists tell which annotations have gone and which are new; the take-over pass below
  // depends on both.
  std::vector<Annotation> old_annotations;
  for (const Existing& part : existing)
    if (!contains(old_annotations, part.tag.annotation))
      old_annotations.push_back(part.tag.annotation);
  std::vector<Annotation> new_annotations;
  for (const AnnotationShape& shape : shapes)
    if (!contains(new_annotations, shape.annotation)) new_annotations.push_back(shape.annotation);

  // `part` points into `existing`, which must not grow from here on.
  struct Pairing {
    Existing* part = nullptr;
    std::optional<PartTag> new_tag;  // a part taken over from an annotation that has gone
  };
  std::vector<Pairing> pairs(shapes.size());
  // A part is claimed by one shape at most. If two parts carry the same tag, the first is paired
  // and the second ends up deleted.
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (Existing& part : existing) {
      if (part.claimed || !annotation_eq(part.tag.annotation, shapes[i].annotation) ||
          part.tag.part != shapes[i].id || !kind_agrees(shapes[i], *part.item))
        continue;
      part.claimed = true;
      pairs[i].part = &part;
      break;
    }
  }
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const AnnotationShape& shape = shapes[i];
    // Only shapes of an annotation that had no parts before may take one over. If an annotation
    // was there already and lacks a part, that part is added anew.
    if (pairs[i].part || contains(old_annotations, shape.annotation)) continue;
    for (Existing& part : existing) {
      if (part.claimed || contains(new_annotations, part.tag.annotation) ||
          part.tag.part != shape.id || !kind_agrees(shape, *part.item))
        continue;
      if (shape.id == "line" && line_class(part.tag.annotation) != line_class(shape.annotation))
        continue;
      part.claimed = true;
      pairs[i].part = &part;
      // The part gets the new annotation in its tag but keeps its old number.
      pairs[i].new_tag = PartTag{shape.annotation, part.tag.number, shape.id, shape.format};
      break;
    }
  }

  // Every annotation keeps one number for all its parts.
  std::vector<std::pair<Annotation, std::uint32_t>> numbers;
  auto number_of = [&](const Annotation& a) -> std::optional<std::uint32_t> {
    for (const auto& [annotation, n] : numbers)
      if (annotation_eq(annotation, a)) return n;
    return std::nullopt;
  };
  // The first paired shape of an annotation decides the number that its added parts will carry.
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (!pairs[i].part || number_of(shapes[i].annotation)) continue;
    const PartTag& tag = pairs[i].new_tag ? *pairs[i].new_tag : pairs[i].part->tag;
    numbers.emplace_back(shapes[i].annotation, tag.number);
  }
  // Fresh numbers start above the highest one in the group, counting parts about to be deleted:
  // with 0 and 3 present the next is 4, and with no parts it is 0.
  std::uint32_t next = 0;
  for (const Existing& part : existing)
    next = std::max(next, part.tag.number + 1);
  for (const AnnotationShape& shape : shapes) {
    if (number_of(shape.annotation)) continue;
    numbers.emplace_back(shape.annotation, next++);
  }

  // The edits.
  std::vector<PartEdit> edits;
  // Catches parts of annotations that have gone, surplus duplicates and parts whose kind or point
  // count no longer fits.
  for (const Existing& part : existing)
    if (!part.claimed) add_edit(edits, PartEdit::Delete{part.item->shape_id});
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const AnnotationShape& shape = shapes[i];
    const Pairing& pair = pairs[i];
    bool written = false;
    if (!pair.part) {
      // `number_of` has a value here, because the loops above gave a number to the annotation of
      // every shape.
      const PartTag tag{shape.annotation, *number_of(shape.annotation), shape.id, shape.format};
      std::string text = tag_text_or_log(host, id, tag, written);
      // A part drawn without its tag could never be paired again and each rebuild would add
      // another copy: it is not drawn at all.
      if (written) add_edit(edits, PartEdit::Add{shape, std::move(text)});
      continue;
    }
    // A change of format forces an update even if text and position are the same, and the tag is
    // rewritten so that the next rebuild compares against the new format.
    const bool format_changed = !(pair.part->tag.format == shape.format);
    if (pair.new_tag || format_changed) {
      PartTag tag = pair.new_tag ? *pair.new_tag : pair.part->tag;
      tag.format = shape.format;
      std::string text = tag_text_or_log(host, id, tag, written);
      std::optional<std::string> tag_text;
      if (written) tag_text = std::move(text);  // else the shape keeps its old tag
      add_edit(edits, PartEdit::Update{shape, std::move(tag_text), pair.part->item->shape_id,
                                       format_changed});
      continue;
    }
    if (!unchanged(shape, *pair.part->item))
      add_edit(edits, PartEdit::Update{shape, std::nullopt, pair.part->item->shape_id, false});
  }
  return edits;
}

// Runs through to `part_edits` even when nothing is to be drawn: `shapes` is then empty, so every
// tagged part in the group is deleted.
HostResult<void> build_annotation_parts(ChartHost& host, ChartId id, const ChartData& input,
                                        const Style& style) {
  // The shapes the group holds now.
  HostResult<std::vector<GroupItem>> items = host.group_item_texts(id);
  // Without the current parts nothing can be paired, and every shape would be added as a second
  // copy. The call therefore ends without edits and reports success.
  if (!items) return {};

  // The data as the chart shows them.
  const ChartData data = data_as_shown(input, style);

  // 3 to 8. The shapes the chart should have.
  std::vector<AnnotationShape> shapes;
  const bool drawn = style.axes.cut || !style.annotations.empty() || !style.axes.gaps.empty() ||
                     names_beside(data, style);
  if (drawn) {
    HostResult<ShapeBox> frame = host.host_shape_by_id(id);
    if (!frame) return std::unexpected(std::move(frame.error()));
    HostResult<ThemePalette> theme = host.host_theme_colors();
    if (!theme) return std::unexpected(std::move(theme.error()));
    const ChartMetrics metrics = chart_metrics(host, frame->width, frame->height);
    const ChartPlot plot = layout_with_other(input, *theme, copy_style(style), metrics);
    HostResult<Plot> prepared = plot_of(host, id, *frame, plot, data);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    PlotGeometry geometry = prepared->geometry;
    // Must come before the secondary axis and the annotation layout below, which both read the
    // value range from `geometry`.
    set_value_range(geometry, *prepared, data, style);

    // A copy, because a secondary axis replaces it with data converted for the layout, while
    // `data` is still needed for the labels.
    ChartData layout_data = clone_chart_data(data);
    if (!style.axes.second.empty()) {
      std::optional<ValueRange> secondary;
      if (geometry.second_axis)
        secondary = ValueRange{geometry.second_range[0], geometry.second_range[1], std::nullopt};
      const auto ranges = value_axis_range(
          data, style.axes, ValueRange{geometry.value_min, geometry.value_max, std::nullopt},
          secondary);
      layout_data =
          data_for_label_layout(data, style.axes.second, {ranges.first.min, ranges.first.max},
                                {ranges.second.min, ranges.second.max});
    }

    // Labels the user moved stand where they were put; annotations keep clear of them.
    std::vector<TextBox> obstacles;
    if (auto labels = label_parts(plot, data, style, metrics)) {
      for (const SlideLabel& label : labels_on_slide(std::move(*labels), frame->left, frame->top)) {
        const bool moved =
            std::any_of(style.moved.begin(), style.moved.end(), [&](const MovedLabel& m) {
              return m.series == label.row && m.category == label.point;
            });
        if (!moved) continue;
        // Turns position and size into edges: a label at 10, 20 that is 30 wide and 12 high
        // becomes 10, 20, 40, 32.
        obstacles.push_back(
            {label.left, label.top, label.left + label.width, label.top + label.height});
      }
    }

    HostResult<std::vector<float>> sizes = host.master_text_styles();
    // Sizes of 18, 12 and 0 give 12, as only positive ones count and the smallest is held between
    // 9 and 14. If the host has no sizes to give, 14 is used and the build goes on.
    const float text_size = sizes ? base_font_size(*sizes) : 14.0F;
    shapes = layout_annotations(layout_data, style, geometry, text_size, obstacles);
  }

  std::vector<PartEdit> edits = part_edits(host, id, *items, shapes);
  // The host is not called at all when there is nothing to change.
  if (edits.empty()) return {};
  return host.update_part_shapes(id, edits);
}

}  // namespace chart
