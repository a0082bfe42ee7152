/*
 * Turns the charts selected on a slide into toolbar steps and keeps the controller's memory of
 * what was last shown. A single chart whose size changed since the last pass is first fitted to
 * its new frame; then its slot is filled, its handles are made and its model is sent if it
 * differs. Several charts are counted by value axis for a common set of tools, and their slots are
 * filled one by one. Both paths share the controller's slot table, and queued updates are applied
 * before a slot is looked up, because an update can erase it.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "chart/annotation_layout.h"
#include "chart/axis.h"
#include "chart/build.h"
#include "chart/equality.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/model_json.h"
#include "chart/scale_tools.h"
#include "chart/toolbar_controller.h"

namespace chart {

namespace {

using StepKind = ToolbarStep::Kind;

// The toolbar forgets what it showed: the remembered selection and the record of its chart.
void forget_toolbar_selection(ToolbarController& controller) {
  // Without a remembered list the next single selection counts as changed, so the old size and
  // first id that stay behind cannot start a refit.
  controller.remembered_selection.reset();
  controller.loaded_chart.reset();
}

// Forgetting comes with the hiding: the next chart shown then gets its model sent again, even if
// it is the same one.
void hide_toolbar(ToolbarController& controller, ToolbarSteps& steps) {
  forget_toolbar_selection(controller);
  steps.push_back({StepKind::Hide});
}

// Finds a chart in the place list that sync_toolbar_chart fills; nothing is returned both when the
// list is not read yet and when the chart is not in it.
std::optional<ShapeBox> listed_frame(const SlotTable& table, ChartId id) {
  if (!table.chart_places) return std::nullopt;
  for (const ChartPlace& place : *table.chart_places)
    if (place.id == id) return place.frame;
  return std::nullopt;
}

std::optional<std::array<double, 2>> view_scale(const SlotTable& table) {
  if (!table.view_transform) return std::nullopt;
  return std::array<double, 2>{table.view_transform->dpi_factor, table.view_transform->scale_x};
}

// A failed read, a shape without a tag and a tag that does not parse all end as no model, so
// callers cannot tell them apart.
std::optional<Tag> stored_chart_model(ChartHost& host, ChartId id) {
  HostResult<std::optional<std::string>> text = host.read_chart_tag(id);
  if (!text || !*text) return std::nullopt;
  json::Result<Tag> tag = parse_tag(**text);
  if (!tag) return std::nullopt;
  return std::move(*tag);
}

// The tolerance is one millionth of the larger bound, but at least 1e-6, so that bounds near zero
// do not have to match exactly. For 100 and 100.00005 the difference 0.00005 is within 0.0001 and
// they agree. A NaN bound never agrees.
bool bounds_agree(double a, double b) {
  return std::abs(a - b) <= std::max({std::abs(a), std::abs(b), 1.0}) * 1e-6;
}

RefitOutcome failed(std::string message) {
  return {RefitOutcome::Kind::failed, 0, std::move(message)};
}

// Keeps the chart under its present id and only fits what stands around it. The first host error
// ends the work and its message goes into the outcome; frames already set are not put back here.
RefitOutcome rebuilt_parts(ChartHost& host, ChartId id, const ChartData& data, const Style& style) {
  // The group's frame part takes the chart's new box first: the parts are laid out in it.
  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!box) return failed(std::move(box.error()));
  if (HostResult<void> framed = host.group_item_frames(id, *box); !framed)
    return failed(std::move(framed.error()));
  if (HostResult<void> built = build_annotation_parts(host, id, data, style); !built)
    return failed(std::move(built.error()));
  return {};
}

// A pie or doughnut fits while its plot area stands within 3 points of where the layout puts it
// in the new frame; otherwise it is resized with its layout kept.
RefitOutcome refit_pie(ChartHost& host, ChartId id, const Tag& tag) {
  // Only a missing frame or a failed resize counts as a failure in this function. If the data, the
  // theme, the plot box or the native plot area cannot be had, there is nothing to compare, and
  // the chart is left as it stands.
  HostResult<ShapeBox> frame = host.host_shape_by_id(id);
  if (!frame) return failed(std::move(frame.error()));
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return {};
  Style style = copy_style(tag.style);
  sync_style_with_slide(host, id, *data, style);
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return {};
  const ChartMetrics metrics = chart_metrics(host, frame->width, frame->height);
  const ChartPlot plot = layout_with_other(*data, *theme, style, metrics);
  if (!plot.plot_box) return {};
  HostResult<PlotGeometry> native = host.native_plot_area(id);
  if (!native) return {};
  const double x = frame->left, y = frame->top, w = frame->width, h = frame->height;
  const Box& b = *plot.plot_box;
  // The layout's plot box is in fractions of the frame, so it is scaled and shifted before
  // comparing. With a frame at left 100 and width 400, a box at 0.25 is expected at 200: a native
  // left of 202 passes, 204 does not. All four measures have to pass.
  const bool fits = std::abs(native->left - (x + w * b.x)) <= 3.0 &&
                    std::abs(native->top - (y + h * b.y)) <= 3.0 &&
                    std::abs(native->width - w * b.w) <= 3.0 &&
                    std::abs(native->height - h * b.h) <= 3.0;
  if (fits) return {};
  ChartCommand resize{
      ChartCommand::Resize{style.layout, {frame->left, frame->top, frame->width, frame->height}}};
  HostResult<AppliedChart> applied =
      apply_chart_command(host, static_cast<std::uint32_t>(id), std::move(resize));
  if (!applied) return failed(std::move(applied.error()));
  // The command reports the shape that now holds the chart; the caller compares this id with the
  // one it passed in.
  return {RefitOutcome::Kind::repasted, static_cast<ChartId>(applied->shape), {}};
}

}  // namespace

// Decides by family how a chart follows its new frame. Bars and lines get their annotation parts
// rebuilt in place while the value scale still holds, and are written anew when the scale would
// come out differently. Charts without a stored model, of other families, or whose group texts
// cannot be read give an empty outcome.
RefitOutcome refit_resized_chart(ChartHost& host, ChartId id) {
  const std::optional<Tag> tag = stored_chart_model(host, id);
  if (!tag) return {};
  const std::uint8_t group = family_of(tag->kind).family_group();
  if (group == group_pie) return refit_pie(host, id, *tag);
  if (group != group_bars && group != group_line) return {};
  if (!host.group_item_texts(id)) return {};
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return failed(std::move(data.error()));
  // The slide's state is merged into a copy, so the stored tag keeps its own style until the
  // previous chart is put together below.
  Style style = copy_style(tag->style);
  sync_style_with_slide(host, id, *data, style);
  // With an axis set in the style no automatic scale is worked out, so there is nothing to compare
  // with the native one.
  if (style.axis) return rebuilt_parts(host, id, *data, style);
  HostResult<NativeAxisSettings> native = host.native_label_positions(id, data->kind);
  if (!native) return failed(std::move(native.error()));
  // A chart that hides its value axis keeps the scale its part was written with: only its parts
  // are laid out in the new frame.
  if (!native->value_axis) return rebuilt_parts(host, id, *data, style);
  std::optional<NumberPair> shown;
  if (native->has_scale) shown = NumberPair{native->minimum, native->maximum};
  std::optional<ValueRange> range = auto_value_axis(*data, style);
  if (range) {
    // A cut in the axis changes the range before the scale is derived from it, so the squeezed
    // bounds must be in place when plot_value_scale runs.
    const NumberPair squeezed = compress_break_range(style.axes.cut, range->min, range->max);
    range->min = squeezed[0];
    range->max = squeezed[1];
  }
  std::optional<NumberPair> drawn;
  if (std::optional<ValueRange> scale = plot_value_scale(*data, style.axes.second, range))
    drawn = NumberPair{scale->min, scale->max};
  // Two missing scales agree, one missing scale does not. A chart showing 0 to 100 for which 0 to
  // 120 is now worked out differs by 20 at the top, far beyond the tolerance, and goes on to the
  // rewrite.
  const bool agree =
      (!shown && !drawn) || (shown && drawn && bounds_agree((*shown)[0], (*drawn)[0]) &&
                             bounds_agree((*shown)[1], (*drawn)[1]));
  if (agree) return rebuilt_parts(host, id, *data, style);
  // The previous chart handed to the rewrite has the same data and the style as synced with the
  // slide, not the style first read from the tag.
  Tag before = *tag;
  before.style = copy_style(style);
  const PreviousChart previous{*data, std::move(before), ChangeOrigin::command};
  const Tag written = chart_facts(*data, copy_style(style));
  HostResult<ChartId> repasted =
      build_chart_package(host, id, *data, written, std::nullopt, &previous);
  if (!repasted) return failed(std::move(repasted.error()));
  return {RefitOutcome::Kind::repasted, *repasted, {}};
}

// Makes sure a chart has a slot. An existing slot is kept and costs no host read beyond the queued
// updates, which go first because one of them may erase this very slot. Only a failed load is
// returned as an error, so callers still look the slot up afterwards.
HostResult<void> refresh_chart_overlay(ToolbarController& controller, ChartHost& host, ChartId id,
                                       const ShapeBox& frame) {
  apply_pending_slot_updates(controller);
  if (slot_entry(controller.slots, id) != nullptr) return {};
  HostResult<LoadedChart> loaded = load_toolbar_chart(host, static_cast<std::uint32_t>(id));
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  open_chart_overlay(controller, host, static_cast<std::uint32_t>(id), *loaded, loaded->has_tag,
                     frame);
  return {};
}

// Runs one pass over the current selection. The remembered list has three states: none when
// nothing is remembered, empty for a single chart, and the full list for several. The list is
// taken by value because the several-chart path moves it into the controller at the end.
void track_chart_selection(ToolbarController& controller, ChartHost& host,
                           const RefreshContext& context, std::vector<ChartId> selected,
                           ToolbarSteps& steps) {
  if (selected.empty()) return;  // the caller hands at least one chart
  const ChartId first = selected.front();
  // The caller computed the view transform just before; without one nothing can be placed.
  if (!controller.slots.view_transform) return hide_toolbar(controller, steps);
  // This refills the place list if an update dropped it, so the frame looked up next is current.
  sync_toolbar_chart(controller, host);
  apply_pending_slot_updates(controller);
  std::optional<ShapeBox> frame = listed_frame(controller.slots, first);
  // The list holds only shapes with a chart tag and a readable frame, so another selected chart
  // has its frame read directly from the host.
  if (!frame) {
    HostResult<ShapeBox> read = host.host_shape_by_id(first);
    if (!read) return hide_toolbar(controller, steps);
    frame = *read;
  }
  // The flag is cleared whatever it held, so the end of a drag hides the overlay at most once.
  if (std::exchange(controller.end_drag, 0u) == 1) steps.push_back({StepKind::HideOverlay});

  if (selected.size() == 1) {
    // A remembered list with entries means several charts were shown before; going from those to
    // one of them is a change even if the first id is the same.
    bool changed = !controller.remembered_selection || controller.remembered_first_id != first ||
                   !controller.remembered_selection->empty();
    const bool resized = frame->width != controller.remembered_size[0] ||
                         frame->height != controller.remembered_size[1];
    // A size counts as resized only against the same chart's last pass. While a press is pending
    // or refitting is suspended, the new size is still remembered below without a refit.
    if (!changed && !controller.refit_suspended && context.press_pending == 0 && resized) {
      HostResult<std::optional<std::string>> tag = host.read_chart_tag(first);
      if (tag && *tag) {
        // The optional undo entry is opened before the refit, so that what the refit writes comes
        // after its start.
        if (context.start_undo_entry) context.start_undo_entry();
        const RefitOutcome refit = refit_resized_chart(host, first);
        if (refit.kind == RefitOutcome::Kind::failed) {
          controller.deferred_notes.push_back(
              fmt::format("annotations of shape {} not put in line: {}", first, refit.message));
        } else if (refit.kind == RefitOutcome::Kind::repasted && refit.id != first) {
          // The chart now lives under a new id, so the data sheet is told of the swap and this
          // pass stops: the slot and frame at hand belong to the old id. With the selection
          // forgotten, the next pass treats the new chart as changed.
          ToolbarStep replaced{StepKind::ReplaceDataSheetId};
          replaced.old_id = first;
          replaced.new_id = refit.id;
          steps.push_back(std::move(replaced));
          forget_toolbar_selection(controller);
          steps.push_back({StepKind::Paint});
          return;
        }
        // Older causes go first, then the edit drops this chart's slot and the place list. The
        // sync reads the places again, which yields the frame as it stands after the refit. A
        // failed refit comes this way too.
        apply_pending_slot_updates(controller);
        apply_slot_update(controller.slots, static_cast<std::uint32_t>(ToolbarCause::Edited),
                          static_cast<std::uint32_t>(first));
        controller.reread_ids = std::vector<ChartId>{first};
        sync_toolbar_chart(controller, host);
        apply_pending_slot_updates(controller);
        if (std::optional<ShapeBox> again = listed_frame(controller.slots, first)) frame = again;
        changed = false;
      }
    }
    if (HostResult<void> overlay = refresh_chart_overlay(controller, host, first, *frame);
        !overlay) {
      controller.deferred_notes.push_back(
          fmt::format("not for shape {}: {}", first, overlay.error()));
      return hide_toolbar(controller, steps);
    }
    apply_pending_slot_updates(controller);
    const ToolbarSlot* slot = slot_entry(controller.slots, first);
    if (slot == nullptr) return hide_toolbar(controller, steps);
    // The chart and its flag are copied out, so nothing below depends on the pointer into the slot
    // table.
    LoadedChart chart = slot->chart;
    const bool laid_out = slot->laid_out;
    if (handles_for_slot(controller, host, static_cast<std::uint32_t>(first), chart, laid_out,
                         *frame, view_scale(controller.slots)))
      controller.repaint_all = true;
    // The model travels only when the toolbar has none, has a different one, or the selection
    // changed. The step itself is pushed in any case, with its model left unset if there is
    // nothing new.
    const bool send =
        !controller.loaded_chart || !loaded_chart_eq(*controller.loaded_chart, chart) || changed;
    ToolbarStep show{StepKind::ApplyModel};
    if (send) show.model = chart;
    show.chart_id = first;
    show.refresh = changed;
    steps.push_back(std::move(show));
    // An empty list, not an absent one, marks a single chart; the test for a change at the top of
    // this branch relies on it.
    controller.remembered_selection = std::vector<ChartId>{};
    controller.remembered_position = {frame->left, frame->top};
    controller.remembered_size = {frame->width, frame->height};
    controller.remembered_first_id = first;
    controller.current_chart = CurrentChart{first, {}, *frame};
    controller.slots.toolbar_model = chart;
    controller.loaded_chart = std::move(chart);
    if (send || context.overlays_resumed != 0 || context.overlay_state == 2 ||
        !(context.overlay_chart_id == static_cast<std::uint32_t>(first) &&
          context.overlay_state == 1))
      controller.repaint_all = true;
    steps.push_back({StepKind::Paint});
    return;
  }

  // The order of the ids matters in this comparison. For an unchanged list no charts are read or
  // counted again and no tools step is pushed, but the slots are still brought up to date.
  const bool same_charts =
      controller.remembered_selection && *controller.remembered_selection == selected;
  if (!same_charts) {
    std::uint64_t charts = 0, scalable = 0, fixed = 0;
    for (ChartId id : selected) {
      std::optional<Tag> tag = stored_chart_model(host, id);
      if (!tag) continue;
      HostResult<ChartData> data = read_chart_from_shape(host, id);
      if (!data) continue;
      // The sync has to come before the axis is looked at below, because the slide may hold a
      // newer state than the tag.
      sync_style_with_slide(host, id, *data, tag->style);
      ++charts;
      if (!has_scalable_value_axis(tag->kind)) continue;
      ++scalable;
      if (tag->style.axis) ++fixed;
    }
    if (scalable == 0) return hide_toolbar(controller, steps);
    ToolbarStep tools{StepKind::ShowChartTools};
    tools.chart_count = static_cast<std::uint32_t>(selected.size());
    tools.first_count = scalable;
    // The flag needs at least two scalable charts, each with an axis set. Three readable charts,
    // two of them scalable and both with an axis, give a chart_count of 3, a first_count of 2, a
    // second_count of 3 and a true flag.
    tools.flag = scalable >= 2 && fixed == scalable;
    tools.second_count = charts;
    steps.push_back(std::move(tools));
  }
  // A chart that has no listed place or cannot be loaded is skipped, so it does not take the tools
  // away from the others.
  for (ChartId id : selected) {
    const std::optional<ShapeBox> place = listed_frame(controller.slots, id);
    if (!place) continue;
    if (!refresh_chart_overlay(controller, host, id, *place)) continue;
    apply_pending_slot_updates(controller);
    const ToolbarSlot* slot = slot_entry(controller.slots, id);
    if (slot == nullptr) continue;
    const LoadedChart chart = slot->chart;
    handles_for_slot(controller, host, static_cast<std::uint32_t>(id), chart, slot->laid_out,
                     *place, view_scale(controller.slots));
  }
  controller.current_chart = CurrentChart{first, selected, *frame};
  // No single chart stands behind the toolbar now. Clearing the loaded chart also makes a later
  // single selection send its model.
  controller.slots.toolbar_model.reset();
  controller.remembered_position = {frame->left, frame->top};
  controller.remembered_size = {frame->width, frame->height};
  controller.remembered_first_id = first;
  controller.remembered_selection = std::move(selected);
  controller.loaded_chart.reset();
  controller.repaint_all = true;
  steps.push_back({StepKind::Paint});
}

}  // namespace chart
