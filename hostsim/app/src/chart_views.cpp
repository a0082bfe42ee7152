#include "chart_views.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chart/annotation_layout.h>
#include <chart/build.h>
#include <chart/facts.h>
#include <chart/model.h>

#include "bridge/shapes.h"
#include "chart_host/chart_host.h"
#include "hostsim/deck.h"

namespace hostsim_app {

namespace {

using corvella::windows::BridgeChartHost;
using corvella::windows::ComPtr;

// Shows the slide that holds the shape; false when no slide does.
bool show_slide_of(hostsim::Host& host, hostsim::Presentation& deck, int id) {
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    if (deck.slides[i]->find(id)) {
      host.go_to_slide(deck, static_cast<int>(i + 1));
      return true;
    }
  }
  return false;
}

std::string value_text(const std::optional<double>& v) {
  return v ? fmt::format("{:g}", *v) : "(empty)";
}

std::optional<chart::ShapeCommand> parse_command(std::string_view name, std::string_view arg) {
  using Tag = chart::ShapeCommand::Tag;
  if (name == "Delete") return chart::ShapeCommand{Tag::remove};
  if (name == "Copy") return chart::ShapeCommand{Tag::copy};
  if (name == "Cut") return chart::ShapeCommand{Tag::cut};
  if (name == "Duplicate") return chart::ShapeCommand{Tag::duplicate};
  if (name == "Nudge") {
    double dx = 1, dy = 0;
    if (!arg.empty() && std::sscanf(std::string(arg).c_str(), "%lf,%lf", &dx, &dy) != 2)
      return std::nullopt;
    return chart::ShapeCommand{Tag::nudge, 0, dx, dy};
  }
  static constexpr std::array<std::string_view, 4> orders{"Front", "Back", "Forward", "Backward"};
  static constexpr std::array<std::string_view, 8> aligns{"Left",   "Center", "Right",  "Top",
                                                          "Middle", "Bottom", "Across", "Down"};
  auto kind_of = [&](auto& names) -> std::optional<std::uint8_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == arg) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
  };
  if (name == "Order") {
    if (auto k = kind_of(orders)) return chart::ShapeCommand{Tag::order, *k};
  }
  if (name == "Align") {
    if (auto k = kind_of(aligns)) return chart::ShapeCommand{Tag::align, *k};
  }
  return std::nullopt;
}

// The chart's stored record, or why there is none to use.
std::expected<chart::Tag, std::string> stored_tag(chart::ChartHost& host, int chart_id) {
  auto text = host.read_chart_tag(chart_id);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected("the chart has no stored record");
  auto tag = chart::parse_tag(**text);
  if (!tag) return std::unexpected("its stored record can't be read");
  return std::move(*tag);
}

struct StoredChart {
  chart::Tag tag;
  chart::ChartData data;
};

// The chart's stored record and its data read back, or why either can't be used.
std::expected<StoredChart, std::string> stored_chart(chart::ChartHost& host, int chart_id) {
  auto tag = stored_tag(host, chart_id);
  if (!tag) return std::unexpected(std::move(tag.error()));
  auto data = chart::read_chart_from_shape(host, chart_id);
  if (!data) return std::unexpected(std::move(data.error()));
  return StoredChart{std::move(*tag), std::move(*data)};
}

std::string shape_box_text(const hostsim::Shape& shape) {
  return fmt::format("[{:g}, {:g}, {:g}, {:g}]", shape.left, shape.top, shape.width, shape.height);
}

// The shapes drawn beside the chart, in the order of its group.
void print_part_shapes(const hostsim::Shape& chart_shape) {
  auto group = chart_shape.parent_group.lock();
  if (!group) {
    std::printf("hostsim: chart %d stands alone: no part shapes\n", chart_shape.id);
    return;
  }
  std::size_t parts = 0;
  for (const auto& item : group->group_items) {
    const std::string tag = item->tags.get(std::string(corvella::windows::part_tag_name));
    if (tag.empty()) continue;
    ++parts;
    std::string text = item->has_text_frame ? item->text_frame.text : std::string();
    std::replace(text.begin(), text.end(), '\r', '/');
    std::printf("hostsim:   part \"%s\" %s %s%s\n", item->name.c_str(),
                shape_box_text(*item).c_str(), tag.c_str(),
                text.empty() ? "" : fmt::format(" text \"{}\"", text).c_str());
  }
  std::printf("hostsim: chart %d has %zu part shapes in group #%d\n", chart_shape.id, parts,
              group->id);
}

}  // namespace

