// Reading a chart back, syncing its style with the slide, and the record written with it.
#include "chart/facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "chart/annotate.h"
#include "chart/axis.h"
#include "chart/build.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/reshape.h"
#include "chart/waterfall.h"
#include "chart/workbook_gate.h"
#include "kinds/families.h"

namespace chart {
namespace {

// |a - b| <= max(|a|, |b|, 1) * 1e-6; a value that is not a number is left out of the maximum,
// and a difference that is not a number is never equal.
bool about_equal(double a, double b) {
  const double difference = std::fabs(a - b);
  if (std::isnan(difference)) return false;
  double largest = 1;
  if (!std::isnan(a)) largest = std::max(largest, std::fabs(a));
  if (!std::isnan(b)) largest = std::max(largest, std::fabs(b));
  return difference <= largest * 1e-6;
}

// The data the chart shows under its "other" setting (stacked and 100 % layouts only).
ChartData working_data(const ChartData& data, const Style& style) {
  const std::uint8_t upright = family_of(data.kind).value_layout();
  if (style.other && *style.other > 0 && (upright == 1 || upright == 2) &&
      *style.other < data.series.size()) {
    return data_with_other(data, static_cast<std::size_t>(*style.other));
  }
  return clone_chart_data(data);
}

std::optional<Tag> tag_on_shape(ChartHost& host, ChartId id) {
  HostResult<std::optional<std::string>> text = host.read_chart_tag(id);
  if (!text || !*text) return std::nullopt;
  json::Result<Tag> tag = parse_tag(**text);
  if (!tag) return std::nullopt;
  return std::move(*tag);
}

// Maps the typed texts bound to annotations from the old list onto the new one: each old
// annotation's partner is the first equal one of the new list not yet taken; texts without a
// partner are removed. Texts bound to labels stay as they are.
void remap_typed_texts(std::vector<TypedText>& typed, const std::vector<Annotation>& before,
                       const std::vector<Annotation>& after) {
  const bool any = std::any_of(typed.begin(), typed.end(), [](const TypedText& text) {
    return std::holds_alternative<TextAt::Annotation>(text.at.kind);
  });
  if (!any) return;
  std::vector<std::optional<std::size_t>> partner(before.size());
  std::vector<bool> taken(after.size(), false);
  for (std::size_t i = 0; i < before.size(); ++i) {
    for (std::size_t j = 0; j < after.size(); ++j) {
      if (!taken[j] && annotation_eq(before[i], after[j])) {
        taken[j] = true;
        partner[i] = j;
        break;
      }
    }
  }
  std::vector<TypedText> kept;
  kept.reserve(typed.size());
  for (TypedText& text : typed) {
    if (auto* at = std::get_if<TextAt::Annotation>(&text.at.kind)) {
      if (at->index >= partner.size() || !partner[at->index]) continue;
      at->index = *partner[at->index];
    }
    kept.push_back(std::move(text));
  }
  typed = std::move(kept);
}

// The legend a kind shows when the style leaves it unset.
LegendPlace default_legend(ChartKind kind, std::size_t series_count) {
  if (kind == ChartKind::pie || kind == ChartKind::doughnut) return LegendPlace::top;
  if (series_count < 2) return LegendPlace::hidden;
  return names_beside_kind(kind) ? LegendPlace::beside : LegendPlace::top;
}

bool beside_kind(ChartKind kind) {
  return names_beside_kind(kind);
}

void sync_legend(const NativeAxisSettings& native, ChartKind kind, std::size_t series_count,
                 Style& style) {
  if (kind == ChartKind::waterfall) return;
  const LegendPlace effective = style.legend.value_or(default_legend(kind, series_count));
  if (effective == LegendPlace::beside) {
    if (beside_kind(kind)) {
      if (native.has_legend) style.legend = LegendPlace::top;
    } else if (!native.has_legend) {
      style.legend = LegendPlace::hidden;
    }
    return;
  }
  if ((effective == LegendPlace::top) != native.has_legend) {
    style.legend = native.has_legend ? LegendPlace::top : LegendPlace::hidden;
  }
}

// A bound of the written (squeezed) axis in data units.
double unsqueeze_bound(double x, double from, double to, double room) {
  if (x <= from) return x;
  if (x >= from + room) return x + (to - from) - room;
  return (x - from) * (to - from) / room + from;
}

void sync_value_axis(const NativeAxisSettings& native, const std::optional<Tag>& stored,
                     const ChartData& work, Style& style) {
  // A chart that hides its value axis shows no bounds to read: it keeps the scale it was
  // written with, fixed or automatic.
  if (!native.value_axis) return;
  double low = native.minimum;
  double high = native.maximum;
  if (style.axes.cut && native.has_scale) {
    const Break& cut = *style.axes.cut;
    const double room = std::fabs(high - low) * cut.share;
    if (room > 0 && cut.to - cut.from > room) {
      low = unsqueeze_bound(low, cut.from, cut.to, room);
      high = unsqueeze_bound(high, cut.from, cut.to, room);
    }
  }
  if (stored && stored->scale && native.has_scale &&
      about_equal((*stored->scale)[0], native.minimum) &&
      about_equal((*stored->scale)[1], native.maximum)) {
    return;
  }
  if (!native.has_scale) {
    style.axis.reset();
    return;
  }
  Style automatic = copy_style(style);
  automatic.axis.reset();
  const std::optional<ValueRange> auto_axis = auto_value_axis(work, automatic);
  if (work.kind == ChartKind::waterfall || !style.axes.second.empty() || style.axes.cut) {
    if (auto_axis && about_equal(auto_axis->min, low) && about_equal(auto_axis->max, high)) {
      style.axis.reset();
    } else {
      style.axis = NumberPair{low, high};
    }
    return;
  }
  if (!native.minimum_auto || !auto_axis) {
    style.axis = NumberPair{low, high};
  } else {
    style.axis.reset();
  }
}

bool parses_as_number(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc{} && ptr == end;
}

}  // namespace

Style copy_style(const Style& style) {
  return style;  // every member is a value type: the copy is deep
}

ChartData restore_category_texts(ChartData data, const std::optional<Tag>& tag) {
  if (!tag || tag->names.size() != data.categories.size()) return data;
  for (std::size_t i = 0; i < data.categories.size(); ++i) {
    const std::string& name = tag->names[i];
    const std::optional<std::int64_t> day = parse_category_date(name);
    double number = 0;
    if (parses_as_number(data.categories[i], number)) {
      // Rounded to the nearest whole number, saturating at the 64-bit range.
      const double limit = 9223372036854775807.0;
      const bool inside = std::isfinite(number) && number > -limit && number < limit;
      const std::int64_t whole = inside       ? std::llround(number)
                                 : number < 0 ? std::numeric_limits<std::int64_t>::min()
                                              : std::numeric_limits<std::int64_t>::max();
      if (day && !std::isnan(number) && whole == *day) data.categories[i] = name;
    } else if (!day) {
      data.categories[i] = name;
    }
  }
  return data;
}

void drop_cache_claims(ChartData& data) {
  if (!data.scatter && data.kind != ChartKind::scatter && data.kind != ChartKind::bubble) {
    for (ChartSeries& series : data.series) {
      series.values.resize(data.categories.size());
      for (std::optional<double>& value : series.values)
        if (value && !std::isfinite(*value)) value.reset();
    }
    // A category with no name and no value in any series carries nothing (the data sheet keeps
    // no such row): the ones at the end, of a cache that claims more points than it holds, go.
    auto carries_nothing = [&](std::size_t k) {
      return data.categories[k].empty() &&
             std::ranges::none_of(data.series, [&](const ChartSeries& series) {
               return series.values[k].has_value();
             });
    };
    std::size_t kept = data.categories.size();
    while (kept > 0 && carries_nothing(kept - 1))
      --kept;
    data.categories.resize(kept);
    for (ChartSeries& series : data.series)
      series.values.resize(kept);
  }
}

namespace {

// A chart without the add-in's record that is the program's own waterfall (`adopted_waterfall`)
// reads as that waterfall, its data and totals from the columns the program wrote.
void read_adopted_waterfall(ChartHost& host, ChartId id, ChartData& data) {
  if (data.kind != ChartKind::stacked || data.series.size() < 8 || data.series[0].name != "Base")
    return;
  HostResult<Bytes> bytes = host.host_copied_chart(id);
  if (!bytes) return;
  auto copied = read_copied_package(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!copied) return;
  for (const CopiedPart& part : copied->parts) {
    if (part.rel_type != package_text::package_rel_type) continue;
    if (auto waterfall = adopted_waterfall(data, copied->chart_xml, part.bytes)) {
      data = std::move(*waterfall);
      return;
    }
  }
}

}  // namespace

HostResult<ChartData> read_chart_from_shape(ChartHost& host, ChartId id) {
  std::optional<Tag> tag = tag_on_shape(host, id);
  HostResult<ChartData> data = host.read_chart_data(id);
  if (!data) return std::unexpected(std::move(data.error()));
  ChartData restored = restore_category_texts(std::move(*data), tag);
  drop_cache_claims(restored);
  HostResult<ChartData> normal = normalize_chart_data(std::move(restored), tag);
  if (!normal) return normal;
  // A part without its caches draws from its workbook: every command and the data sheet work on
  // those cells, so that a change of kind, a swap or an added series keeps them.
  complete_from_workbook(host, id, *normal, tag);
  if (!tag) read_adopted_waterfall(host, id, *normal);
  return normal;
}

void sync_style_with_slide(ChartHost& host, ChartId id, const ChartData& data, Style& style) {
  // The data as the chart shows it.
  const ChartData work = working_data(data, style);

  // Annotations from the part shapes, one entry per annotation at its lowest number.
  std::vector<Annotation> old_list = std::move(style.annotations);
  std::vector<Annotation> from_shapes;
  HostResult<std::vector<GroupItem>> items = host.group_item_texts(id);
  if (!items) {
    from_shapes = old_list;
  } else {
    std::vector<PartTag> parts;
    for (const GroupItem& item : *items) {
      json::Result<PartTag> part = parse_part_tag(item.tag_text);
      if (!part) continue;
      const auto& kind = part->annotation.kind;
      if (std::holds_alternative<Annotation::Break>(kind) ||
          std::holds_alternative<Annotation::Gap>(kind) ||
          std::holds_alternative<Annotation::Names>(kind)) {
        continue;
      }
      parts.push_back(std::move(*part));
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const PartTag& a, const PartTag& b) { return a.number < b.number; });
    for (PartTag& part : parts) {
      const bool present =
          std::any_of(from_shapes.begin(), from_shapes.end(),
                      [&](const Annotation& a) { return annotation_eq(a, part.annotation); });
      if (!present) from_shapes.push_back(std::move(part.annotation));
    }
  }
  style.annotations = std::move(from_shapes);

