#include "chart_toolbar/commands.h"

#include <algorithm>
#include <chrono>
#include <set>

#include <desktop/input.h>

#include <fmt/format.h>

#include <chart/command_text.h>
#include <chart/interpreter.h>
#include <chart/model_json.h>
#include <chart/scale_tools.h>

#include "base/addin_log.h"
#include "base/spans.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart_host/chart_host.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "datasheet/datasheet.h"
#include "datasheet/sheet_window.h"

namespace corvella::windows {

namespace {

thread_local std::optional<std::vector<std::string>> trace;
thread_local MsoCommandRunner mso_runner;
thread_local MsoCommandExecutor mso_executor;
thread_local ToolbarDataLinks data_links;

using chart::ChartId;
using chart::HitTarget;

void log_toolbar_line(std::string_view text) {
  write_addin_log(std::string("chart toolbar: ") + std::string(text));
}

std::uint64_t elapsed_us(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

// The host of the toolbar's two slide objects.
std::optional<BridgeChartHost> slide_host(const ToolbarWindowRecord& record) {
  if (!record.host) return std::nullopt;
  return BridgeChartHost(record.host->application, record.host->slide);
}

// The charts a `Shape` action acts on: the current chart's list, its one id, or the given id.
std::vector<std::int32_t> shape_action_charts(ChartId given) {
  if (!toolbar_controller_in_use()) {
    const auto& current = thread_state().current_chart;
    if (current) {
      if (!current->chart_ids.empty()) return current->chart_ids;
      return {current->chart_id};
    }
  }
  return {given};
}

void run_data(ChartId chart_id) {
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t calls = dispatch_call_count();
  std::expected<void, std::string> opened =
      data_links.open_data_sheet ? data_links.open_data_sheet(static_cast<std::uint32_t>(chart_id))
                                 : open_data_sheet(static_cast<std::uint32_t>(chart_id));
  record_span("span: datasheet open", elapsed_us(started), dispatch_call_count() - calls);
  if (!opened) log_toolbar_line("the data didn't open: " + opened.error());
}

void run_open_in_excel(const ToolbarWindowRecord& record, ChartId chart_id) {
  std::expected<void, std::string> done{};
  DataSheetState* sheet = data_sheet_state();
  if (sheet != nullptr && sheet->shape_id == chart_id) {
    done = data_links.open_chart_data
               ? data_links.open_chart_data(sheet->application.get(), sheet->slide.get(), chart_id)
               : open_chart_data(sheet->application.get(), sheet->slide.get(), chart_id);
  } else if (record.host) {
    IDispatch* app = record.host->application.get();
    IDispatch* slide = record.host->slide.get();
    done = data_links.open_chart_data ? data_links.open_chart_data(app, slide, chart_id)
                                      : open_chart_data(app, slide, chart_id);
  } else {
    return;
  }
  if (!done) log_toolbar_line("the data didn't open in Excel: " + done.error());
}

void overlay_selection(std::vector<HitTarget> selection) {
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (overlays.main && overlays.main->model_free) {
    overlays.main->selection = selection;
    overlays.selections_set.push_back(std::move(selection));
  }
  ++overlays.handle_moves;
  if (overlays.main && overlays.main->model_free && overlays.main->shown) ++overlays.presents;
}

// The `Edit` action.
void run_edit(ToolbarWindowRecord& record, HWND window, ChartId chart_id,
              const chart::ChartCommand& command, bool continue_undo) {
  auto application = current_application();
  if (!application) return;  // "PowerPoint is not available": dropped without a line
  if (std::holds_alternative<chart::ChartCommand::CategoryOrder>(command.command)) {
    if (HWND sheet = data_sheet_slot(); sheet != nullptr) DestroyWindow(sheet);
    record.status_text = "Sorting\u2026";
    draw_toolbar_window(record, window);
  }
  const auto started = std::chrono::steady_clock::now();
  if (!continue_undo) start_undo_entry(application->get());
  const std::string text = chart::command_log_text(command);
  std::optional<BridgeChartHost> host = slide_host(record);
  if (!host || !toolbar_selection_snapshot()) return;  // "no chart": dropped without a line
  const auto applied_at = std::chrono::steady_clock::now();
  const std::uint64_t calls = dispatch_call_count();
  // An open chart menu survives the chart's repaste: it knows a command runs, and is made the
  // active window again afterwards.
  HWND menu = chart_menu_window();
  const bool menu_open = menu != nullptr && IsWindowVisible(menu) != FALSE;
  if (menu_open) chart_menu().command_running = true;
  chart::HostResult<chart::AppliedChart> applied =
      chart::apply_chart_command(*host, static_cast<std::uint32_t>(chart_id), command);
  if (menu_open) {
    chart_menu().command_running = false;
    if (IsWindowVisible(menu) != FALSE) SetActiveWindow(menu);
  }
  record_span("span: style::edit", elapsed_us(applied_at), dispatch_call_count() - calls);
  if (!applied) {
    log_toolbar_line(fmt::format("{} failed: {}", text, applied.error()));
    record_toolbar_trace(fmt::format("{} failed: {}", text, applied.error()));
    record.status_text.clear();
    cancel_overlay_drags();
    return;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  log_toolbar_line(fmt::format("{} in {} ms", text, ms));
  record_toolbar_trace(text);
  const auto new_id = static_cast<ChartId>(applied->shape);
  if (new_id != chart_id) {
    // The new chart's first showing keeps the elements the overlay has selected on the old one.
    record.replaced_chart = std::pair{chart_id, new_id};
    chart_overlays().selection_carried = std::pair{chart_id, new_id};
    if (DataSheetState* sheet = data_sheet_state(); sheet != nullptr && sheet->shape_id == chart_id)
      sheet->shape_id = new_id;
    if (ChartMenuStandIn& shown = chart_menu(); shown.follow_chart) {
      shown.follow_chart(chart_id, new_id, applied->chart);
    } else if (shown.chart_id == chart_id) {
      shown.chart_id = new_id;
      shown.chart = applied->chart;
    }
  }
  if (!toolbar_controller_in_use()) {
    ToolbarUse use;
    BridgeChartHost with_app(*application, record.host->slide);
    after_toolbar_command(use.controller(), with_app, chart_id, new_id, applied->chart);
    use.release();
  }
  if (record.model && !record.model->in_use) {
    auto shown = pane_ui::toolbar_chart_of(applied->chart, record.theme_colors);
    record.chart_state->chart = shown;
    record.chart_state->several.reset();
    pane_ui::refresh_toolbar_model(*record.model, shown);
    // The rows carry the changed chart's values (a size box its new size) to the window.
    pane_ui::set_button_groups(*record.model);
  }
  record.status_text.clear();
  record.placed = false;
  refresh_toolbar(record, window);
  if (DataSheetState* sheet = data_sheet_state(); sheet != nullptr) {
    BridgeChartHost sheet_host(sheet->application, sheet->slide);
    chart::HostResult<chart::LoadedChart> loaded =
        chart::load_toolbar_chart(sheet_host, static_cast<std::uint32_t>(sheet->shape_id));
    std::vector<core::Rgb> colors;
    if (loaded) {
      for (const chart::LoadedSeries& series : loaded->series)
        colors.push_back(series.color);
    }
    set_datasheet_series_colors(*sheet, std::move(colors));
    InvalidateRect(data_sheet_slot(), nullptr, FALSE);
  }
}

// ---- the toolbar component's callback ----

std::optional<std::uint64_t> series_of(const HitTarget& target) {
  return std::visit(
      [](const auto& t) -> std::optional<std::uint64_t> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Series> || std::is_same_v<T, HitTarget::Point> ||
                      std::is_same_v<T, HitTarget::Label>)
          return t.series;
        else
          return std::nullopt;
      },
      target.target);
}

std::optional<chart::Element> element_of(const HitTarget& target) {
  using E = chart::Element;
  return std::visit(
      [](const auto& t) -> std::optional<E> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Chart> || std::is_same_v<T, HitTarget::Plot> ||
                      std::is_same_v<T, HitTarget::Legend>)
          return E{E::Chart{}};
        else if constexpr (std::is_same_v<T, HitTarget::Series> ||
                           std::is_same_v<T, HitTarget::Point> ||
                           std::is_same_v<T, HitTarget::Label>)
          return E{E::Labels{t.series}};
        else if constexpr (std::is_same_v<T, HitTarget::Category>)
          return E{E::Axis{chart::AxisKind::category}};
        else if constexpr (std::is_same_v<T, HitTarget::Axis>)
          return E{E::Axis{t.axis}};
        else
          return std::nullopt;  // annotations, breaks and gaps take no widened format
      },
      target.target);
}