int annotate_chart(hostsim::Host& host, hostsim::Presentation& deck, const std::string& request) {
  char* end = nullptr;
  const long id = std::strtol(request.c_str(), &end, 10);
  std::vector<std::string> kinds;
  bool readable = end != request.c_str() && *end == ':' && id > 0 && id <= INT32_MAX;
  if (readable) {
    std::string_view rest(end + 1);
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      kinds.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    readable = !kinds.empty() && std::ranges::all_of(kinds, [](const std::string& k) {
      return k == "totals" || k == "cagr";
    });
  }
  if (!readable) {
    std::fprintf(stderr, "hostsim: --annotate-chart: expected ID:totals|cagr[,...], not %s\n",
                 request.c_str());
    return 2;
  }
  const int chart_id = static_cast<int>(id);
  if (!show_slide_of(host, deck, chart_id)) {
    std::fprintf(stderr, "hostsim: --annotate-chart: no shape %d in the deck\n", chart_id);
    return 1;
  }
  BridgeChartHost chart_host(host.application());
  auto read = stored_chart(chart_host, chart_id);
  if (!read) {
    std::printf("hostsim: chart %d: %s\n", chart_id, read.error().c_str());
    return 1;
  }
  const chart::Tag& tag = read->tag;
  const chart::ChartData& data = read->data;
  chart::Tag changed = tag;
  changed.style = chart::copy_style(tag.style);
  for (const std::string& kind : kinds) {
    chart::Annotation annotation{chart::Annotation::Totals{}};
    if (kind == "cagr" && !data.categories.empty())
      annotation = chart::Annotation{chart::Annotation::Cagr{0, data.categories.size() - 1, 0}};
    changed.style.annotations.push_back(annotation);
  }
  // Written back as the add-in writes a changed chart: the chart patched, its part shapes drawn.
  const chart::PreviousChart previous{chart::clone_chart_data(data), tag,
                                      chart::ChangeOrigin::command};
  auto rebuilt =
      chart::build_chart_package(chart_host, chart_id, data, changed, std::nullopt, &previous);
  if (!rebuilt) {
    std::printf("hostsim: chart %d: %s\n", chart_id, rebuilt.error().c_str());
    return 1;
  }
  auto stored = chart_host.read_chart_tag(*rebuilt);
  std::printf("hostsim: chart %d annotated, now chart %d: %s\n", chart_id, *rebuilt,
              stored && *stored ? (*stored)->c_str() : "(no record)");
  if (auto shape = host.current_slide()->find(*rebuilt)) print_part_shapes(*shape);
  return 0;
}

int redraw_chart(hostsim::Host& host, hostsim::Presentation& deck, int chart_id) {
  if (!show_slide_of(host, deck, chart_id)) {
    std::fprintf(stderr, "hostsim: --redraw-chart: no shape %d in the deck\n", chart_id);
    return 1;
  }
  BridgeChartHost chart_host(host.application());
  auto read = stored_chart(chart_host, chart_id);
  if (!read) {
    std::printf("hostsim: chart %d: %s\n", chart_id, read.error().c_str());
    return 1;
  }
  const chart::Tag& tag = read->tag;
  const chart::ChartData& data = read->data;
  // The parts are drawn in the chart's group, beside its frame.
  auto framed = chart_host.ensure_chart_frame(chart_id);
  if (!framed) {
    std::printf("hostsim: chart %d: %s\n", chart_id, framed.error().c_str());
    return 1;
  }
  const std::uint64_t before = host.journal().next_seq();
  if (auto built = chart::build_annotation_parts(chart_host, chart_id, data, tag.style); !built) {
    std::printf("hostsim: chart %d: its part shapes weren't drawn: %s\n", chart_id,
                built.error().c_str());
    return 1;
  }
  std::size_t changes = 0;
  for (const hostsim::CallRecord& record : host.journal().records()) {
    if (record.seq < before) continue;
    if (record.kind != hostsim::CallKind::invoke || record.failed()) continue;
    if (record.access == hostsim::Access::put ||
        (record.access == hostsim::Access::call && (record.flags & DISPATCH_PROPERTYGET) == 0 &&
         record.member != "Item"))
      ++changes;
  }
  std::printf("hostsim: chart %d redrawn (%zu calls changed the slide)\n", chart_id, changes);
  if (auto shape = host.current_slide()->find(chart_id)) print_part_shapes(*shape);
  return 0;
}

