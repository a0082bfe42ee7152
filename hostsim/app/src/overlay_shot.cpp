#include "overlay_shot.h"

#include "chart_toolbar.h"

#include <QColor>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <chart/command_text.h>
#include <chart/numbers.h>
#include <chart/overlay_view.h>

#include "chart_handles.h"
#include "chart_host/chart_host.h"
#include "chart_menu.h"
#include "desktop/image.h"
#include "pane_ui/chart_overlay_sync.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace hostsim_app {

namespace {

struct OverlayShotRequest {
  std::vector<std::string> shot;  // NAME FILE
  std::vector<std::string> select;
  std::string hover;
  double scale = 1.0;
};

OverlayShotRequest& overlay_request() {
  static OverlayShotRequest requested;
  return requested;
}

// Room around the chart's box for the frame handles, 12 px outside it, and their size.
constexpr double overlay_margin = 32;
// The light slide under the transparent overlay.
constexpr std::uint32_t overlay_backdrop = 0xFFF4F5F7;

bool overlay_point_inside(const chart::TextBox& box, double x, double y) {
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

// What lies under a slide point, the topmost first: a value label, a column, the plot, the
// chart; with the tip a column shows.
void hover_at(chart::OverlayModel& overlay, double x, double y) {
  const chart::HandleModel& model = *overlay.layout;
  const chart::OverlayChart& chart = *overlay.geometry;
  overlay.hover_handle = chart::hit_grip(model, x, y);
  for (const chart::OverlayLabelBox& l : chart.labels)
    if (overlay_point_inside({l.x, l.y, l.x + l.width, l.y + l.height}, x, y)) {
      overlay.hover = chart::HitTarget{chart::HitTarget::Label{l.series, l.point}};
      return;
    }
  const chart::ChartData& data = model.chart.data;
  for (std::uint64_t s = 0; s < data.series.size(); ++s)
    for (std::uint64_t c = 0; c < data.categories.size(); ++c) {
      const auto bar = chart::bar_rect(chart.outline, s, c);
      if (!bar || !overlay_point_inside({bar->x0, bar->y0, bar->x1, bar->y1}, x, y)) continue;
      overlay.hover = chart::HitTarget{chart::HitTarget::Point{s, c}};
      const auto& values = data.series[s].values;
      chart::HoverTip tip;
      tip.x = x;
      tip.y = y;
      tip.first = data.series[s].name;
      tip.second = data.categories[c];
      if (c < values.size() && values[c])
        tip.third = chart::format_number(*values[c], model.chart.style.decimals,
                                         model.chart.style.magnitude);
      if (c < chart.outline.drawn.bars.size())
        for (const chart::GeometryBar& drawn : chart.outline.drawn.bars[c])
          if (drawn.series == s) tip.color = drawn.color;
      tip.flag = true;
      std::printf("hostsim: overlay hover: point %llu,%llu, tip \"%s\" \"%s\" \"%s\"\n",
                  static_cast<unsigned long long>(s), static_cast<unsigned long long>(c),
                  tip.first.c_str(), tip.second.c_str(), tip.third.c_str());
      overlay.tip = tip;
      return;
    }
  const chart::PlotFrame& f = chart.outline.frame;
  if (overlay_point_inside({f.left, f.top, f.left + f.width, f.top + f.height}, x, y))
    overlay.hover = chart::HitTarget{chart::HitTarget::Plot{}};
  else if (overlay_point_inside(chart.box, x, y))
    overlay.hover = chart::HitTarget{chart::HitTarget::Chart{}};
}

// Presses the --chart-drag grip and moves it through the points, printing each caption; the
// drag stays pressed at the last point.
int press_requested_drag(chart::OverlayModel& overlay, const std::vector<std::string>& drag) {
  const std::optional<HeldGrip> held = held_grip(*overlay.layout, drag[1]);
  if (!held) {
    std::fprintf(stderr, "hostsim: --chart-drag: the chart has no %s grip\n", drag[1].c_str());
    return 2;
  }
  chart::PressedTarget pressed{held->id, {}, {0, 0}};
  for (std::size_t i = 2; i < drag.size(); ++i) {
    const auto point = read_slide_point(drag[i]);
    if (!point) {
      std::fprintf(stderr, "hostsim: --chart-drag: not X,Y: %s\n", drag[i].c_str());
      return 2;
    }
    pressed.preview = chart::drag_preview_at(pressed, overlay, point->first, point->second);
    overlay.last_point = overlay.view.map(point->first, point->second);
    std::printf("hostsim: overlay drag %s to %g,%g: \"%s\"\n", drag[1].c_str(), point->first,
                point->second, pressed.preview ? pressed.preview->caption.c_str() : "");
  }
  overlay.pressed = std::move(pressed);
  return 0;
}

int write_overlay_picture(const chart::OverlayView& view, int width, int height, double scale,
                          const std::string& file) {
  try {
    pane_ui::install_pane_platform();
    auto window = pane_ui::UiWindow::create(QStringLiteral("ChartOverlayWindow"));
    window->set_clear_color(Qt::transparent);
    const int physical_width = static_cast<int>(std::lround(width * scale));
    const int physical_height = static_cast<int>(std::lround(height * scale));
    window->resize(physical_width, physical_height, scale);
    pane_ui::write_overlay_view(view, window->root());
    pane_ui::update_toolkit();
    desktop::Image picture(physical_width, physical_height, 0);
    window->render(picture.pixels);
    for (std::uint32_t& pixel : picture.pixels)
      pixel = desktop::blend_over(pixel, overlay_backdrop);
    window.reset();
    pane_ui::update_toolkit();
    if (auto written = desktop::write_png(picture, file); !written) {
      std::fprintf(stderr, "hostsim: --overlay-shot: %s\n", written.error().c_str());
      return 1;
    }
    std::printf("hostsim: chart overlay (%dx%d) written to %s\n", physical_width, physical_height,
                file.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hostsim: --overlay-shot: %s\n", e.what());
    return 1;
  }
}

}  // namespace

void add_overlay_shot_options(CLI::App& cli) {
  OverlayShotRequest& r = overlay_request();
  cli.add_option("--overlay-shot", r.shot,
                 "NAME FILE: write the chart overlay of the chart of the current slide with that "
                 "name or shape id to this PNG at --scale, over a light background (with "
                 "--overlay-select, --overlay-hover, and --chart-drag shown before its release)")
      ->expected(2);
  cli.add_option("--overlay-select", r.select,
                 "a chart element selected on the overlay: chart, plot, series:S, point:S,C, "
                 "category:C, label:S,C, axis:value, axis:category, legend, annotation:I, break "
                 "or gap:C (repeatable; with --overlay-shot)");
  cli.add_option("--overlay-hover", r.hover,
                 "X,Y: the pointer over the overlay in slide points (with --overlay-shot)");
}

bool overlay_shot_requested() {
  return !overlay_request().shot.empty();
}

void set_overlay_shot_scale(double scale) {
  overlay_request().scale = scale;
}

int run_requested_overlay_shot(hostsim::Host& host) {
  const OverlayShotRequest& r = overlay_request();
  if (!(r.scale >= 1.0) || r.scale > 4.0) {
    std::fprintf(stderr, "hostsim: --overlay-shot: the scale must be 1 to 4\n");
    return 2;
  }
  auto shape = toolbar_chart_shape(host, r.shot[0]);
  if (!shape) {
    std::fprintf(stderr, "hostsim: --overlay-shot: no chart %s on the current slide\n",
                 r.shot[0].c_str());
    return 2;
  }
  auto app = host.application();
  corvella::windows::BridgeChartHost chart_host(app);
  const double dpi = requested_chart_dpi();
  chart::SlotLayout layout;
  std::optional<chart::HandleModel> model = chart_handle_model(chart_host, shape->id, dpi, &layout);
  if (!model) return 2;
  chart::HostResult<chart::ShapeBox> box =
      chart_host.host_shape_by_id(static_cast<chart::ChartId>(shape->id));
  if (!box) {
    std::fprintf(stderr, "hostsim: --overlay-shot: %s\n", box.error().c_str());
    return 2;
  }
  const chart::TextBox frame{box->left, box->top, box->left + box->width, box->top + box->height};
  const double pixels_per_point = dpi / 72.0;
  chart::OverlayModel overlay;
  overlay.view = {overlay_margin - frame.left * pixels_per_point,
                  overlay_margin - frame.top * pixels_per_point, pixels_per_point,
                  pixels_per_point};
  overlay.geometry = chart::overlay_chart_of(*model, frame);
  // The engine's layout places the annotations' texts and lines and the legend.
  overlay.geometry->annotation_boxes = layout.text_boxes;
  if (!layout.lines.empty()) overlay.geometry->annotation_lines = layout.lines;
  overlay.geometry->legend_box = layout.legend_box;
  // The chart's eight frame handles stand 12 px outside its frame, unless the handle model already
  // holds grips of the frame on its corners and edges: one ring of frame handles is shown.
  const bool frame_grips =
      std::any_of(model->grips.begin(), model->grips.end(),
                  [](const chart::Grip& g) { return g.kind == chart::grip::frame; });
  if (!frame_grips) overlay.chart_frame = frame;
  overlay.layout = std::move(model);
  for (const std::string& text : r.select) {
    const std::optional<chart::MenuTarget> target = read_menu_target(text);
    const auto* element = target ? std::get_if<chart::HitTarget>(&*target) : nullptr;
    if (element == nullptr) {
      std::fprintf(stderr, "hostsim: --overlay-select: not a chart element: %s\n", text.c_str());
      return 2;
    }
    overlay.selection.push_back(*element);
  }
  if (!r.hover.empty()) {
    const auto point = read_slide_point(r.hover);
    if (!point) {
      std::fprintf(stderr, "hostsim: --overlay-hover: not X,Y: %s\n", r.hover.c_str());
      return 2;
    }
    overlay.last_point = overlay.view.map(point->first, point->second);
    hover_at(overlay, point->first, point->second);
  }
  const std::vector<std::string>& drag = requested_chart_drag();
  if (drag.size() >= 3 && toolbar_chart_shape(host, drag[0]) == shape)
    if (int rc = press_requested_drag(overlay, drag); rc != 0) return rc;

  chart::OverlayView view;
  chart::sync_overlay_ui(overlay, view);
  const int width = static_cast<int>(std::ceil(box->width * pixels_per_point + 2 * overlay_margin));
  const int height =
      static_cast<int>(std::ceil(box->height * pixels_per_point + 2 * overlay_margin));
  return write_overlay_picture(view, width, height, r.scale, r.shot[1]);
}

}  // namespace hostsim_app
