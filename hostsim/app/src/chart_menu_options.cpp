// The chart menu's options (--chart-menu, --menu-pick, --menu-type): the command line read into the
// run's request, apart from the run itself so that neither compile is too dear to batch.
#include "chart_menu.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "chart_menu_request.h"

namespace hostsim_app {

namespace {

// "3" or "3/2": a row and maybe one of its submenu's rows, both counted from 1.
bool read_row(std::string_view text, MenuStep& step) {
  const std::size_t slash = text.find('/');
  const auto row = read_menu_index(text.substr(0, slash));
  if (!row || *row == 0) return false;
  step.row = *row;
  if (slash == std::string_view::npos) return true;
  const auto sub = read_menu_index(text.substr(slash + 1));
  if (!sub || *sub == 0) return false;
  step.sub = *sub;
  return true;
}

}  // namespace

MenuRequest& chart_menu_request() {
  static MenuRequest requested;
  return requested;
}

std::optional<std::uint64_t> read_menu_index(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void add_chart_menu_options(CLI::App& cli) {
  MenuRequest& requested = chart_menu_request();
  cli.add_option("--chart-menu", requested.chart_menu,
                 "NAME TARGET: print the chart menu of an element of the chart of the current "
                 "slide with that name or shape id: TARGET chart, plot, series:S, point:S,C, "
                 "category:C, label:S,C, axis:value, axis:category, legend, annotation:I, break, "
                 "gap:C or gridlines (indexes from 0); with --ui-shot FILE its window's picture")
      ->type_size(2);
  cli.add_option_function<std::vector<std::string>>(
         "--menu-pick",
         [&requested](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             MenuStep step;
             if (read_row(value, step)) {
               requested.steps.push_back(step);
             } else if (requested.bad_step.empty()) {
               requested.bad_step = "--menu-pick: not ROW or ROW/SUB: " + value;
             }
           }
         },
         "ROW[/SUB]: choose row ROW of the chart menu (and row SUB of its submenu), counted "
         "from 1 as printed, and run what it does (repeatable; with --chart-menu)")
      ->trigger_on_parse();
  cli.add_option_function<std::vector<std::string>>(
         "--menu-type",
         [&requested](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             MenuStep step;
             step.kind = MenuStep::Kind::type;
             const std::size_t equals = value.find('=');
             if (equals != std::string::npos && read_row(value.substr(0, equals), step)) {
               step.text = value.substr(equals + 1);
               requested.steps.push_back(step);
             } else if (requested.bad_step.empty()) {
               requested.bad_step = "--menu-type: not ROW=TEXT: " + value;
             }
           }
         },
         "ROW[/SUB]=TEXT: type TEXT into the value field of that row and press Return "
         "(repeatable; with --chart-menu)")
      ->trigger_on_parse();
}

bool chart_menu_requested() {
  return !chart_menu_request().chart_menu.empty();
}

void set_chart_menu_shot(const std::filesystem::path& file, double scale) {
  chart_menu_request().shot = file;
  chart_menu_request().scale = scale;
}

}  // namespace hostsim_app
