#include "slide_steps.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "desktop/desktop.h"
#include "desktop/input.h"
#include "hostsim/frame_windows.h"

namespace hostsim_app {

std::optional<std::pair<float, float>> slide_pair_text(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  float x = 0;
  float y = 0;
  const std::string_view xs = text.substr(0, comma);
  const std::string_view ys = text.substr(comma + 1);
  const auto [x_end, x_error] = std::from_chars(xs.data(), xs.data() + xs.size(), x);
  const auto [y_end, y_error] = std::from_chars(ys.data(), ys.data() + ys.size(), y);
  if (xs.empty() || ys.empty() || x_error != std::errc{} || y_error != std::errc{} ||
      x_end != xs.data() + xs.size() || y_end != ys.data() + ys.size() || !std::isfinite(x) ||
      !std::isfinite(y) || std::fabs(x) > 169056 || std::fabs(y) > 169056) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

std::optional<POINT> slide_to_screen(hostsim::Host& host, float x, float y) {
  auto app = host.application();
  auto window = corvella::windows::dispatch_get_object(app.get(), "ActiveWindow");
  if (!window) return std::nullopt;
  auto sx = corvella::windows::points_to_screen_x(window->get(), x);
  auto sy = corvella::windows::points_to_screen_y(window->get(), y);
  if (!sx || !sy) return std::nullopt;
  return POINT{*sx, *sy};
}

namespace {

// "X1,Y1:X2,Y2" in points: the two ends, each none when it is not a point.
std::pair<std::optional<std::pair<float, float>>, std::optional<std::pair<float, float>>>
slide_span_text(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {std::nullopt, std::nullopt};
  return {slide_pair_text(text.substr(0, colon)), slide_pair_text(text.substr(colon + 1))};
}

bool& shift_for_next_slide_step() {
  static bool shift = false;
  return shift;
}

hostsim::Shape* shape_named(hostsim::Host& host, const std::string& name) {
  hostsim::Slide* slide = host.current_slide();
  if (slide == nullptr) return nullptr;
  auto found = slide->find(std::string_view(name));
  return found ? found.get() : nullptr;
}

// The point the held button (--slide-hold) stands at, in slide points, until --slide-release.
std::optional<std::pair<float, float>>& held_slide_point() {
  static std::optional<std::pair<float, float>> held;
  return held;
}

// A step at "X,Y" or at the centre of the shape of that name, which is looked up when the step
// runs: the steps before it may have moved or made the shape.
ScreenStep point_or_shape_step(ScreenStep::Kind kind, const std::string& value) {
  if (auto at = slide_pair_text(value))
    return ScreenStep{.kind = kind, .from_x = at->first, .from_y = at->second};
  return ScreenStep{.kind = kind, .text = value};
}

// An option taking one slide point per value, each queued as a step of `kind`; with
// `shapes_too`, a value that is not X,Y names a shape.
void add_slide_point_option(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal,
                            const std::string& name, ScreenStep::Kind kind, const std::string& help,
                            bool shapes_too = false) {
  cli.add_option_function<std::vector<std::string>>(
         name,
         [&pane_steps, &refusal, name, kind, shapes_too](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             if (shapes_too && !value.empty()) {
               queue_screen_step(point_or_shape_step(kind, value), pane_steps);
               continue;
             }
             auto at = slide_pair_text(value);
             if (!at) {
               if (refusal.empty()) refusal = fmt::format("{}: not X,Y: {}", name, value);
               continue;
             }
             queue_screen_step(ScreenStep{.kind = kind, .from_x = at->first, .from_y = at->second},
                               pane_steps);
           }
         },
         help)
      ->trigger_on_parse()
      ->allow_extra_args(false);
}

}  // namespace

void add_slide_step_options(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal) {
  using Kind = ScreenStep::Kind;
  cli.add_flag_callback(
         "--shift", [] { shift_for_next_slide_step() = true; },
         "hold Shift for the --slide-click or --slide-drag that follows")
      ->trigger_on_parse();
  cli.add_option_function<std::vector<std::string>>(
         "--slide-click",
         [&pane_steps, &refusal](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             if (value.empty()) {
               if (refusal.empty()) refusal = "--slide-click: not X,Y or a shape's name: ";
               continue;
             }
             ScreenStep step = point_or_shape_step(Kind::slide_click, value);
             step.shift = std::exchange(shift_for_next_slide_step(), false);
             queue_screen_step(std::move(step), pane_steps);
           }
         },
         "left-click the slide at X,Y (slide points, mapped through the window's "
         "PointsToScreenPixelsX/Y) or at the centre of the shape NAME on the current slide; "
         "repeatable, in order with the screen and pane steps")
      ->trigger_on_parse()
      ->allow_extra_args(false);
  cli.add_option_function<std::vector<std::string>>(
         "--slide-drag",
         [&pane_steps, &refusal](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             const auto [from, to] = slide_span_text(value);
             if (!from || !to) {
               if (refusal.empty())
                 refusal = fmt::format("--slide-drag: not X1,Y1:X2,Y2: {}", value);
               continue;
             }
             ScreenStep step{.kind = Kind::slide_drag,
                             .from_x = from->first,
                             .from_y = from->second,
                             .to_x = to->first,
                             .to_y = to->second};
             step.shift = std::exchange(shift_for_next_slide_step(), false);
             queue_screen_step(std::move(step), pane_steps);
           }
         },
         "press on the slide at X1,Y1, move to X2,Y2 and release (slide points; repeatable)")
      ->trigger_on_parse()
      ->allow_extra_args(false);
  cli.add_option_function<std::vector<std::string>>(
         "--resize-shape",
         [&pane_steps, &refusal](const std::vector<std::string>& values) {
           for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
             auto size = slide_pair_text(values[i + 1]);
             if (!size || size->first < 0 || size->second < 0) {
               if (refusal.empty())
                 refusal = fmt::format("--resize-shape: not W,H: {}", values[i + 1]);
               continue;
             }
             queue_screen_step(ScreenStep{.kind = Kind::resize_shape,
                                          .to_x = size->first,
                                          .to_y = size->second,
                                          .text = values[i]},
                               pane_steps);
           }
         },
         "NAME W,H: resize the shape of the current slide as a user dragging its grip would "
         "(points; repeatable, in order with the screen steps)")
      ->type_size(2)
      ->trigger_on_parse();
  add_slide_point_option(cli, pane_steps, refusal, "--slide-move", Kind::slide_move,
                         "move the pointer over the slide to X,Y or to the centre of the shape "
                         "NAME, without a button (slide points; repeatable, in order with the "
                         "pane steps): what lies under it is hovered, a screen pick follows it",
                         true);
  add_slide_point_option(cli, pane_steps, refusal, "--slide-double-click", Kind::slide_double_click,
                         "double-click the slide at X,Y (slide points; repeatable)");
  cli.add_option_function<std::vector<std::string>>(
         "--slide-hold",
         [&pane_steps, &refusal](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             const auto [from, to] = slide_span_text(value);
             if (!from || !to) {
               if (refusal.empty())
                 refusal = fmt::format("--slide-hold: not X1,Y1:X2,Y2: {}", value);
               continue;
             }
             queue_screen_step(ScreenStep{.kind = Kind::slide_hold,
                                          .from_x = from->first,
                                          .from_y = from->second,
                                          .to_x = to->first,
                                          .to_y = to->second},
                               pane_steps);
           }
         },
         "press on the slide at X1,Y1 and move to X2,Y2, keeping the button down until "
         "--slide-release (slide points): a --screen-shot between them pictures the drag")
      ->trigger_on_parse()
      ->allow_extra_args(false);
  cli.add_flag_callback(
         "--slide-release",
         [&pane_steps] { queue_screen_step(ScreenStep{.kind = Kind::slide_release}, pane_steps); },
         "release the button a --slide-hold keeps down, where the pointer is")
      ->trigger_on_parse();
}

