#include "chart_command.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include <chart/command_text.h>
#include <chart/interpreter.h>
#include <chart/model.h>

#include "bridge/object_model.h"
#include "chart_host/chart_host.h"
#include "chart_views.h"

namespace hostsim_app {

namespace {

std::string_view decision_name(chart::ChartDecision decision) {
  switch (decision) {
    case chart::ChartDecision::nothing:
      return "nothing";
    case chart::ChartDecision::redraw:
      return "redraw";
    case chart::ChartDecision::rebuild:
      return "rebuild";
  }
  return "nothing";
}

// The shape on the current slide with that name, or else that id.
std::shared_ptr<hostsim::Shape> find_chart(hostsim::Slide& slide, const std::string& chart) {
  if (auto shape = slide.find(std::string_view(chart))) return shape;
  std::int32_t id = 0;
  const auto [end, ec] = std::from_chars(chart.data(), chart.data() + chart.size(), id);
  if (ec == std::errc{} && end == chart.data() + chart.size()) return slide.find(id);
  return nullptr;
}

// NAME, TEXT pairs as given on the command line.
std::vector<std::string>& requested_commands() {
  static std::vector<std::string> requested;
  return requested;
}

}  // namespace

void add_chart_command_option(CLI::App& cli) {
  cli.add_option("--chart-command", requested_commands(),
                 "NAME TEXT: run one chart command, written as its log text (e.g. 'Gap(150)', "
                 "'Kind(Pie)', 'Labels(true)'), on the chart of the current slide with that name "
                 "or shape id, and print the decision and the chart read back (repeatable)")
      ->type_size(2)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

int run_requested_chart_commands(hostsim::Host& host, hostsim::Presentation& deck) {
  const std::vector<std::string>& requested = requested_commands();
  for (std::size_t at = 0; at + 1 < requested.size(); at += 2) {
    if (int rc = run_chart_command(host, deck, requested[at], requested[at + 1]); rc != 0)
      return rc;
  }
  return 0;
}

int run_chart_command(hostsim::Host& host, hostsim::Presentation& deck, const std::string& chart,
                      const std::string& text) {
  auto command = chart::read_command_text(text);
  if (!command) {
    std::fprintf(stderr, "hostsim: --chart-command: not a chart command: %s (%s)\n", text.c_str(),
                 command.error().message.c_str());
    return 2;
  }
  hostsim::Slide* slide = host.current_slide();
  std::shared_ptr<hostsim::Shape> shape = slide ? find_chart(*slide, chart) : nullptr;
  if (!shape) {
    std::fprintf(stderr, "hostsim: --chart-command: no chart %s on the current slide\n",
                 chart.c_str());
    return 2;
  }
  const int id = shape->id;
  auto app = host.application();
  corvella::windows::BridgeChartHost chart_host(app);
  const std::size_t undo_before = host.undo_entry_count();
  corvella::windows::start_undo_entry(app.get());
  chart::ChartDecision decision = chart::ChartDecision::nothing;
  auto applied = chart::apply_chart_command(chart_host, static_cast<std::uint32_t>(id),
                                            std::move(*command), &decision);
  if (!applied) {
    std::printf("hostsim: chart %d: %s: %s\n", id, text.c_str(), applied.error().c_str());
    return 1;
  }
  const std::size_t undo_added = host.undo_entry_count() - undo_before;
  std::printf("hostsim: chart %d: %s: %s, now chart %u (%zu undo %s added)\n", id, text.c_str(),
              std::string(decision_name(decision)).c_str(), applied->shape, undo_added,
              undo_added == 1 ? "entry" : "entries");
  return describe_chart(host, deck, static_cast<int>(applied->shape));
}

}  // namespace hostsim_app