// The held element mapped from one target to another of the same kind.
std::optional<chart::Element> map_element(const chart::Element& held, const HitTarget& from,
                                          const HitTarget& to) {
  using E = chart::Element;
  if (element_of(from) == held) return element_of(to);
  const std::optional<std::uint64_t> series = series_of(to);
  if (!series) return std::nullopt;
  if (std::holds_alternative<E::Series>(held.kind)) return E{E::Series{*series}};
  if (std::holds_alternative<E::Labels>(held.kind)) return E{E::Labels{*series}};
  if (const auto* point = std::get_if<E::Point>(&held.kind)) {
    if (const auto* p = std::get_if<HitTarget::Point>(&to.target))
      return E{E::Point{p->series, p->category}};
    if (const auto* l = std::get_if<HitTarget::Label>(&to.target))
      return E{E::Point{l->series, l->category}};
    return E{E::Point{*series, point->category}};
  }
  return std::nullopt;
}

enum class Retarget : std::uint8_t { made, skip, not_applicable };
struct Retargeted {
  Retarget kind = Retarget::not_applicable;
  chart::ChartCommand command;
};

Retargeted retarget_command(const chart::ChartCommand& command, const HitTarget& from,
                            const HitTarget& to);

template <class Command>
Retargeted retarget_series(Command c, const HitTarget& from, const HitTarget& to) {
  const auto a = series_of(from);
  const auto b = series_of(to);
  if (a && b && c.series == *a) {
    c.series = *b;
    return {Retarget::made, chart::ChartCommand{c}};
  }
  if (!a && !b) return {Retarget::made, chart::ChartCommand{c}};
  return {};
}

