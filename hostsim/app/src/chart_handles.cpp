#include "chart_handles.h"
#include "chart_handles_request.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <chart/command_text.h>
#include <chart/handles.h>
#include <chart/interpreter.h>
#include <chart/plot_drag.h>
#include <chart/toolbar_controller.h>

#include "bridge/object_model.h"
#include "chart_host/chart_host.h"
#include "chart_views.h"

namespace hostsim_app {

namespace {

constexpr std::string_view grip_names[] = {"end",          "anchor", "line",  "gap",     "scale",
                                           "second_scale", "label",  "frame", "plot",    "break",
                                           "spacing",      "angle",  "hole",  "bubbles", "other"};

std::string_view grip_name(std::uint8_t kind) {
  return kind < std::size(grip_names) ? grip_names[kind] : std::string_view("nothing");
}

std::shared_ptr<hostsim::Shape> find_shape(hostsim::Slide& slide, const std::string& chart) {
  if (auto shape = slide.find(std::string_view(chart))) return shape;
  std::int32_t id = 0;
  const auto [end, ec] = std::from_chars(chart.data(), chart.data() + chart.size(), id);
  if (ec == std::errc{} && end == chart.data() + chart.size()) return slide.find(id);
  return nullptr;
}

}  // namespace

std::optional<std::pair<double, double>> read_slide_point(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  double x = 0;
  double y = 0;
  const std::string_view xs = text.substr(0, comma);
  const std::string_view ys = text.substr(comma + 1);
  const auto rx = std::from_chars(xs.data(), xs.data() + xs.size(), x);
  const auto ry = std::from_chars(ys.data(), ys.data() + ys.size(), y);
  if (rx.ec != std::errc{} || rx.ptr != xs.data() + xs.size() || ry.ec != std::errc{} ||
      ry.ptr != ys.data() + ys.size())
    return std::nullopt;
  return std::make_pair(x, y);
}

namespace {

std::string box_text(const chart::TextBox& b) {
  return chart::float_log_text(b.left) + "," + chart::float_log_text(b.top) + " " +
         chart::float_log_text(b.right) + "," + chart::float_log_text(b.bottom);
}

std::string preview_text(const chart::DragOutcome& outcome) {
  std::string text;
  if (outcome.new_frame) text += "frame " + box_text(*outcome.new_frame);
  if (outcome.new_plot_box) text += ", plot " + box_text(*outcome.new_plot_box);
  if (!outcome.guide.empty()) {
    if (!text.empty()) text += "; ";
    text += "guide";
    for (const auto& [x, y] : outcome.guide)
      text += " " + chart::float_log_text(x) + "," + chart::float_log_text(y);
  }
  if (!outcome.highlight_boxes.empty()) {
    if (!text.empty()) text += "; ";
    text += std::to_string(outcome.highlight_boxes.size()) + " boxes, first " +
            box_text(outcome.highlight_boxes.front());
  }
  return text.empty() ? "none" : text;
}

int list_handles(chart::ChartHost& host, hostsim::Slide& slide, const std::string& name,
                 double dpi) {
  auto shape = find_shape(slide, name);
  if (!shape) {
    std::fprintf(stderr, "hostsim: --chart-handles: no chart %s on the current slide\n",
                 name.c_str());
    return 2;
  }
  std::optional<chart::HandleModel> model = chart_handle_model(host, shape->id, dpi);
  if (!model) return 1;
  std::printf("hostsim: chart %d: %zu grips, %zu segments\n", shape->id, model->grips.size(),
              model->segments.size());
  for (const chart::Grip& g : model->grips) {
    // A frame grip names the edges it moves (left, top, right, bottom), the others their end.
    const std::string end = g.kind == chart::grip::frame ? fmt::format("edges {}{}{}{}", g.end[0],
                                                                       g.end[1], g.end[2], g.end[3])
                                                         : fmt::format("end {}", g.end[0]);
    std::printf("hostsim:   grip %s (%u) %s at %s,%s\n", std::string(grip_name(g.kind)).c_str(),
                g.kind, end.c_str(), chart::float_log_text(g.x).c_str(),
                chart::float_log_text(g.y).c_str());
  }
  for (const chart::AnnotationSegment& s : model->segments)
    std::printf("hostsim:   segment of annotation %llu from %s,%s to %s,%s\n",
                static_cast<unsigned long long>(s.annotation), chart::float_log_text(s.x0).c_str(),
                chart::float_log_text(s.y0).c_str(), chart::float_log_text(s.x1).c_str(),
                chart::float_log_text(s.y1).c_str());
  return 0;
}

int drag_grip(hostsim::Host& host, hostsim::Presentation& deck,
              const std::vector<std::string>& drag, double dpi) {
  if (drag.size() < 3) {
    std::fprintf(stderr, "hostsim: --chart-drag: needs NAME GRIP X,Y [X,Y ...]\n");
    return 2;
  }
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = 2; i < drag.size(); ++i) {
    auto point = read_slide_point(drag[i]);
    if (!point) {
      std::fprintf(stderr, "hostsim: --chart-drag: not X,Y: %s\n", drag[i].c_str());
      return 2;
    }
    points.push_back(*point);
  }
  hostsim::Slide* slide = host.current_slide();
  std::shared_ptr<hostsim::Shape> shape = slide ? find_shape(*slide, drag[0]) : nullptr;
  if (!shape) {
    std::fprintf(stderr, "hostsim: --chart-drag: no chart %s on the current slide\n",
                 drag[0].c_str());
    return 2;
  }
  const int id = shape->id;
  auto app = host.application();
  corvella::windows::BridgeChartHost chart_host(app);
  std::optional<chart::HandleModel> model = chart_handle_model(chart_host, id, dpi);
  if (!model) return 1;
  const std::optional<HeldGrip> held = held_grip(*model, drag[1]);
  if (!held) {
    std::fprintf(stderr, "hostsim: --chart-drag: chart %d has no %s grip\n", id, drag[1].c_str());
    return 2;
  }
  const chart::GripId grip = held->id;
  std::printf("hostsim: chart %d: press %s at %s,%s at %g DPI\n", id, drag[1].c_str(),
              chart::float_log_text(held->grip.x).c_str(),
              chart::float_log_text(held->grip.y).c_str(), dpi);
  std::optional<chart::DragOutcome> last;
  for (const auto& [x, y] : points) {
    last = chart::grip_drag_outcome(*model, grip, x, y);
    if (!last) {
      std::printf("hostsim: move %g,%g: no outcome\n", x, y);
      continue;
    }
    std::printf("hostsim: move %g,%g: \"%s\"; preview %s; command %s\n", x, y,
                last->caption.c_str(), preview_text(*last).c_str(),
                last->command ? chart::command_log_text(*last->command).c_str() : "none");
  }
  if (!last || !last->command) {
    std::printf("hostsim: release: nothing to apply\n");
    return 0;
  }
  const std::string text = chart::command_log_text(*last->command);
  const std::size_t undo_before = host.undo_entry_count();
  corvella::windows::start_undo_entry(app.get());
  auto applied = chart::apply_chart_command(chart_host, static_cast<std::uint32_t>(id),
                                            std::move(*last->command));
  if (!applied) {
    std::printf("hostsim: release: chart %d: %s: %s\n", id, text.c_str(), applied.error().c_str());
    return 1;
  }
  const std::size_t undo_added = host.undo_entry_count() - undo_before;
  std::printf("hostsim: release: chart %d: %s, now chart %u (%zu undo %s added)\n", id,
              text.c_str(), applied->shape, undo_added, undo_added == 1 ? "entry" : "entries");
  return describe_chart(host, deck, static_cast<int>(applied->shape));
}

}  // namespace