  // Only those that apply, in drawing order; 4. typed texts follow their annotations.
  style.annotations = annotation_list(work, style);
  remap_typed_texts(style.typed, old_list, style.annotations);

  // 5.-10. What the native chart shows.
  HostResult<NativeAxisSettings> native = host.native_label_positions(id, work.kind);
  if (native) {
    const std::optional<Tag> stored = tag_on_shape(host, id);
    const std::size_t series_count = work.series.size();
    sync_legend(*native, work.kind, series_count, style);

    style.labels = native->has_data_labels;
    if (!style.axes.cut) {
      style.value_axis = native->value_labels;
      // A hidden value axis has no unit to read either: the stored spacing stays.
      if (native->value_axis)
        style.axes.spacing =
            native->has_major_unit ? std::optional<double>(native->major_unit) : std::nullopt;
    }
    if (native->has_gap) {
      const std::optional<std::int32_t> family_gap = family_of(work.kind).default_gap();
      const std::optional<std::int32_t> effective = style.gap ? style.gap : family_gap;
      if (!family_gap || effective != native->gap_width) style.gap = native->gap_width;
    }
    std::vector<std::uint64_t> second;
    for (std::uint64_t index : native->secondary_series) {
      if (index < series_count) second.push_back(index);
    }
    if (second != style.axes.second) {
      style.axes.second = std::move(second);
      if (style.axes.second.empty()) style.axes.second_scale.reset();
    }
    sync_value_axis(*native, stored, work, style);
  }