bool run_slide_step(hostsim::Host& host, const ScreenStep& step, std::string& said) {
  using Kind = ScreenStep::Kind;
  desktop::SimDesktop& desk = desktop::sim();
  if (step.kind == Kind::resize_shape) {
    hostsim::Shape* shape = shape_named(host, step.text);
    if (shape == nullptr) {
      std::fprintf(stderr, "hostsim: --resize-shape: no shape named \"%s\" on the slide\n",
                   step.text.c_str());
      return false;
    }
    if (!hostsim::resize_shape_as_user(host, *shape, step.to_x, step.to_y)) return false;
    said = fmt::format("resized \"{}\" to {}x{}", step.text, step.to_x, step.to_y);
    return true;
  }
  if (step.kind == Kind::slide_release) {
    auto& held = held_slide_point();
    if (!held) {
      std::fprintf(stderr, "hostsim: --slide-release: no button is held (--slide-hold)\n");
      return false;
    }
    const auto at = slide_to_screen(host, held->first, held->second);
    if (!at) {
      std::fprintf(stderr, "hostsim: no slide view to map the slide points to\n");
      return false;
    }
    desk.mouse_button(*at, desktop::MouseButton::left, false);
    said = fmt::format("slide release {},{}", held->first, held->second);
    held.reset();
    return true;
  }
  const bool by_name =
      (step.kind == Kind::slide_click || step.kind == Kind::slide_move) && !step.text.empty();
  if (by_name) {
    hostsim::Shape* shape = shape_named(host, step.text);
    if (shape == nullptr) {
      std::fprintf(stderr, "hostsim: --%s: no shape named \"%s\" on the slide\n",
                   step.kind == Kind::slide_click ? "slide-click" : "slide-move",
                   step.text.c_str());
      return false;
    }
    ScreenStep centred = step;
    centred.text.clear();
    centred.from_x = shape->left + shape->width / 2;
    centred.from_y = shape->top + shape->height / 2;
    if (!run_slide_step(host, centred, said)) return false;
    said = fmt::format("{} (\"{}\")", said, step.text);
    return true;
  }
  const bool ends_elsewhere = step.kind == Kind::slide_drag || step.kind == Kind::slide_hold;
  const auto from = slide_to_screen(host, step.from_x, step.from_y);
  const auto to = ends_elsewhere ? slide_to_screen(host, step.to_x, step.to_y) : from;
  if (!from || !to) {
    std::fprintf(stderr, "hostsim: no slide view to map the slide points to\n");
    return false;
  }
  if (step.kind == Kind::slide_move) {
    desk.mouse_move(*from);
    said =
        fmt::format("slide move {},{} (screen {},{})", step.from_x, step.from_y, from->x, from->y);
    return true;
  }
  // A hand takes longer than the double-click time between two steps: each press is a press of
  // its own, not the second half of a double click.
  for (UINT passed = 0; passed <= GetDoubleClickTime(); passed += 10)
    desk.advance(10);
  if (step.kind == Kind::slide_double_click) {
    desk.mouse_move(*from);
    for (int press = 0; press < 2; ++press) {
      desk.mouse_button(*from, desktop::MouseButton::left, true);
      desk.mouse_button(*from, desktop::MouseButton::left, false);
      desk.pump();
      desk.advance(10);
    }
    said = fmt::format("slide double-click {},{} (screen {},{})", step.from_x, step.from_y, from->x,
                       from->y);
    return true;
  }
  // Keys reach the window with the focus; with none, the slide view under the press takes it
  // first, so that the held Shift is the program's key state when the press arrives.
  if (step.shift && GetFocus() == nullptr) {
    if (HWND under = WindowFromPoint(*from)) SetFocus(under);
  }
  if (step.shift) desk.key(VK_SHIFT, true);
  desk.mouse_move(*from);
  desk.mouse_button(*from, desktop::MouseButton::left, true);
  if (ends_elsewhere) {
    desk.pump();
    // On its way in a few moves, as a hand moves.
    for (int part = 1; part <= 4; ++part) {
      desk.mouse_move(
          {from->x + (to->x - from->x) * part / 4, from->y + (to->y - from->y) * part / 4});
      desk.pump();
    }
  }
  if (step.kind == Kind::slide_hold) {
    held_slide_point() = std::pair{step.to_x, step.to_y};
    said = fmt::format("slide hold {},{} to {},{}", step.from_x, step.from_y, step.to_x, step.to_y);
    return true;
  }
  desk.mouse_button(*to, desktop::MouseButton::left, false);
  if (step.shift) desk.key(VK_SHIFT, false);
  const char* shift = step.shift ? "shift+" : "";
  if (step.kind == Kind::slide_click) {
    said = fmt::format("{}slide click {},{} (screen {},{})", shift, step.from_x, step.from_y,
                       from->x, from->y);
  } else {
    said = fmt::format("{}slide drag {},{} to {},{}", shift, step.from_x, step.from_y, step.to_x,
                       step.to_y);
  }
  return true;
}

}  // namespace hostsim_app
