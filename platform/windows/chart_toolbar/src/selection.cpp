/*
 * Reads PowerPoint's selection through IDispatch calls, decides which charts the toolbar serves
 * and brings the toolbar window, overlay and task pane into line. refresh_toolbar first calls
 * sync_toolbar_with_selection, then publishes the outcome to the hooks, the selection frame, the
 * pane and the slide tools. The sync decides while it holds the controller and only gathers
 * ToolbarSteps; run_toolbar_step carries them out after release, since hiding the toolbar takes
 * the controller again. Served charts live in the controller's selected_ids and are taken out of
 * PowerPoint's own selection, while shapes_kept_beside_charts remembers what stayed selected
 * there.
 */
#include "chart_toolbar/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "base/spans.h"
#include "bridge/application.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart_host/chart_host.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "datasheet/datasheet.h"
#include "datasheet/sheet_window.h"
#include "slide_tools/boxes.h"
#include "slide_tools/color_tools.h"

namespace corvella::windows {

namespace {

thread_local RefreshNeighbours refresh_links;
thread_local PublishedSelection last_published;
thread_local bool pane_refresh_flag = false;

using StepKind = ToolbarStep::Kind;

std::string call_error(DispatchError error) {
  return powerpoint_error(std::move(error));
}

// ActiveWindow, its Selection and the selection's Type.
struct SelectionRead {
  ComPtr<IDispatch> window;
  ComPtr<IDispatch> selection;
  std::int32_t type = 0;
};
// The first call that fails ends the read, and its error goes to the caller, so a SelectionRead is
// either complete or absent.
DispatchResult<SelectionRead> active_selection_of(IDispatch* application) {
  auto window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::unexpected(std::move(window.error()));
  auto selection = dispatch_get_object(window->get(), "Selection");
  if (!selection) return std::unexpected(std::move(selection.error()));
  auto type = dispatch_get_i32(selection->get(), "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  return SelectionRead{std::move(*window), std::move(*selection), *type};
}

// The slide of the window's view, or nothing.
std::optional<ComPtr<IDispatch>> view_slide(IDispatch* window) {
  auto view = dispatch_get_object(window, "View");
  if (!view) return std::nullopt;
  auto slide = dispatch_get_object(view->get(), "Slide");
  if (!slide) return std::nullopt;
  return std::move(*slide);
}

// The shape bearing a chart for this shape, or for the group that holds it.
std::optional<ComPtr<IDispatch>> chart_bearer(IDispatch* shape) {
  // The object returned may be another one than the shape passed in, so callers read the Id from
  // the result and not from the selected shape.
  if (auto own = shape_has_chart(shape)) return own;
  if (auto group = shape_child(shape)) return shape_has_chart(group->get());
  return std::nullopt;
}

bool is_locked_host(ToolbarSlideObjects& host, std::int32_t id) {
  BridgeChartHost bridge(host.application, host.slide);
  return bridge.chart_locked(id);
}

bool has_program_tag(ToolbarSlideObjects& host, std::int32_t id) {
  BridgeChartHost bridge(host.application, host.slide);
  // A tag that cannot be read counts as no tag, and sync_toolbar_with_selection then sorts the
  // chart among those that are not ours.
  auto tag = bridge.read_chart_tag(id);
  return tag && tag->has_value();
}

void log_line(std::string_view text) {
  write_addin_log(std::string("chart toolbar: ") + std::string(text));
}

// The main overlay host's fields for the toolbar update, and whether a suspended chart window
// was resumed.
RefreshContext refresh_context(IDispatch* application) {
  RefreshContext context;
  ChartOverlaysStandIn& overlays = chart_overlays();
  // An overlay that is hidden or has no chart leaves both overlay fields at their defaults.
  if (overlays.main && overlays.main->shown && overlays.main->chart_key) {
    context.overlay_chart_id = static_cast<std::uint32_t>(*overlays.main->chart_key);
    context.overlay_state = overlays.main->interactive ? 1 : 0;
  }
  // The lambda keeps a bare pointer, so the context must not be used after the caller lets go of
  // its application object.
  context.start_undo_entry = [application] { start_undo_entry(application); };
  return context;
}

// Resumes the suspended chart windows; whether one was suspended.
bool resume_chart_windows() {
  ChartOverlaysStandIn& overlays = chart_overlays();
  bool any = false;
  // The exchange stands before "|| any" on purpose: the other way round, the first true value
  // would short-circuit the rest and leave later windows marked as suspended.
  if (overlays.main) any = std::exchange(overlays.main->suspended, false) || any;
  for (auto&& suspended : overlays.slot_hosts_suspended)
    any = std::exchange(suspended, false) || any;
  if (overlays.hosts.resume) overlays.hosts.resume();
  return any;
}

// Our charts leave the presentation's selection: the served ones, and those of ours that a
// Shift press on a served chart took out of the served set (the press selected it in the
// presentation again; left there, it would be the presentation's and ours at once).
void take_ours_out(IDispatch* application, const std::vector<std::int32_t>& found) {
  std::vector<std::int32_t> ids;
  if (ToolbarController& controller = thread_state(); controller.selected_ids)
    ids = *controller.selected_ids;
  ids.insert(ids.end(), found.begin(), found.end());
  auto range = selection_shape_range(application);
  const std::vector<ComPtr<IDispatch>> shapes =
      range ? std::move(*range) : std::vector<ComPtr<IDispatch>>{};
  // Shapes that are not charts always stay in this list, as do charts whose id is in neither set.
  const std::vector<ComPtr<IDispatch>> kept = other_selected_shapes(shapes, ids);
  std::vector<std::int32_t>& beside = shapes_kept_beside_charts();
  // Rebuilt on each run, so it names just the shapes that stay selected in PowerPoint now;
  // toolbar_shape_ids reads it later.
  beside.clear();
  for (const ComPtr<IDispatch>& shape : kept)
    if (auto id = dispatch_get_i32(shape.get(), "Id")) beside.push_back(*id);
  DispatchResult<void> done{};
  // With charts 5 and 8 and a text box selected and ids {5, 8}, kept holds the box alone, and 1 <
  // 3 selects just the box. If kept is as long as shapes, nothing of ours was selected and
  // PowerPoint is not touched.
  if (kept.empty())
    done = unselect_all(application);
  else if (kept.size() < shapes.size())
    done = select_shapes(kept);
  if (!done) log_line("ours not taken out of PowerPoint's selection: " + call_error(done.error()));
}

void apply_model(ToolbarWindowRecord& record, ToolbarStep& step) {
  pane_ui::ToolbarModel* model = record.model.get();
  if (model != nullptr && model->in_use) return;  // the interface is busy: the model is dropped
  std::optional<core::ThemePalette> theme;
  // The colours are read on a full refresh, or when none have been stored yet; other updates use
  // the stored ones and spare the calls.
  if (step.refresh || !record.theme_colors) {
    if (auto application = current_application()) {
      if (auto colors = host_theme_colors(application->get())) theme = *colors;
    }
  }
  if (step.refresh) {
    if (model != nullptr) pane_ui::reset_toolbar_model(*model);
    std::vector<chart::HitTarget> targets;
    const ChartOverlaysStandIn& overlays = chart_overlays();
    // The overlay's selection on this chart, or on the chart a command of the toolbar replaced
    // by it (the overlay follows the new chart only once it is shown).
    const std::optional<std::pair<chart::ChartId, chart::ChartId>> replaced =
        std::exchange(record.replaced_chart, std::nullopt);
    // If a command replaced chart 7 by chart 12, the overlay may still carry key 7 when the step
    // for 12 arrives. The pair (7, 12) then matches and the selected elements carry over. The
    // exchange above takes the pair, so it counts for one refresh only.
    const bool on_chart = overlays.main && (overlays.main->chart_key == step.chart_id ||
                                            (replaced && replaced->second == step.chart_id &&
                                             overlays.main->chart_key == replaced->first));
    if (on_chart && overlays.main->model_free) targets = overlays.main->selection;
    if (model != nullptr) pane_ui::set_toolbar_selection(*model, targets);
    // Moved only after the model has been given the list; the other way round the model would see
    // no targets.
    record.chart_state->targets = std::move(targets);
    // If the colours could not be read, those of an earlier refresh stay in use.
    if (theme) record.theme_colors = theme;
  }
  if (step.model) {
    auto shown = pane_ui::toolbar_chart_of(std::move(*step.model),
                                           record.theme_colors ? record.theme_colors : theme);
    record.chart_state->chart = shown;
    // The record describes either one chart or several: this function clears several, and
    // show_chart_tools clears chart.
    record.chart_state->several.reset();
    if (model != nullptr) pane_ui::refresh_toolbar_model(*model, shown);
  }
  // The window shows the rows of this chart and its selected elements, with their values.
  if (model != nullptr && (step.refresh || step.model)) pane_ui::set_button_groups(*model);
}

void show_chart_tools(ToolbarWindowRecord& record, const ToolbarStep& step) {
  pane_ui::ToolbarModel* model = record.model.get();
  if (model != nullptr && model->in_use) return;
  record.chart_state->chart.reset();
  record.chart_state->targets.clear();
  pane_ui::SeveralCharts charts;
  charts.count = static_cast<int>(step.chart_count);
  // A comparison between charts needs at least two: a count of 1 leaves the button disabled and 2
  // enables it. The same rule holds for size_align_enabled with its own count.
  charts.same_scale_enabled = step.first_count > 1;
  charts.same_scale_on = step.flag;
  charts.size_align_enabled = step.second_count > 1;
  record.chart_state->several = charts;
  if (model != nullptr) pane_ui::show_several_charts(*model, charts);
}

}  // namespace

RefreshNeighbours& refresh_neighbours() {
  return refresh_links;
}

PublishedSelection& published_selection() {
  return last_published;
}

bool& pane_refresh_posted() {
  return pane_refresh_flag;
}

std::expected<std::vector<ComPtr<IDispatch>>, std::string> selection_shape_range(
    IDispatch* application) {
  auto read = active_selection_of(application);
  if (!read) return std::unexpected(call_error(std::move(read.error())));
  // Any other selection type is an empty list and not an error, so callers can tell "no shapes"
  // from "could not be read".
  if (read->type != 2 && read->type != 3) return std::vector<ComPtr<IDispatch>>{};
  auto range = dispatch_get_object(read->selection.get(), "ShapeRange");
  if (!range) return std::unexpected(call_error(std::move(range.error())));
  auto items = dispatch_collection_items(range->get());
  if (!items) return std::unexpected(call_error(std::move(items.error())));
  return std::move(*items);
}

std::optional<SelectionCharts> selection_charts(ToolbarSlideObjects& host) {
  auto read = active_selection_of(host.application.get());
  // No value means there is nothing to go by, and the sync then checks the charts it already
  // serves. Any type but 2 that is not 0 is a valid answer instead: no charts, but something else
  // selected.
  if (!read || read->type == 0) return std::nullopt;
  if (read->type != 2) return SelectionCharts{{}, true};
  auto shapes = selection_shape_range(host.application.get());
  if (!shapes) return std::nullopt;
  SelectionCharts found;
  bool started = false;
  for (const ComPtr<IDispatch>& shape : *shapes) {
    // Shapes are tested with chart_group_id until the first chart turns up, and with chart_bearer
    // from then on; a shape that yields no id is passed over in both phases.
    if (!started) {
      if (std::optional<std::int32_t> id = chart_group_id(shape.get())) {
        started = true;
        found.ids.push_back(*id);
      }
      continue;
    }
    std::optional<ComPtr<IDispatch>> bearer = chart_bearer(shape.get());
    if (!bearer) continue;
    if (auto id = dispatch_get_i32(bearer->get(), "Id")) found.ids.push_back(*id);
  }
  std::optional<ComPtr<IDispatch>> slide = view_slide(read->window.get());
  if (!slide) return std::nullopt;
  // Written only once all reads have succeeded, so after a failure the host still has its earlier
  // slide.
  host.slide = std::move(*slide);
  // Three selected shapes of which two gave an id make 2 < 3, so something beside the charts is
  // selected.
  found.other_shapes = found.ids.size() < shapes->size();
  return found;
}

std::optional<std::vector<std::int32_t>> selected_native_charts(ToolbarSlideObjects& host) {
  IDispatch* application = host.application.get();
  auto shows = dispatch_get_object(application, "SlideShowWindows");
  if (!shows) return std::nullopt;
  auto count = dispatch_get_i32(shows->get(), "Count");
  if (!count) return std::nullopt;
  auto window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::nullopt;
  auto view_type = dispatch_get_i32(window->get(), "ViewType");
  if (!view_type) return std::nullopt;
  // No answer is given while a slide show runs or in a view of another type than these two.
  if (*count > 0 || (*view_type != 1 && *view_type != 9)) return std::nullopt;
  auto shapes = selection_shape_range(application);
  if (!shapes) return std::nullopt;
  std::vector<std::int32_t> ids;
  for (const ComPtr<IDispatch>& shape : *shapes) {
    std::optional<ComPtr<IDispatch>> bearer = chart_bearer(shape.get());
    // All or nothing: a single selected shape without a chart makes the whole answer absent,
    // whereas an empty selection gives an empty list. The sync treats the two alike and closes the
    // charts.
    if (!bearer) return std::nullopt;
    auto id = dispatch_get_i32(bearer->get(), "Id");
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  std::optional<ComPtr<IDispatch>> slide = view_slide(window->get());
  if (!slide) return std::nullopt;
  host.slide = std::move(*slide);
  return ids;
}

// Keeps the order of the ids and stores the current slide in the host for the calls that follow.
// An empty result also comes back when the slide or its shapes cannot be read, and the caller then
// closes the charts as if they were gone.
std::vector<std::int32_t> charts_still_on_slide(ToolbarSlideObjects& host,
                                                std::span<const std::int32_t> ids) {
  auto slide = current_slide(host.application.get());
  if (!slide) return {};
  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return {};
  std::vector<std::int32_t> kept;
  for (std::int32_t id : ids) {
    auto found = search_shapes_by_id(shapes->get(), id);
    if (found && *found) kept.push_back(id);
  }
  host.slide = std::move(*slide);
  return kept;
}

DispatchResult<void> unselect_all(IDispatch* application) {
  auto window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::unexpected(std::move(window.error()));
  auto selection = dispatch_get_object(window->get(), "Selection");
  if (!selection) return std::unexpected(std::move(selection.error()));
  auto done = dispatch_call(selection->get(), "Unselect", invoke_method);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

DispatchResult<void> activate_object(IDispatch* object) {
  auto done = dispatch_call(object, "Activate", invoke_method);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

std::vector<ComPtr<IDispatch>> other_selected_shapes(std::span<const ComPtr<IDispatch>> shapes,
                                                     std::span<const std::int32_t> ids) {
  std::vector<ComPtr<IDispatch>> out;
  for (const ComPtr<IDispatch>& shape : shapes) {
    const std::optional<std::int32_t> id = chart_group_id(shape.get());
    // Compared by the id from chart_group_id and not by the shape's own Id, which can differ when
    // the chart sits in a group.
    if (!id || std::find(ids.begin(), ids.end(), *id) == ids.end()) out.push_back(shape);
  }
  return out;
}

// The ids that stand in just one of the two lists: {3, 5} and {5, 9} give {3, 9}. In the sync this
// makes a press with a modifier key a toggle, adding a chart that was not served and removing one
// that was.
std::vector<std::int32_t> changed_ids(std::span<const std::int32_t> a,
                                      std::span<const std::int32_t> b) {
  std::vector<std::int32_t> out;
  for (std::int32_t id : a)
    if (std::find(b.begin(), b.end(), id) == b.end()) out.push_back(id);
  for (std::int32_t id : b)
    if (std::find(a.begin(), a.end(), id) == a.end()) out.push_back(id);
  return out;
}

void refresh_view_transform(ToolbarController& controller, IDispatch* application) {
  chart::apply_pending_slot_updates(controller);
  // Without a transform, one failure stops further tries until step_cause clears the flag, so that
  // not every refresh repeats a call that fails. With a transform in hand the call is always
  // tried.
  if (!controller.slots.view_transform && controller.transform_failed) return;
  std::optional<ScreenMapping> mapping = points_to_screen(application, std::nullopt);
  // An older transform is left in place when the new one cannot be had.
  if (!mapping) {
    controller.transform_failed = true;
    return;
  }
  // Updates queued while points_to_screen ran go in first, so that the transform stored next is
  // the newest value. The DPI factor is held at 1.0 or more: 0.75 becomes 1.0 and 1.5 stays.
  chart::apply_pending_slot_updates(controller);
  controller.slots.view_transform =
      ViewTransform{mapping->origin_x, mapping->origin_y, mapping->pixels_per_point_x,
                    mapping->pixels_per_point_y, std::max(mapping->dpi_factor, 1.0)};
}

// One list per thread: take_ours_out fills it, toolbar_shape_ids reads it and hide_chart_toolbar
// empties it.
std::vector<std::int32_t>& shapes_kept_beside_charts() {
  thread_local std::vector<std::int32_t> kept;
  return kept;
}

// The other shapes that belong with this chart, never the chart itself: the other served charts,
// then the shapes kept beside them that are still selected. With served charts {4, 7}, kept shapes
// {20, 21} and only 21 still selected, chart 4 gives {7, 21}. If PowerPoint's selection cannot be
// read, the other served charts alone are returned.
std::vector<std::int32_t> toolbar_shape_ids(std::int32_t chart_id) {
  std::vector<std::int32_t> ids;
  const std::optional<chart::CurrentChart> current = toolbar_selection_snapshot();
  if (!current) return ids;
  // A single chart is held with chart_ids empty, so its id must then be compared with chart_id.
  const bool served = current->chart_ids.empty() ? current->chart_id == chart_id
                                                 : chart::contains_id(current->chart_ids, chart_id);
  if (!served) return ids;
  for (std::int32_t id : current->chart_ids)
    if (id != chart_id) ids.push_back(id);
  // Only those the user has not taken out of the selection since.
  const std::vector<std::int32_t>& beside = shapes_kept_beside_charts();
  if (beside.empty()) return ids;
  auto application = current_application();
  if (!application) return ids;
  auto selected = selection_shape_range(application->get());
  if (!selected) return ids;
  for (const ComPtr<IDispatch>& shape : *selected) {
    auto id = dispatch_get_i32(shape.get(), "Id");
    if (id && std::find(beside.begin(), beside.end(), *id) != beside.end()) ids.push_back(*id);
  }
  return ids;
}

void hide_chart_toolbar(ToolbarWindowRecord& record, HWND window) {
  shapes_kept_beside_charts().clear();
  // The toolbar forgets the chart it showed and its selected elements: the next selection of a
  // chart starts on the chart itself, whatever element was selected before the toolbar closed.
  with_toolbar_controller([](ToolbarController& controller) {
    // This block needs the controller to be free, which is why the sync runs its Hide steps only
    // after releasing its ToolbarUse.
    controller.current_chart.reset();
    controller.slots.toolbar_model.reset();
    controller.hover.set = false;
    controller.remembered_selection.reset();
    controller.loaded_chart.reset();
    return 0;
  });
  hide_main_overlay(false);
  hide_chart_overlay(0);
  // The counter goes up only on the change from shown to hidden, so hiding twice counts once.
  if (chart_overlays().layout_host_shown) {
    chart_overlays().layout_host_shown = false;
    ++chart_overlays().layout_hidden;
  }
  record.shown_size.reset();
  // A model in use is left alone here; the records below are cleared all the same.
  if (record.model && !record.model->in_use) pane_ui::reset_toolbar_model(*record.model);
  record.chart_state->chart.reset();
  record.chart_state->several.reset();
  record.chart_state->targets.clear();
  pane_ui::stop_frame_timer(record.frame_timer, window);
  ShowWindow(window, SW_HIDE);
}

// The step is taken by value because apply_model moves the chart model out of it.
void run_toolbar_step(ToolbarWindowRecord& record, HWND window, ToolbarStep step) {
  switch (step.kind) {
    case StepKind::Hide:
      hide_chart_toolbar(record, window);
      break;
    case StepKind::TakeOursOut:
      if (auto application = current_application()) take_ours_out(application->get(), step.ids);
      break;
    case StepKind::HideIfVisible:
      if (IsWindowVisible(window)) hide_chart_toolbar(record, window);
      break;
    case StepKind::HideOverlay:
      hide_main_overlay(true);
      hide_chart_overlay(0);
      break;
    case StepKind::ShowChartTools:
      show_chart_tools(record, step);
      break;
    case StepKind::ApplyModel:
      apply_model(record, step);
      follow_data_sheet(step.chart_id);
      break;
    case StepKind::ReplaceDataSheetId:
      if (HWND sheet = data_sheet_slot(); sheet != nullptr) {
        // Only a data sheet open on the replaced chart follows: with 7 replaced by 12, a sheet on
        // 7 moves to 12 and a sheet on 9 stays.
        if (DataSheetState* state = data_sheet_state();
            state != nullptr && state->shape_id == step.old_id)
          state->shape_id = step.new_id;
      }
      break;
    case StepKind::Paint:
      paint_toolbar(record, window);
      break;
  }
}

void sync_toolbar_with_selection(ToolbarWindowRecord& record, HWND window) {
  // While the controller is held, every with_toolbar_controller call below would fall back to its
  // default, so nothing is attempted.
  if (toolbar_controller_in_use()) return;
  // 1-2. A press on a chart of ours that the overlay took since the last refresh.
  const bool pressed = with_toolbar_controller([](ToolbarController& controller) {
                         return std::exchange(controller.chart_pressed, false);
                       }).value_or(false);
  auto application = current_application();
  if (pressed && application) {
    IDispatch* app = application->get();
    if (auto active = dispatch_get_object(app, "ActiveWindow")) {
      if (auto panes = dispatch_get_object(active->get(), "Panes")) {
        auto count = dispatch_get_i32(panes->get(), "Count");
        // Pane 2 is activated only in a window with three panes, and a failure to do so is
        // ignored.
        if (count && *count == 3) {
          const Variant second = Variant::i4(2);
          if (auto pane = dispatch_call(panes->get(), "Item", invoke_method, {&second, 1}))
            if (auto object = object_from_variant(std::move(*pane)))
              (void)activate_object(object->get());
        }
      }
    }
    std::vector<std::int32_t> ids =
        thread_state().selected_ids.value_or(std::vector<std::int32_t>{});
    ToolbarSlideObjects plain{*application, {}};
    std::optional<std::int32_t> locked;
    // One locked chart among the served ones decides for the whole press, so the search stops at
    // the first.
    for (std::int32_t id : ids) {
      if (is_locked_host(plain, id)) {
        locked = id;
        break;
      }
    }
    // Without a locked chart the toolbar serves the press, and PowerPoint's selection is emptied
    // so that a chart is not selected on both sides. With one, it goes the other way: the toolbar
    // drops its served charts and PowerPoint selects the locked shape.
    if (!locked) {
      if (auto done = unselect_all(app); !done)
        log_line("PowerPoint's selection not emptied for a chart pressed: " +
                 call_error(std::move(done.error())));
    } else {
      if (chart_overlays().main && chart_overlays().main->model_free)
        ++chart_overlays().handle_moves;
      with_toolbar_controller([](ToolbarController& controller) {
        controller.selected_ids.reset();
        controller.current_chart.reset();
        controller.slots.toolbar_model.reset();
        return 0;
      });
      auto shape = find_shape_by_id(app, nullptr, *locked);
      std::optional<std::string> failure;
      if (!shape) {
        failure = shape.error();
      } else {
        ComPtr<IDispatch> target = *shape;
        // When shape_child yields an object, that object is selected in place of the shape itself.
        if (auto group = shape_child(shape->get())) target = *group;
        if (auto done = dispatch_call(target.get(), "Select", invoke_method); !done)
          failure = call_error(std::move(done.error()));
      }
      if (failure)
        log_line(fmt::format("locked shape {} pressed, not selected: {}", *locked, *failure));
    }
    with_toolbar_controller([](ToolbarController& controller) {
      chart::apply_pending_slot_updates(controller);
      chart::apply_slot_update(controller.slots, 0, 0);
      return 0;
    });
  }
  // 3. A press that the overlay took has ended: read the selection again.
  if (settle_toolbar_controller()) {
    with_toolbar_controller([](ToolbarController& controller) {
      chart::apply_pending_slot_updates(controller);
      chart::apply_slot_update(controller.slots, 0, 0);
      return 0;
    });
  }
  // 4.
  if (!application) {
    hide_chart_toolbar(record, window);
    return;
  }
  // 5-6.
  RefreshContext context = refresh_context(application->get());
  const RefreshNeighbours& links = refresh_neighbours();
  context.press_pending = links.press_pending && links.press_pending() ? 1 : 0;
  // Suspended windows stay suspended while a press is pending, and a later refresh resumes them.
  if (context.press_pending == 0) context.overlays_resumed = resume_chart_windows() ? 1 : 0;
  // The host from the last sync is used again, so its slide is still at hand if this one cannot
  // read a new one.
  ToolbarSlideObjects host = record.host.value_or(ToolbarSlideObjects{*application, {}});
  // 7.
  if (toolbar_controller_in_use()) return;
  // Filled under the controller and run after it is released.
  ToolbarSteps steps;
  {
    // The constructor aborts if the controller is already held, so the test above has to come
    // after the calls into PowerPoint and the neighbours, right before this line.
    ToolbarUse use;
    ToolbarController& c = use.controller();
    IDispatch* app = application->get();
    const bool after_command = std::exchange(c.after_command_due, false);
    chart::apply_pending_slot_updates(c);
    if (!c.slots.view_transform) refresh_view_transform(c, app);
    chart::apply_pending_slot_updates(c);
    // No value means that the selection must be read; a list, even an empty one, means that it can
    // be left alone.
    std::optional<std::vector<std::int32_t>> handed = c.slots.handed_ids;
    const chart::PendingPress press = std::exchange(c.pending_press, {});
    bool read_selection_now = !handed.has_value();
    const auto update = [&](std::vector<std::int32_t> ids) {
      // Built anew for each update, because selection_charts, selected_native_charts and
      // charts_still_on_slide may just have put another slide into host.
      BridgeChartHost bridge(host.application, host.slide);
      chart::track_chart_selection(c, bridge, context, std::move(ids), steps);
    };
    const auto close = [&] {
      chart::apply_pending_slot_updates(c);
      // An empty list, not an absent one: as long as it stands, the next refresh goes down the
      // keep path and does not read PowerPoint's selection.
      c.slots.handed_ids = std::vector<std::int32_t>{};
      chart::close_toolbar_charts(c, steps);
    };
    const auto revalidate = [&] {
      // Needs selected_ids to hold a value; both callers test that first. If charts {4, 7} are
      // served and 7 has been deleted, 4 alone stays served.
      const std::vector<std::int32_t> kept = charts_still_on_slide(host, *c.selected_ids);
      if (!kept.empty()) {
        c.selected_ids = kept;
        chart::apply_pending_slot_updates(c);
        c.slots.handed_ids = kept;
        update(kept);
      } else {
        c.selected_ids.reset();
        close();
      }
    };
    if (press.set && c.selected_ids) {
      // The press is a point, so the transform and the toolbar's chart are brought up to date
      // before the hit test looks it up in the slots.
      refresh_view_transform(c, app);
      {
        BridgeChartHost bridge(host.application, host.slide);
        chart::sync_toolbar_chart(c, bridge);
      }
      chart::apply_pending_slot_updates(c);
      const chart::ChartHit hit = chart::chart_at_point(c.slots, press.x, press.y);
      const chart::ToolbarSlot* slot = hit.hit ? chart::slot_entry(c.slots, hit.id) : nullptr;
      if (slot == nullptr || !slot->has_chart_record) {
        // The press hit none of the charts on record: the served set is given up, and clearing
        // handed sends the code to the branch that reads PowerPoint's selection.
        c.selected_ids.reset();
        c.mixed_selection = false;
        handed.reset();
        read_selection_now = true;
      }
    }
    if (!read_selection_now && handed) {
      // The keep path: the presentation's selection is not read.
      if (c.selected_ids && !c.selected_ids->empty()) {
        chart::apply_pending_slot_updates(c);
        c.slots.handed_ids = c.selected_ids;
        update(*c.selected_ids);
      } else if (c.selected_ids) {
        // An empty served set must not stay: refresh_toolbar takes any value here as a sign that
        // charts are selected.
        c.selected_ids.reset();
        close();
      } else if (handed->empty()) {
        chart::close_toolbar_charts(c, steps);
      } else {
        std::optional<std::vector<std::int32_t>> shown;
        if (c.current_chart)
          shown = c.current_chart->chart_ids.empty()
                      ? std::vector<std::int32_t>{c.current_chart->chart_id}
                      : c.current_chart->chart_ids;
        // The order counts: {4, 7} against {7, 4} is a mismatch and leads to a fresh read of the
        // selection.
        if (shown && *shown == *handed) {
          update(*handed);
        } else {
          std::optional<std::vector<std::int32_t>> native = selected_native_charts(host);
          chart::apply_pending_slot_updates(c);
          // Handed ids that differ from what is shown are not used as they are; what PowerPoint
          // has selected now replaces them, or the charts close.
          if (!native || native->empty()) {
            c.slots.handed_ids = std::vector<std::int32_t>{};
            chart::close_toolbar_charts(c, steps);
          } else {
            c.slots.handed_ids = native;
            update(*native);
          }
        }
      }
    } else {
      // Taken only where the selection is read, so a refresh on the keep path leaves the flag for
      // the next read.
      const bool modifier = std::exchange(c.modifier_press, false);
      std::optional<SelectionCharts> sel = selection_charts(host);
      if (!sel) {
        c.mixed_selection = false;
        // An unreadable selection is no reason to close: the served charts stay as long as they
        // are found on the slide.
        if (c.selected_ids)
          revalidate();
        else
          close();
      } else {
        std::vector<std::int32_t> ours, others;
        for (std::int32_t id : sel->ids) {
          // A locked chart of ours is sorted with the others, so PowerPoint keeps it in its own
          // selection.
          if (has_program_tag(host, id) && !is_locked_host(host, id))
            ours.push_back(id);
          else
            others.push_back(id);
        }
        const std::vector<std::int32_t> served =
            c.selected_ids.value_or(std::vector<std::int32_t>{});
        const bool beside = !others.empty() || sel->other_shapes;
        std::vector<std::int32_t> next;
        // With {4, 7} served and 7 read as ours, a modifier press gives {4}, while a plain one
        // gives {7}. If nothing of ours was read, the served charts stay only after a modifier
        // press or in a mixed selection; otherwise the set empties.
        if (!ours.empty())
          next = modifier ? changed_ids(served, ours) : ours;
        else
          next = ((beside && c.mixed_selection) || modifier) ? served : std::vector<std::int32_t>{};
        if (!ours.empty()) {
          ToolbarStep out{StepKind::TakeOursOut};
          out.ids = ours;
          // Pushed ahead of the steps that update or close add, so PowerPoint's selection is put
          // right before the toolbar changes.
          steps.push_back(std::move(out));
        }
        if (modifier) {
          // With a modifier, adding a chart sets shown_changed, and a press that brought nothing
          // of ours while charts are served clears it. Taking a chart out leaves it as it was.
          const bool added = std::any_of(ours.begin(), ours.end(), [&](std::int32_t id) {
            return std::find(served.begin(), served.end(), id) == served.end();
          });
          if (added)
            c.shown_changed = true;
          else if (ours.empty() && !served.empty())
            c.shown_changed = false;
        } else if (!ours.empty()) {
          c.shown_changed = true;
        }
        // Chart 4 and a text box selected together set this flag. The TakeOursOut step then
        // removes 4 from PowerPoint's selection, and the next read finds only the box; without the
        // flag, chart 4 would be dropped there.
        c.mixed_selection = beside && !next.empty();
        if (!next.empty())
          c.selected_ids = next;
        else
          c.selected_ids.reset();
        if (c.selected_ids) {
          revalidate();
        } else if (ours.empty() && !sel->other_shapes && !others.empty()) {
          // Charts that are not ours are served through handed_ids alone and never enter
          // selected_ids, so they stay in PowerPoint's selection.
          chart::apply_pending_slot_updates(c);
          c.slots.handed_ids = others;
          update(others);
        } else {
          close();
        }
      }
    }
    // Cleared only by the refresh that follows the after-command event, and after the updates,
    // which still see it set.
    if (after_command) c.command_seen = false;
    // Effects and put-off messages go out here, before the steps run.
    use.release();
  }
  // 8-9.
  record.host = std::move(host);
  for (ToolbarStep& step : steps)
    run_toolbar_step(record, window, std::move(step));
}

// The built-in controls whose state depends on whether a chart of ours is selected;
// refresh_toolbar invalidates them when that changes. The array is static, so the span stays valid
// after the return.
std::span<const std::u16string_view> chart_command_controls() {
  static constexpr std::u16string_view controls[] = {
      u"Cut",
      u"Copy",
      u"PasteDuplicate",
      u"Delete",
      u"CopySplitButton",
      u"ObjectBringToFront",
      u"ObjectSendToBack",
      u"ObjectBringForward",
      u"ObjectSendBackward",
      u"ObjectsArrangeMenu",
      u"ObjectBringForwardMenu",
      u"ObjectSendBackwardMenu",
      u"ObjectsAlignLeftSmart",
      u"ObjectsAlignCenterHorizontalSmart",
      u"ObjectsAlignRightSmart",
      u"ObjectsAlignTopSmart",
      u"ObjectsAlignMiddleVerticalSmart",
      u"ObjectsAlignBottomSmart",
      u"AlignDistributeHorizontally",
      u"AlignDistributeVertically",
      u"ObjectAlignMenu",
      u"Bold",
      u"Italic",
      u"FontSizeIncrease",
      u"FontSizeDecrease",
      u"Font",
      u"FontSize",
  };
  return controls;
}

std::pair<bool, LRESULT> refresh_toolbar(ToolbarWindowRecord& record, HWND window) {
  const auto started = std::chrono::steady_clock::now();
  // The difference taken after the sync is the number of calls it made: 120 before and 134 after
  // record 14.
  const std::uint64_t calls = dispatch_call_count();
  sync_toolbar_with_selection(record, window);
  record_span("span: refresh",
              static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count()),
              dispatch_call_count() - calls, 0);
  RefreshNeighbours& links = refresh_neighbours();
  // 2. Whether a chart of ours is selected, published for the command and tooltip hooks.
  if (!toolbar_controller_in_use()) {
    const bool selected = thread_state().selected_ids.has_value();
    // The hooks and controls are touched only when the answer changes, not on each refresh.
    if (selected != charts_selected()) {
      charts_selected() = selected;
      charts_selected_for_commands = selected;
      charts_selected_for_tips = selected;
      if (selected && links.install_tip_hooks) links.install_tip_hooks();
      if (links.invalidate_control) {
        for (std::u16string_view control : chart_command_controls())
          links.invalidate_control(control);
      }
    }
  }
  auto application = current_application();
  if (application && !toolbar_controller_in_use()) {
    const std::vector<std::int32_t> ids =
        thread_state().selected_ids.value_or(std::vector<std::int32_t>{});
    // 3. The selection frame of the main overlay.
    if (!ids.empty() && chart_overlays().main) {
      // The box starts inside out, at plus and minus infinity, so the first shape sets all four
      // sides. A shape at left 10 with width 20 and one at left 25 with width 30 give left 10 and
      // right 55.
      double left = std::numeric_limits<double>::infinity(), top = left;
      double right = -left, bottom = -left;
      bool any = false;
      const auto add = [&](const core::ShapeBox& b) {
        left = std::fmin(left, b.left);
        top = std::fmin(top, b.top);
        right = std::fmax(right, double{b.left} + b.width);
        bottom = std::fmax(bottom, double{b.top} + b.height);
        any = true;
      };
      // Served charts were taken out of PowerPoint's selection, so the frame needs both sources:
      // the shapes still selected there and the boxes of the served ids.
      if (auto shapes = selection_shape_range(application->get())) {
        for (const ComPtr<IDispatch>& shape : *shapes)
          if (auto box = shape_box(shape.get())) add(*box);
      }
      BridgeChartHost bridge(*application);
      for (std::int32_t id : ids)
        if (auto box = bridge.group_items_of(id)) add(*box);
      std::optional<std::array<double, 4>> frame;
      // Without a single box the sides are still infinite, so the frame stays empty instead.
      if (any) frame = std::array<double, 4>{left, top, right, bottom};
      ChartOverlaysStandIn::MainHost& main = *chart_overlays().main;
      // A relayout is counted only when the frame really moved, appeared or went away.
      if (frame != main.second_bounds) {
        main.second_bounds = frame;
        if (main.model_free) ++chart_overlays().relayouts;
      }
    }
    // 4. The task pane follows the served charts.
    const PublishedSelection now{ids, thread_state().shown_changed};
    if (now != published_selection()) {
      // Stored whether or not a pane exists, so the same selection is not announced again on the
      // next refresh.
      published_selection() = now;
      HWND pane = links.pane_window ? links.pane_window() : nullptr;
      if (pane != nullptr && !pane_refresh_posted()) {
        pane_refresh_posted() = true;
        // One message at a time is under way to the pane. A failed post takes the flag back, as no
        // message will arrive to answer for it.
        if (!PostMessageW(pane, WM_APP + 1, 0, 0)) pane_refresh_posted() = false;
      }
    }
    // The slide tools find the served charts among the selected shapes.
    if (auto chosen = chosen_charts().try_write())
      (*chosen)->chart_ids = thread_state().selected_ids;
  }
  // 5. No chart shown: the pending chart session ends.
  const bool shows_chart = !toolbar_controller_in_use() && thread_state().current_chart.has_value();
  if (!shows_chart && links.end_chart_session) links.end_chart_session();
  // 6-7.
  const bool hovering = with_toolbar_controller([](ToolbarController& controller) {
                          return controller.hover.set;
                        }).value_or(false);
  // The pointer callback is needed only while something reacts to the pointer: a hover or the
  // layout host.
  if (!hovering && !chart_overlays().layout_host_shown) return {false, 0};
  if (links.on_toolbar_pointer) return links.on_toolbar_pointer(record, window);
  return {false, 0};
}

}  // namespace corvella::windows