  // Annotations drawn against the secondary axis have no shapes: they are carried over.
  for (const Annotation& annotation : old_list) {
    if (!annotation_applies_to(annotation, work) ||
        !on_second_axis(work.kind, style.axes.second, annotation)) {
      continue;
    }
    const bool present =
        std::any_of(style.annotations.begin(), style.annotations.end(),
                    [&](const Annotation& a) { return annotation_eq(a, annotation); });
    if (!present) style.annotations.push_back(annotation);
  }

  // Moved labels the user reset on the slide are dropped.
  if (!style.moved.empty()) {
    std::vector<SeriesPoint> points;
    points.reserve(style.moved.size());
    for (const MovedLabel& moved : style.moved)
      points.push_back({moved.series, moved.category});
    HostResult<std::vector<std::uint8_t>> flags = host.native_chart_value(id, points);
    if (flags) {
      std::vector<MovedLabel> kept;
      for (std::size_t i = 0; i < style.moved.size(); ++i) {
        if (i < flags->size() && (*flags)[i] == 0) continue;
        kept.push_back(style.moved[i]);
      }
      style.moved = std::move(kept);
    }
  }
}

Tag chart_facts(const ChartData& data, Style style) {
  const ChartData work = working_data(data, style);

  // Annotations settled against the data, typed texts following them.
  std::vector<Annotation> before = style.annotations;
  style.annotations = annotation_list(work, style);
  remap_typed_texts(style.typed, before, style.annotations);

  // Moved labels stay only on points that still hold the value they were moved at.
  if (!style.moved.empty()) {
    const ChartData reference =
        work.kind == ChartKind::waterfall ? waterfall_bars(work) : clone_chart_data(work);
    std::vector<MovedLabel> kept;
    for (const MovedLabel& moved : style.moved) {
      if (moved.series >= reference.series.size()) continue;
      const auto& values = reference.series[moved.series].values;
      if (moved.category >= values.size() || !values[moved.category]) continue;
      const double v = *values[moved.category];
      if (!(std::fabs(v - moved.value) <= std::max(std::fabs(v), 1.0) * 1e-9)) continue;
      kept.push_back(moved);
    }
    style.moved = std::move(kept);
  }

  Tag tag;
  std::optional<ValueRange> axis;
  if (style.axis) {
    axis = ValueRange{(*style.axis)[0], (*style.axis)[1], std::nullopt};
  } else {
    axis = auto_value_axis(work, style);
  }

  if (axis && style.axes.cut) {
    const Break& cut = *style.axes.cut;
    const double span = cut.to - cut.from;
    const double rest = (axis->max - axis->min) - span;
    const double room = rest * cut.share / (1 - cut.share);
    if (span > 0 && rest > 0 && cut.share >= 0 && cut.share < 1 && span > room) {
      tag.cut = Squeeze{cut.from, cut.to, room};
      auto map = [&](double v) {
        if (cut.from >= v) return v;
        if (cut.to <= v) return v - span + room;
        return (v - cut.from) * room / span + cut.from;
      };
      axis->min = map(axis->min);
      axis->max = map(axis->max);
    }
  }

  if (detect_date_axis(work, style.axes.date.off)) tag.names = work.categories;

  if (std::optional<ValueRange> scale = plot_value_scale(work, style.axes.second, axis)) {
    tag.scale = NumberPair{scale->min, scale->max};
  }
  tag.data = data_fingerprint(data);
  tag.totals = work.totals;
  tag.v = 1;
  tag.kind = data.kind;
  tag.style = std::move(style);
  return tag;
}

