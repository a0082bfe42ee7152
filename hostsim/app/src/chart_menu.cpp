#include "chart_menu.h"
#include "chart_menu_request.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <chart/catalog.h>
#include <chart/command_text.h>
#include <chart/interpreter.h>
#include <chart/layout.h>
#include <chart/metrics.h>
#include <chart/styled_chart.h>

#include "bridge/object_model.h"
#include "chart_host/chart_host.h"
#include "chart_views.h"
#include "desktop/desktop.h"
#include "pane_ui/chart_menu.h"
#include "pane_ui/chart_menu_window.h"
#include "pane_ui/pane_platform.h"
#include "surface_picture.h"

namespace hostsim_app {

namespace {

std::string_view kind_name(chart::ActionKind kind) {
  switch (kind) {
    case chart::ActionKind::command:
      return "command";
    case chart::ActionKind::toggle:
      return "toggle";
    case chart::ActionKind::choices:
      return "choices";
    case chart::ActionKind::colour:
      return "colour";
    case chart::ActionKind::number:
      return "number";
    case chart::ActionKind::fonts:
      return "fonts";
    case chart::ActionKind::adopt:
      return "adopt";
  }
  return "command";
}

std::string_view group_name(chart::ActionGroup group) {
  constexpr std::string_view names[] = {"selection", "chart type", "fill and lines",  "text",
                                        "labels",    "numbers",    "axes and layout", "annotations",
                                        "series",    "data"};
  const auto at = static_cast<std::size_t>(group);
  return at < std::size(names) ? names[at] : "selection";
}

std::string hex(corvella::core::Rgb colour) {
  return fmt::format("#{:02X}{:02X}{:02X}", colour.red, colour.green, colour.blue);
}

// The shape on the current slide with that name, or else that id.
std::shared_ptr<hostsim::Shape> find_chart_shape(hostsim::Host& host, const std::string& chart) {
  hostsim::Slide* slide = host.current_slide();
  if (slide == nullptr) return nullptr;
  if (auto shape = slide->find(std::string_view(chart))) return shape;
  if (const auto id = read_menu_index(chart)) return slide->find(static_cast<std::int32_t>(*id));
  return nullptr;
}

// The chart as the menu reads it: its record, laid out in its frame with the deck's theme.
struct MenuChart {
  chart::LoadedChart loaded;
  chart::ChartPlot plot;
  corvella::core::ThemePalette theme{};
  chart::StyledChart styled() const { return chart::styled_chart(loaded, plot); }
};

chart::HostResult<MenuChart> load_menu_chart(chart::ChartHost& host, std::uint32_t id) {
  auto loaded = chart::load_toolbar_chart(host, id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto box = host.host_shape_by_id(id);
  if (!box) return std::unexpected(std::move(box.error()));
  auto theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  MenuChart menu{std::move(*loaded), {}, *theme};
  const chart::ChartMetrics sizes = chart::chart_metrics(host, box->width, box->height);
  menu.plot = chart::layout_chart(menu.loaded.data, menu.theme, menu.loaded.style, sizes);
  return menu;
}

struct PrintedItem {
  chart::ActionKind kind = chart::ActionKind::command;
  chart::ActionGroup group = chart::ActionGroup::selection;
};

// The items as the chart menu builds them, with the kind and group of the row each came from.
std::vector<chart::ChartMenuItem> menu_items(const MenuChart& menu, const chart::MenuTarget& target,
                                             std::vector<PrintedItem>& printed) {
  const chart::StyledChart styled = menu.styled();
  const std::vector<chart::ChartMenuRow> rows = chart::chart_menu_rows(target, styled);
  std::vector<chart::ChartMenuItem> items;
  for (const chart::ChartMenuRow& row : rows) {
    for (chart::ChartMenuItem& item : pane_ui::menu_items_from_rows({&row, 1}, target, styled)) {
      items.push_back(std::move(item));
      printed.push_back({row.kind, row.group});
    }
  }
  pane_ui::fill_theme_swatches(items, menu.theme);
  return items;
}

std::string state_text(const chart::ChartMenuItem& item) {
  std::string text = item.enabled ? "enabled" : "disabled";
  if (item.checked) text += ", checked";
  if (item.field) {
    text += fmt::format(", field \"{}\"", item.field->text);
    if (!item.field->unit.empty()) text += " " + item.field->unit;
    if (item.field->number_valid) text += fmt::format(" step {}", item.field->step);
  }
  if (item.swatch) text += ", swatch " + hex(*item.swatch);
  if (!item.children.empty()) text += fmt::format(", {} choices", item.children.size());
  return text;
}

void print_menu(const std::vector<chart::ChartMenuItem>& items,
                const std::vector<PrintedItem>& printed) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const chart::ChartMenuItem& item = items[i];
    if (item.separator_before) std::printf("hostsim:   ----\n");
    std::printf("hostsim:   %zu. \"%s\"", i + 1, item.text.c_str());
    if (!item.value.empty()) std::printf(" [%s]", item.value.c_str());
    std::printf(" (%s) %s, %s\n", state_text(item).c_str(),
                std::string(kind_name(printed[i].kind)).c_str(),
                std::string(group_name(printed[i].group)).c_str());
  }
}

// Runs the action of a menu row: an edit through the interpreter in one undo entry, with the
// chart read back; anything else printed.
int run_action(hostsim::Host& host, hostsim::Presentation& deck, std::uint32_t& chart_id,
               const chart::MenuAction& action) {
  std::printf("hostsim: menu action: %s\n", action_text(action).c_str());
  const auto* edit = std::get_if<chart::MenuAction::Edit>(&action.action);
  if (edit == nullptr) return 0;
  auto app = host.application();
  corvella::windows::BridgeChartHost chart_host(app);
  const std::size_t undo_before = host.undo_entry_count();
  corvella::windows::start_undo_entry(app.get());
  chart::ChartDecision decision = chart::ChartDecision::nothing;
  auto applied = chart::apply_chart_command(chart_host, chart_id, edit->command, &decision);
  if (!applied) {
    std::printf("hostsim: chart %u: %s\n", chart_id, applied.error().c_str());
    return 1;
  }
  const std::size_t added = host.undo_entry_count() - undo_before;
  std::printf("hostsim: chart %u changed, now chart %u (%zu undo %s added)\n", chart_id,
              applied->shape, added, added == 1 ? "entry" : "entries");
  chart_id = applied->shape;
  if (int rc = describe_chart(host, deck, static_cast<int>(chart_id)); rc != 0) return rc;
  // The stored record shows what the edit changed beyond what the native chart reads back.
  if (auto tag = chart_host.read_chart_tag(chart_id); tag && *tag)
    std::printf("hostsim: chart %u record: %s\n", chart_id, (*tag)->c_str());
  return 0;
}

// The model's answer to one pick or typed value; none with a message when nothing runs, and
// `failed` set when the step does not fit the menu.
std::optional<chart::MenuAction> carry_out(pane_ui::ChartMenuModel& model, const MenuStep& step,
                                           bool& failed) {
  const std::size_t row = step.row - 1;
  failed = true;
  if (row >= model.items.size()) {
    std::fprintf(stderr, "hostsim: --menu: the menu has no row %zu\n", step.row);
    return std::nullopt;
  }
  pane_ui::MenuOutcome outcome = pane_ui::activate_row(model, row);
  const bool into_sub = step.sub.has_value();
  if (into_sub) {
    if (model.open_submenu != row) {
      std::fprintf(stderr, "hostsim: --menu: row %zu opens no submenu\n", step.row);
      return std::nullopt;
    }
    const std::size_t sub = *step.sub - 1;
    if (sub >= pane_ui::open_submenu_items(model).size()) {
      std::fprintf(stderr, "hostsim: --menu: the submenu of row %zu has no row %zu\n", step.row,
                   *step.sub);
      return std::nullopt;
    }
    model.sub_highlight = sub;
    outcome = pane_ui::activate_sub_row(model, sub);
  }
  if (step.kind == MenuStep::Kind::type) {
    if (!model.typed) {
      std::fprintf(
          stderr, "hostsim: --menu-type: row %s takes no typed value\n",
          (std::to_string(step.row) + (into_sub ? "/" + std::to_string(*step.sub) : "")).c_str());
      return std::nullopt;
    }
    pane_ui::set_typed_text(model, into_sub, into_sub ? *step.sub - 1 : row, step.text);
    outcome = pane_ui::chart_menu_navigate(model, pane_ui::MenuKey::enter);
    if (model.typed_invalid) {
      std::printf("hostsim: menu: \"%s\" is refused\n", step.text.c_str());
      failed = false;
      return std::nullopt;
    }
  }
  failed = false;
  if (auto* run = std::get_if<pane_ui::MenuOutcome::Run>(&outcome.outcome)) return run->action;
  if (std::holds_alternative<pane_ui::MenuOutcome::Close>(outcome.outcome)) {
    std::printf("hostsim: menu closed without an action\n");
  } else if (model.typed) {
    std::printf("hostsim: menu: row %zu takes a typed value (--menu-type)\n", step.row);
  } else {
    std::printf("hostsim: menu: nothing to run\n");
  }
  return std::nullopt;
}

// ---- the picture ----

// The menu window placed at an anchor on the primary monitor, drawn through a desktop window.
int picture_menu(const pane_ui::ChartMenuModel& model, const std::filesystem::path& file,
                 double scale) {
  if (!(scale >= 1.0) || scale > 4.0) {
    std::fprintf(stderr, "hostsim: --ui-shot: the scale must be 1 to 4\n");
    return 2;
  }
  auto made = pane_ui::ChartMenuWindow::create();
  if (!made) {
    std::fprintf(stderr, "hostsim: chart menu: %s\n", made.error().c_str());
    return 1;
  }
  auto state = std::make_shared<pane_ui::ChartMenuState>();
  state->window = std::move(*made);
  if (!pane_ui::chart_menu_model(*state, model.items)) return 1;
  state->model = model;
  const pane_ui::WorkArea area{0, 0, static_cast<std::int32_t>(std::lround(1920 * scale)),
                               static_cast<std::int32_t>(std::lround(1080 * scale))};
  const auto anchor = static_cast<std::int32_t>(std::lround(24 * scale));
  const auto at =
      pane_ui::chart_menu_scale(*state, anchor, anchor, area, static_cast<float>(scale));
  if (!at) return 1;

  state->window->render(scale);
  return write_surface_picture(state->window->surface(), file, "--ui-shot", "chart menu");
}

}  // namespace