template <class Command>
Retargeted retarget_element(Command c, const HitTarget& from, const HitTarget& to) {
  std::optional<chart::Element> mapped = map_element(c.element, from, to);
  if (!mapped) return {};
  c.element = *mapped;
  return {Retarget::made, chart::ChartCommand{c}};
}

// Members of an `Each` that never address an element are copied as they are.
bool addresses_an_element(const chart::ChartCommand& command) {
  using C = chart::ChartCommand;
  return std::holds_alternative<C::SecondAxis>(command.command) ||
         std::holds_alternative<C::Order>(command.command) ||
         std::holds_alternative<C::MoveLabel>(command.command) ||
         std::holds_alternative<C::Format>(command.command) ||
         std::holds_alternative<C::ClearFormat>(command.command) ||
         std::holds_alternative<C::Unset>(command.command) ||
         std::holds_alternative<C::MoveToOther>(command.command) ||
         std::holds_alternative<C::Each>(command.command);
}

Retargeted retarget_command(const chart::ChartCommand& command, const HitTarget& from,
                            const HitTarget& to) {
  using C = chart::ChartCommand;
  if (const auto* c = std::get_if<C::SecondAxis>(&command.command))
    return retarget_series(*c, from, to);
  if (const auto* c = std::get_if<C::Order>(&command.command)) return retarget_series(*c, from, to);
  if (const auto* c = std::get_if<C::Format>(&command.command))
    return retarget_element(*c, from, to);
  if (const auto* c = std::get_if<C::ClearFormat>(&command.command))
    return retarget_element(*c, from, to);
  if (const auto* c = std::get_if<C::Unset>(&command.command))
    return retarget_element(*c, from, to);
  if (const auto* each = std::get_if<C::Each>(&command.command)) {
    C::Each out;
    for (const C& member : each->commands) {
      if (!addresses_an_element(member)) {
        out.commands.push_back(member);
        continue;
      }
      Retargeted made = retarget_command(member, from, to);
      if (made.kind == Retarget::not_applicable) return {};
      if (made.kind == Retarget::made) out.commands.push_back(std::move(made.command));
    }
    return {Retarget::made, C{std::move(out)}};
  }
  return {};
}

bool same_target_kind(const HitTarget& a, const HitTarget& b) {
  return a.target.index() == b.target.index();
}

}  // namespace

std::string chart_action_text(const ChartAction& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ChartAction::Edit>)
          return "Edit(" + chart::command_log_text(a.command) + ")";
        else if constexpr (std::is_same_v<T, ChartAction::Data>)
          return "Data";
        else if constexpr (std::is_same_v<T, ChartAction::OpenInExcel>)
          return "OpenInExcel";
        else if constexpr (std::is_same_v<T, ChartAction::Select>)
          return "Select(" + chart::hit_target_log_text(a.target) + ")";
        else if constexpr (std::is_same_v<T, ChartAction::SelectAll>)
          return "SelectAll";
        else if constexpr (std::is_same_v<T, ChartAction::Annotate>)
          return "Annotate";
        else if constexpr (std::is_same_v<T, ChartAction::Shape>)
          return "Shape(" + chart::shape_command_text(a.command) + ")";
        else
          return "Nothing";
      },
      action.action);
}