bool has_scalable_value_axis(ChartKind kind) {
  switch (kind) {
    case ChartKind::stacked100:
    case ChartKind::bar_stacked100:
    case ChartKind::area100:
    case ChartKind::pie:
    case ChartKind::doughnut:
      return false;
    default:
      return true;
  }
}

HostResult<std::optional<HandlesChart>> load_handles_chart(ChartHost& host, ChartId id) {
  std::optional<Tag> tag = tag_on_shape(host, id);
  if (!tag || !has_scalable_value_axis(tag->kind)) return std::optional<HandlesChart>{};
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return std::unexpected(std::move(data.error()));
  Style style = std::move(tag->style);
  sync_style_with_slide(host, id, *data, style);

  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!box) return std::unexpected(std::move(box.error()));
  const ChartMetrics sizes = chart_metrics(host, box->width, box->height);
  HostResult<ThemePalette> colors = host.host_theme_colors();
  if (!colors) return std::unexpected(std::move(colors.error()));
  const ChartPlot plot = layout_with_other(*data, *colors, copy_style(style), sizes);

  // The plot's length along the value axis: its height, or its width for bars.
  const bool bars = family_of(data->kind).horizontal();
  float length = bars ? box->width : box->height;
  if (plot.plot_box) length *= bars ? plot.plot_box->w : plot.plot_box->h;
  HandlesChart chart{std::move(style), std::move(*data), static_cast<std::uint32_t>(id),
                     std::max(length, 1.0f)};
  return std::optional<HandlesChart>{std::move(chart)};
}

std::optional<ChartData> gallery_sample(std::string_view name) {
  if (name == waterfall_down_name) {
    return kinds_detail::waterfall_sample_values(
        {"Revenue", "Materials", "Labor", "Overhead", "Profit"},
        {100.0, -45.0, -25.0, -10.0, std::nullopt});
  }
  std::optional<ChartKind> kind = kind_by_id(name);
  if (!kind) return std::nullopt;
  return family_of(*kind).sample_sheet();
}

std::optional<std::string> gallery_icon(std::string_view name) {
  if (name == waterfall_down_name) return kinds_detail::waterfall_icon(false);
  std::optional<ChartKind> kind = kind_by_id(name);
  if (!kind) return std::nullopt;
  return family_of(*kind).icon();
}

}  // namespace chart
