#include "slide_right_click.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "desktop/desktop.h"
#include "desktop/input.h"
#include "slide_steps.h"

namespace hostsim_app {

void add_slide_right_click_option(CLI::App& cli, const PaneSteps& pane_steps,
                                  std::string& refusal) {
  cli.add_option_function<std::vector<std::string>>(
         "--slide-right-click",
         [&pane_steps, &refusal](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             auto at = slide_pair_text(value);
             if (!at) {
               if (refusal.empty())
                 refusal = fmt::format("--slide-right-click: not X,Y: {}", value);
               continue;
             }
             queue_screen_step(ScreenStep{.kind = ScreenStep::Kind::slide_right_click,
                                          .from_x = at->first,
                                          .from_y = at->second},
                               pane_steps);
           }
         },
         "right-click the slide at X,Y (slide points, mapped through the window's "
         "PointsToScreenPixelsX/Y); on one of the add-in's charts the chart menu opens beside "
         "the element there (repeatable, in order with the screen steps)")
      ->trigger_on_parse()
      ->allow_extra_args(false);
}

bool run_slide_right_click(hostsim::Host& host, const ScreenStep& step, std::string& said) {
  const std::optional<POINT> at = slide_to_screen(host, step.from_x, step.from_y);
  if (!at) {
    std::fprintf(stderr, "hostsim: no slide view to map the slide points to\n");
    return false;
  }
  desktop::SimDesktop& desk = desktop::sim();
  // A press of its own, not the second half of a double click.
  for (UINT passed = 0; passed <= GetDoubleClickTime(); passed += 10)
    desk.advance(10);
  desk.mouse_move(*at);
  desk.click(*at, desktop::MouseButton::right);
  // The toolbar takes the press (WM_APP+4) and opens the menu.
  for (int passed = 0; passed < 20; passed += 10)
    desk.advance(10);
  said =
      fmt::format("slide right-click {},{} (screen {},{})", step.from_x, step.from_y, at->x, at->y);
  if (HWND menu = FindWindowW(u"CorvellaChartMenu", nullptr);
      menu != nullptr && IsWindowVisible(menu)) {
    RECT rect{};
    GetWindowRect(menu, &rect);
    said += fmt::format("; chart menu at {},{} ({}x{})", rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top);
  }
  return true;
}

}  // namespace hostsim_app