std::optional<chart::CurrentChart> toolbar_selection_snapshot() {
  // Taking the controller while another user holds it would be a fault: read the copy then.
  if (toolbar_controller_in_use()) return thread_state().current_chart;
  return with_toolbar_controller(
             [](chart::ToolbarController& controller) { return controller.current_chart; })
      .value_or(std::nullopt);
}

std::optional<std::vector<std::string>>& toolbar_trace() {
  return trace;
}

void record_toolbar_trace(std::string text) {
  if (trace) trace->push_back(std::move(text));
}

void cancel_overlay_drags() {
  ++chart_overlays().drags_cancelled;
}

void after_toolbar_command(chart::ToolbarController& controller, chart::ChartHost& host,
                           ChartId old_id, ChartId new_id, const chart::LoadedChart& loaded) {
  if (controller.current_chart && controller.current_chart->chart_id == old_id)
    controller.current_chart->chart_id = new_id;
  if (controller.selected_ids)
    std::replace(controller.selected_ids->begin(), controller.selected_ids->end(), old_id, new_id);
  chart::apply_pending_slot_updates(controller);
  chart::apply_slot_update(controller.slots,
                           static_cast<std::uint32_t>(chart::ToolbarCause::Edited),
                           static_cast<std::uint32_t>(old_id));
  chart::sync_toolbar_chart(controller, host);
  chart::apply_pending_slot_updates(controller);
  std::optional<chart::ShapeBox> box;
  if (controller.slots.chart_places) {
    for (const chart::ChartPlace& place : *controller.slots.chart_places)
      if (place.id == new_id) {
        box = place.frame;
        break;
      }
  }
  if (!box) {
    if (chart::HostResult<chart::ShapeBox> read = host.host_shape_by_id(new_id)) box = *read;
  }
  if (box) {
    chart::open_chart_overlay(controller, host, static_cast<std::uint32_t>(new_id), loaded,
                              loaded.has_tag, *box);
    if (controller.current_chart) controller.current_chart->box = *box;
  }
  controller.loaded_chart = loaded;
}

void set_mso_command_runner(MsoCommandRunner runner) {
  mso_runner = std::move(runner);
}

const MsoCommandRunner& mso_command_runner() {
  return mso_runner;
}

void set_mso_command_executor(MsoCommandExecutor executor) {
  mso_executor = std::move(executor);
}

const MsoCommandExecutor& mso_command_executor() {
  return mso_executor;
}

ToolbarDataLinks& toolbar_data_links() {
  return data_links;
}

void follow_data_sheet(ChartId chart_id) {
  const DataSheetState* sheet = data_sheet_state();
  if (data_sheet_slot() == nullptr || sheet == nullptr || sheet->shape_id == chart_id) return;
  HWND focus = GetFocus();
  run_data(chart_id);
  if (focus != nullptr && IsWindow(focus) != FALSE && GetFocus() != focus) SetFocus(focus);
}

void run_toolbar_button(ToolbarWindowRecord& record, HWND window, ChartId chart_id,
                        const ChartAction& action, bool continue_undo) {
  if (!std::holds_alternative<ChartAction::Edit>(action.action))
    record_toolbar_trace(chart_action_text(action));
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ChartAction::Data>) {
          run_data(chart_id);
        } else if constexpr (std::is_same_v<T, ChartAction::OpenInExcel>) {
          run_open_in_excel(record, chart_id);
        } else if constexpr (std::is_same_v<T, ChartAction::Select>) {
          overlay_selection({a.target});
        } else if constexpr (std::is_same_v<T, ChartAction::SelectAll>) {
          const ChartOverlaysStandIn& overlays = chart_overlays();
          if (overlays.main && overlays.main->model_free)
            overlay_selection(overlays.main->selection);
        } else if constexpr (std::is_same_v<T, ChartAction::Annotate>) {
          if (record.model && !record.model->in_use && record.model->window) {
            record.model->window->reset_chart_tools_state();
            record.model->window->open_annotate_menu();
          }
          record.placed = false;
          paint_toolbar(record, window);
        } else if constexpr (std::is_same_v<T, ChartAction::Shape>) {
          const std::vector<std::int32_t> ids = shape_action_charts(chart_id);
          if (mso_runner) mso_runner(ids, a.command);
          refresh_toolbar(record, window);
        } else if constexpr (std::is_same_v<T, ChartAction::Edit>) {
          run_edit(record, window, chart_id, a.command, continue_undo);
        }
      },
      action.action);
}