// The handle model of the chart as the toolbar builds it when the chart is selected.
std::optional<chart::HandleModel> chart_handle_model(chart::ChartHost& host, int id, double dpi,
                                                     chart::SlotLayout* layout) {
  const auto shape = static_cast<std::uint32_t>(id);
  chart::HostResult<chart::LoadedChart> loaded = chart::load_toolbar_chart(host, shape);
  if (!loaded) {
    std::printf("hostsim: chart %d: %s\n", id, loaded.error().c_str());
    return std::nullopt;
  }
  chart::HostResult<chart::ShapeBox> box = host.host_shape_by_id(static_cast<chart::ChartId>(id));
  if (!box) {
    std::printf("hostsim: chart %d: %s\n", id, box.error().c_str());
    return std::nullopt;
  }
  chart::ToolbarController toolbar;
  chart::open_chart_overlay(toolbar, host, shape, *loaded, loaded->has_tag, *box);
  for (const std::string& line : toolbar.deferred_notes)
    std::printf("hostsim: chart: %s\n", line.c_str());
  std::optional<chart::HandleModel> model =
      chart::slot_handle_model(toolbar.slots.chart_slots.at(shape), 72.0 / dpi);
  if (!model) {
    std::printf("hostsim: chart %d has no handles\n", id);
    return model;
  }
  model->guides = chart::slide_snap_guides(host, shape);
  if (layout != nullptr && toolbar.slots.chart_slots.at(shape).layout)
    *layout = *toolbar.slots.chart_slots.at(shape).layout;
  return model;
}

std::optional<HeldGrip> held_grip(const chart::HandleModel& model, std::string_view name) {
  for (const chart::Grip& g : model.grips)
    if (grip_name(g.kind) == name) {
      // Pressed at the grip's own point, holding that grip even where another one lies close by.
      return HeldGrip{g, chart::grip_id_of(g)};
    }
  // Value labels are held by their box rather than by a grip point: "label" holds the first.
  if (name != "label" || model.labels.empty()) return std::nullopt;
  const chart::LabelHandle& label = model.labels.front();
  HeldGrip held;
  held.grip.kind = chart::grip::label;
  held.grip.x = label.left + label.width / 2;
  held.grip.y = label.top + label.height / 2;
  held.id.kind = chart::grip::label;
  held.id.first = label.series;
  held.id.second = label.point;
  return held;
}

int run_requested_chart_handles(hostsim::Host& host, hostsim::Presentation& deck) {
  HandleRequests& r = chart_handle_requests();
  if (!r.listed.empty()) {
    hostsim::Slide* slide = host.current_slide();
    if (!slide) {
      std::fprintf(stderr, "hostsim: --chart-handles: no current slide\n");
      return 2;
    }
    auto app = host.application();
    corvella::windows::BridgeChartHost chart_host(app);
    for (const std::string& name : r.listed)
      if (int rc = list_handles(chart_host, *slide, name, r.dpi); rc != 0) return rc;
  }
  if (!r.drag.empty()) return drag_grip(host, deck, r.drag, r.dpi);
  return 0;
}

}  // namespace hostsim_app