std::string action_text(const chart::MenuAction& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, chart::MenuAction::Edit>) {
          return "edit " + chart::command_log_text(a.command);
        } else if constexpr (std::is_same_v<A, chart::MenuAction::Data>) {
          return "open the data sheet";
        } else if constexpr (std::is_same_v<A, chart::MenuAction::OpenInExcel>) {
          return "open the data in the spreadsheet program";
        } else if constexpr (std::is_same_v<A, chart::MenuAction::Select>) {
          return "select " + chart::hit_target_log_text(a.target);
        } else if constexpr (std::is_same_v<A, chart::MenuAction::SelectAll>) {
          return "select all of these";
        } else if constexpr (std::is_same_v<A, chart::MenuAction::Annotate>) {
          return "open the annotation menu";
        } else if constexpr (std::is_same_v<A, chart::MenuAction::Shape>) {
          return "change the selection to a shape";
        } else {
          return "nothing";
        }
      },
      action.action);
}

// chart, plot, series:S, point:S,C, category:C, label:S,C, axis:value|category, legend,
// annotation:I, break, gap:C, gridlines.
std::optional<chart::MenuTarget> read_menu_target(std::string_view text) {
  using chart::HitTarget;
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  const auto pair = [&]() -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto a = read_menu_index(rest.substr(0, comma));
    const auto b = read_menu_index(rest.substr(comma + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
  };
  const bool bare = colon == std::string_view::npos;
  if (bare && name == "chart") return HitTarget{HitTarget::Chart{}};
  if (bare && name == "plot") return HitTarget{HitTarget::Plot{}};
  if (bare && name == "legend") return HitTarget{HitTarget::Legend{}};
  if (bare && name == "break") return HitTarget{HitTarget::Break{}};
  if (bare && name == "gridlines") return chart::Element::Gridlines{};
  if (name == "axis" && rest == "value") return HitTarget{HitTarget::Axis{chart::AxisKind::value}};
  if (name == "axis" && rest == "category")
    return HitTarget{HitTarget::Axis{chart::AxisKind::category}};
  if (name == "point" || name == "label") {
    const auto p = pair();
    if (!p) return std::nullopt;
    if (name == "point") return HitTarget{HitTarget::Point{p->first, p->second}};
    return HitTarget{HitTarget::Label{p->first, p->second}};
  }
  const auto index = read_menu_index(rest);
  if (!index) return std::nullopt;
  if (name == "series") return HitTarget{HitTarget::Series{*index}};
  if (name == "category") return HitTarget{HitTarget::Category{*index}};
  if (name == "annotation") return HitTarget{HitTarget::Annotation{*index}};
  if (name == "gap") return HitTarget{HitTarget::Gap{*index}};
  return std::nullopt;
}

int run_requested_chart_menu(hostsim::Host& host, hostsim::Presentation& deck) {
  MenuRequest& requested = chart_menu_request();
  if (!requested.bad_step.empty()) {
    std::fprintf(stderr, "hostsim: %s\n", requested.bad_step.c_str());
    return 2;
  }
  if (requested.chart_menu.size() != 2) {
    if (!requested.steps.empty()) {
      std::fprintf(stderr, "hostsim: --menu-pick and --menu-type need --chart-menu\n");
      return 2;
    }
    return 0;
  }
  const std::string& name = requested.chart_menu[0];
  const auto target = read_menu_target(requested.chart_menu[1]);
  if (!target) {
    std::fprintf(stderr, "hostsim: --chart-menu: not a target: %s\n",
                 requested.chart_menu[1].c_str());
    return 2;
  }
  std::shared_ptr<hostsim::Shape> shape = find_chart_shape(host, name);
  if (!shape) {
    std::fprintf(stderr, "hostsim: --chart-menu: no chart %s on the current slide\n", name.c_str());
    return 2;
  }
  auto chart_id = static_cast<std::uint32_t>(shape->id);
  // One opening of the menu for each step, as the user opens it again on the changed chart.
  for (std::size_t at = 0; at == 0 || at < requested.steps.size(); ++at) {
    auto app = host.application();
    corvella::windows::BridgeChartHost chart_host(app);
    auto menu = load_menu_chart(chart_host, chart_id);
    if (!menu) {
      std::fprintf(stderr, "hostsim: --chart-menu: chart %u: %s\n", chart_id, menu.error().c_str());
      return 2;
    }
    std::vector<PrintedItem> printed;
    std::vector<chart::ChartMenuItem> items = menu_items(*menu, *target, printed);
    std::printf("hostsim: chart menu of chart %u for %s: %zu rows\n", chart_id,
                requested.chart_menu[1].c_str(), items.size());
    print_menu(items, printed);
    pane_ui::ChartMenuModel model = pane_ui::fresh_chart_menu_model(std::move(items));
    std::optional<chart::MenuAction> action;
    if (at < requested.steps.size()) {
      const MenuStep& step = requested.steps[at];
      bool failed = false;
      action = carry_out(model, step, failed);
      if (failed) return 2;
    }
    if (at == 0 && !requested.shot.empty()) {
      if (int rc = picture_menu(model, requested.shot, requested.scale); rc != 0) return rc;
    }
    if (action) {
      if (int rc = run_action(host, deck, chart_id, *action); rc != 0) return rc;
    }
  }
  return 0;
}

}  // namespace hostsim_app