std::expected<void, std::string> run_toolbar_command(std::span<const core::ChartFrame> frames) {
  auto application = current_application();
  if (!application) return std::unexpected(application.error());
  BridgeChartHost host(*application);
  for (const core::ChartFrame& frame : frames) {
    chart::HostResult<std::optional<std::string>> text = host.read_chart_tag(frame.chart_id);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::unexpected(std::string("the chart has no tag"));
    json::Result<chart::Tag> tag = chart::parse_tag(**text);
    if (!tag) return std::unexpected(std::string("the chart has no tag"));
    const core::ShapeBox& b = frame.box;
    chart::ChartCommand resize{
        chart::ChartCommand::Resize{tag->style.layout, {b.left, b.top, b.width, b.height}}};
    chart::HostResult<chart::AppliedChart> applied =
        chart::apply_chart_command(host, static_cast<std::uint32_t>(frame.chart_id), resize);
    if (!applied) return std::unexpected(std::move(applied.error()));
    log_toolbar_line(fmt::format("chart {} resized with the selection", frame.chart_id));
    if (!toolbar_controller_in_use()) {
      ToolbarUse use;
      after_toolbar_command(use.controller(), host, frame.chart_id,
                            static_cast<ChartId>(applied->shape), applied->chart);
      use.release();
    }
  }
  HWND window = toolbar_window();
  if (ToolbarWindowRecord* record = toolbar_record_of(window); record != nullptr) {
    record->placed = false;
    refresh_toolbar(*record, window);
  }
  return {};
}