int describe_chart(hostsim::Host& host, hostsim::Presentation& deck, int chart_id) {
  if (!show_slide_of(host, deck, chart_id)) {
    std::fprintf(stderr, "hostsim: --describe-chart: no shape %d in the deck\n", chart_id);
    return 1;
  }
  ComPtr<IDispatch> app = host.application();
  BridgeChartHost chart_host(app);
  auto shape = corvella::windows::find_shape_by_id(app.get(), nullptr, chart_id);
  if (!shape) {
    std::printf("hostsim: chart %d: %s\n", chart_id, shape.error().c_str());
    return 1;
  }
  auto chart = corvella::windows::dispatch_get_object(shape->get(), "Chart");
  if (!chart) {
    std::printf("hostsim: chart %d: %s\n", chart_id,
                corvella::windows::powerpoint_error(std::move(chart.error())).c_str());
    return 1;
  }
  auto read = corvella::windows::read_native_chart(shape->get(), chart_id, chart->get());
  if (!read) {
    std::printf("hostsim: chart %d: %s\n", chart_id,
                corvella::windows::powerpoint_error(std::move(read.error())).c_str());
    return 1;
  }
  std::printf("hostsim: chart %d: type %d, legend %s, frame [%g, %g, %g, %g], gap %s\n", chart_id,
              read->chart_type, read->has_legend ? "shown" : "hidden", read->frame.left,
              read->frame.top, read->frame.width, read->frame.height,
              read->gap_width ? std::to_string(*read->gap_width).c_str() : "none");
  for (const auto& s : read->series) {
    std::vector<std::string> values;
    for (const auto& v : s.values)
      values.push_back(value_text(v));
    std::printf("  series \"%s\": [%s]%s\n", s.name.c_str(),
                fmt::format("{}", fmt::join(values, ", ")).c_str(),
                s.labels ? " with data labels" : "");
  }
  if (auto labels = chart_host.native_point_positions(chart_id)) {
    for (const auto& l : labels->labels) {
      auto dragged = corvella::windows::read_point_labels(chart->get(), l.series, l.point);
      std::printf("  label %llu/%llu \"%s\" at [%g, %g, %g, %g]%s\n",
                  static_cast<unsigned long long>(l.series),
                  static_cast<unsigned long long>(l.point), l.text.c_str(), l.left, l.top, l.width,
                  l.height, dragged && *dragged ? " (dragged)" : "");
    }
    if (labels->has_legend)
      std::printf("  legend [%g, %g] to [%g, %g]\n", labels->legend.left, labels->legend.top,
                  labels->legend.right, labels->legend.bottom);
  } else {
    std::printf("  labels: %s\n", labels.error().c_str());
  }
  auto axis = chart_host.native_label_positions(chart_id, chart::ChartKind::clustered);
  if (axis && !axis->value_axis) {
    std::printf("  value axis: none\n");
  } else if (axis) {
    std::printf("  value axis: %s, major unit %s, labels %s\n",
                axis->has_scale ? fmt::format("{:g} to {:g}", axis->minimum, axis->maximum).c_str()
                                : "automatic",
                axis->has_major_unit ? fmt::format("{:g}", axis->major_unit).c_str() : "automatic",
                axis->value_labels ? "shown" : "hidden");
  } else {
    std::printf("  value axis: %s\n", axis.error().c_str());
  }
  if (auto tag = chart_host.read_chart_tag(static_cast<std::uint32_t>(chart_id)); tag && *tag)
    std::printf("  record: %s\n", (*tag)->c_str());
  return 0;
}

int edit_chart_group(hostsim::Host& host, hostsim::Presentation& deck, const std::string& request) {
  auto first = request.find(':');
  auto second = first == std::string::npos ? std::string::npos : request.find(':', first + 1);
  char* end = nullptr;
  long id = std::strtol(request.c_str(), &end, 10);
  std::optional<chart::ShapeCommand> command;
  if (first != std::string::npos && end == request.c_str() + first) {
    std::string_view rest(request);
    std::string_view name = rest.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::string_view arg = second == std::string::npos ? "" : rest.substr(second + 1);
    command = parse_command(name, arg);
  }
  if (!command) {
    std::fprintf(stderr, "hostsim: --edit-chart-group: expected ID:Command[:Argument], not %s\n",
                 request.c_str());
    return 2;
  }
  const int chart_id = static_cast<int>(id);
  if (!show_slide_of(host, deck, chart_id)) {
    std::fprintf(stderr, "hostsim: --edit-chart-group: no shape %d in the deck\n", chart_id);
    return 1;
  }
  ComPtr<IDispatch> app = host.application();
  BridgeChartHost chart_host(app);
  // The add-in keeps every chart in a group with its frame before it acts on it.
  auto framed = chart_host.ensure_chart_frame(chart_id);
  if (!framed) {
    std::printf("hostsim: chart %d: %s\n", chart_id, framed.error().c_str());
    return 1;
  }
  if (*framed) std::printf("hostsim: chart %d grouped with its frame\n", chart_id);
  // The user's selection: the chart's group (or the chart when it stands alone).
  auto shape = host.current_slide()->find(chart_id);
  auto group = shape->parent_group.lock();
  host.select_shapes({group ? group.get() : shape.get()});

  corvella::windows::start_undo_entry(app.get());
  auto answered = chart_host.edit_chart_group({chart_id}, *command);
  if (!answered) {
    std::printf("hostsim: edit-chart-group %s -> %s\n", request.c_str(), answered.error().c_str());
    return 1;
  }
  std::printf("hostsim: edit-chart-group %s -> charts [%s]\n", request.c_str(),
              fmt::format("{}", fmt::join(*answered, ", ")).c_str());
  std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
  return 0;
}

}  // namespace hostsim_app