void reselect_charts(ToolbarWindowRecord& record, HWND window, std::string_view tool_name,
                     const ChartToolStep& step) {
  auto application = current_application();
  if (!application) return;
  const auto started = std::chrono::steady_clock::now();
  start_undo_entry(application->get());
  const std::optional<chart::CurrentChart> snapshot = toolbar_selection_snapshot();
  std::vector<std::uint32_t> served;
  if (snapshot) {
    if (snapshot->chart_ids.empty())
      served.push_back(static_cast<std::uint32_t>(snapshot->chart_id));
    for (std::int32_t id : snapshot->chart_ids)
      served.push_back(static_cast<std::uint32_t>(id));
  }
  if (!record.host || served.size() < 2) {
    cancel_overlay_drags();
    return;
  }
  BridgeChartHost host(record.host->application, record.host->slide);
  chart::HostResult<std::vector<std::uint32_t>> made = step(host, served);
  if (!made) {
    log_toolbar_line(fmt::format("{} failed: {}", tool_name, made.error()));
    cancel_overlay_drags();
    return;
  }
  std::optional<std::string> selection_error;
  for (std::size_t i = 0; i < made->size() && !selection_error; ++i) {
    auto shape = find_shape_by_id(record.host->application.get(), record.host->slide.get(),
                                  static_cast<std::int32_t>((*made)[i]));
    if (!shape) {
      selection_error = shape.error();
      break;
    }
    ComPtr<IDispatch> target = *shape;
    if (auto group = shape_child(shape->get())) target = *group;
    const Variant replace = Variant::i4(i == 0 ? -1 : 0);
    if (auto done = dispatch_call(target.get(), "Select", invoke_method, {&replace, 1}); !done)
      selection_error = powerpoint_error(std::move(done.error()));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  log_toolbar_line(fmt::format("{} on {} charts in {} ms", tool_name, made->size(), ms));
  record_toolbar_trace(std::string(tool_name));
  if (selection_error) log_toolbar_line("the charts weren't selected again: " + *selection_error);
  if (!toolbar_controller_in_use()) {
    ToolbarUse use;
    chart::ToolbarController& c = use.controller();
    if (made->size() == served.size() && c.selected_ids) {
      for (std::int32_t& id : *c.selected_ids) {
        const auto old = std::find(served.begin(), served.end(), static_cast<std::uint32_t>(id));
        if (old != served.end())
          id = static_cast<std::int32_t>((*made)[static_cast<std::size_t>(old - served.begin())]);
      }
    }
    chart::apply_pending_slot_updates(c);
    const auto edited = static_cast<std::uint32_t>(chart::ToolbarCause::Edited);
    for (std::uint32_t id : served)
      chart::apply_slot_update(c.slots, edited, id);
    for (std::uint32_t id : *made)
      chart::apply_slot_update(c.slots, edited, id);
    c.current_chart.reset();
    c.slots.toolbar_model.reset();
    use.release();
  }
  refresh_toolbar(record, window);
}

void run_toolbar_action(ToolbarWindowRecord& record, HWND window,
                        const pane_ui::ToolbarAction& action, bool continue_undo) {
  using A = pane_ui::ToolbarAction;
  if (const auto* chart_action = std::get_if<ChartAction>(&action.event)) {
    const std::optional<chart::CurrentChart> snapshot = toolbar_selection_snapshot();
    run_toolbar_button(record, window, snapshot ? snapshot->chart_id : 0, *chart_action,
                       continue_undo);
  } else if (const auto* scale = std::get_if<A::SameScale>(&action.event)) {
    const bool on = scale->on != 0;
    reselect_charts(record, window, on ? "SameScale(true)" : "SameScale(false)",
                    [on](chart::ChartHost& host, const std::vector<std::uint32_t>& ids) {
                      return chart::same_scale_tool(on, host, ids);
                    });
  } else if (std::holds_alternative<A::SameSize>(action.event)) {
    reselect_charts(record, window, "SameSize",
                    [](chart::ChartHost& host, const std::vector<std::uint32_t>& ids) {
                      return chart::align_chart_plots(host, ids, false);
                    });
  } else if (std::holds_alternative<A::AlignPlots>(action.event)) {
    reselect_charts(record, window, "AlignPlots",
                    [](chart::ChartHost& host, const std::vector<std::uint32_t>& ids) {
                      return chart::align_chart_plots(host, ids, true);
                    });
  }
}

pane_ui::ToolbarAction spread_over_selection(const pane_ui::ToolbarAction& action,
                                             const std::vector<HitTarget>& targets,
                                             const pane_ui::ToolbarChart&) {
  const auto* chart_action = std::get_if<ChartAction>(&action.event);
  if (chart_action == nullptr || targets.size() < 2) return action;
  const auto* edit = std::get_if<ChartAction::Edit>(&chart_action->action);
  if (edit == nullptr) return action;
  using C = chart::ChartCommand;
  if (std::holds_alternative<C::MoveToOther>(edit->command.command)) {
    std::set<std::uint64_t> series;
    for (const HitTarget& target : targets) {
      if (std::holds_alternative<HitTarget::Series>(target.target) ||
          std::holds_alternative<HitTarget::Point>(target.target))
        series.insert(*series_of(target));
    }
    C widened{C::MoveToOther{{series.begin(), series.end()}}};
    return pane_ui::ToolbarAction{ChartAction{ChartAction::Edit{std::move(widened)}}};
  }
  const HitTarget& primary = targets.front();
  std::vector<C> collected{edit->command};
  for (std::size_t i = 1; i < targets.size(); ++i) {
    const HitTarget& target = targets[i];
    C made;
    if (same_target_kind(primary, target)) {
      Retargeted copy = retarget_command(edit->command, primary, target);
      if (copy.kind == Retarget::skip) continue;
      if (copy.kind == Retarget::not_applicable) return action;
      made = std::move(copy.command);
    } else {
      const auto* format = std::get_if<C::Format>(&edit->command.command);
      std::optional<chart::Element> element = element_of(target);
      if (format == nullptr || !element) return action;
      C::Format across = *format;
      across.element = *element;
      made = C{std::move(across)};
    }
    if (std::find(collected.begin(), collected.end(), made) == collected.end())
      collected.push_back(std::move(made));
  }
  if (collected.size() < 2) return action;
  C each{C::Each{std::move(collected)}};
  return pane_ui::ToolbarAction{ChartAction{ChartAction::Edit{std::move(each)}}};
}

void toolbar_pane_event(ToolbarChartState& state, ToolbarActionQueue& queue,
                        pane_ui::ToolbarAction action) {
  if (!std::holds_alternative<ChartAction>(action.event) || state.writing || !state.chart) {
    queue.push_back(std::move(action));
    return;
  }
  const std::vector<HitTarget> targets = state.targets;
  const std::shared_ptr<const pane_ui::ToolbarChart> chart = state.chart;
  queue.push_back(spread_over_selection(action, targets, *chart));
}

pane_ui::ToolbarEventSender toolbar_action_callback(const ToolbarWindowRecord& record) {
  return [state = record.chart_state, queue = record.actions](pane_ui::ToolbarAction action) {
    toolbar_pane_event(*state, *queue, std::move(action));
  };
}

}  // namespace corvella::windows
