/*
 * Parses the screen options into a list of steps and plays them on the simulated desktop. Each
 * step records how many pane steps had been parsed before it, which is how the two lists are
 * merged back into command-line order. run_screen_steps_after plays the steps that belong to one
 * such position, while run_requested_screen_steps walks all positions itself and lets time pass
 * for the advances. Both go through run_screen_step, which sends the input or hands the step to
 * its own runner, lets the windows catch up and prints one line. Screen shots are composed from
 * the desktop and can be followed by printed details.
 */
#include "screen_steps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "desktop/desktop.h"
#include "desktop/gdi.h"
#include "desktop/image.h"
#include "desktop/input.h"
#include "hostsim/frame_windows.h"
#include "library_window_steps.h"
#include "oleauto/hresult.h"
#include "pane_step_run.h"
#include "presentation_steps.h"
#include "slide_right_click.h"
#include "slide_steps.h"

namespace hostsim_app {
namespace {

// Not owned; null leaves the toolbar state out of the screen shot's lines.
hostsim::LoadedAddin*& described_addin() {
  static hostsim::LoadedAddin* addin = nullptr;
  return addin;
}

bool& toolbar_described() {
  static bool described = false;
  return described;
}

bool& slide_selection_described() {
  static bool described = false;
  return described;
}

// In command-line order. Parsing appends while the pane steps grow, so after_pane_steps doesn't
// fall from one entry to the next, and run_requested_screen_steps relies on that.
std::vector<ScreenStep>& requested_screen_steps() {
  static std::vector<ScreenStep> steps;
  return steps;
}

// Both numbers must fill their side of the first comma and lie within 100000 of zero. "300,-20" is
// read as 300 and -20; "300," has an empty side, "1,2,3" leaves ",3" unread, and a space or plus
// sign before a number is not accepted by from_chars.
std::optional<std::pair<int, int>> screen_point_text(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  int x = 0;
  int y = 0;
  const std::string_view xs = text.substr(0, comma);
  const std::string_view ys = text.substr(comma + 1);
  const auto [x_end, x_error] = std::from_chars(xs.data(), xs.data() + xs.size(), x);
  const auto [y_end, y_error] = std::from_chars(ys.data(), ys.data() + ys.size(), y);
  if (xs.empty() || ys.empty() || x_error != std::errc{} || y_error != std::errc{} ||
      x_end != xs.data() + xs.size() || y_end != ys.data() + ys.size() || x < -100000 ||
      x > 100000 || y < -100000 || y > 100000) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

// Whatever is not one of the options tested by name is taken as --screen-shot, so a new option
// needs its own branch before the last two lines. An empty text is accepted for --type but not as
// a file name.
std::expected<ScreenStep, std::string> parse_screen_step(std::string_view option,
                                                         std::string_view value) {
  using Kind = ScreenStep::Kind;
  if (option == "--click" || option == "--right-click") {
    const auto at = screen_point_text(value);
    if (!at) return std::unexpected(fmt::format("{}: not X,Y: {}", option, value));
    return ScreenStep{.kind = option == "--click" ? Kind::click : Kind::right_click,
                      .x = at->first,
                      .y = at->second};
  }
  if (option == "--key") {
    // The pane's key parser is used for the same key names; its error text is replaced so that the
    // message names --key.
    auto key = parse_pane_step("--pane-key", value);
    if (!key) return std::unexpected(fmt::format("--key: unknown key: {}", value));
    return ScreenStep{.kind = Kind::key, .key = std::move(*key)};
  }
  if (option == "--type") return ScreenStep{.kind = Kind::type, .text = std::string(value)};
  if (value.empty()) return std::unexpected(std::string("--screen-shot: needs a file"));
  return ScreenStep{.kind = Kind::shot, .text = std::string(value)};
}

// The monitor the deck's frame window is on, else the primary one.
RECT frame_monitor(hostsim::Host& host, const hostsim::Presentation& deck) {
  HWND frame = hostsim::frame_windows(host, deck).frame;
  HMONITOR monitor = frame != nullptr ? MonitorFromWindow(frame, MONITOR_DEFAULTTOPRIMARY)
                                      : desktop::sim().primary_monitor();
  MONITORINFO info{};
  // GetMonitorInfoW needs the size filled in before the call.
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  return info.rcMonitor;
}

// The slide pane paints the current slide itself (as the program draws it); it is asked to
// now, so the picture shows the slide as it stands.
void paint_slide_pane(hostsim::Host& host, const hostsim::Presentation& deck) {
  const HWND pane = hostsim::frame_windows(host, deck).slide_pane;
  if (pane == nullptr) return;
  // UpdateWindow paints only when something is marked invalid, so the order of these two calls
  // matters.
  InvalidateRect(pane, nullptr, FALSE);
  UpdateWindow(pane);
}

// The desktop's time moves on in 10 ms steps, delivering what is due.
void screen_time_passes(int ms) {
  desktop::SimDesktop& desk = desktop::sim();
  desk.pump();
  // Rounded up to whole steps: 25 ms makes three, 30 ms in all. With 0 ms the queue is pumped but
  // the clock stays.
  for (int passed = 0; passed < ms; passed += 10)
    desk.advance(10);
}

bool run_screen_step(hostsim::Host& host, const hostsim::Presentation& deck,
                     const ScreenStep& step) {
  using Kind = ScreenStep::Kind;
  desktop::SimDesktop& desk = desktop::sim();
  bool done = true;
  std::string said;
  // Read before the input and compared after the catch-up time below, so entries added by messages
  // the input left behind count as well.
  const std::size_t undo_before = host.undo_entry_count();
  switch (step.kind) {
    case Kind::click:
    case Kind::right_click: {
      const POINT at{step.x, step.y};
      // The pointer is moved there first, so the window under it gets its mouse move before the
      // press.
      desk.mouse_move(at);
      desk.click(
          at, step.kind == Kind::click ? desktop::MouseButton::left : desktop::MouseButton::right);
      said = fmt::format("{} {},{}", step.kind == Kind::click ? "click" : "right-click", step.x,
                         step.y);
      break;
    }
    case Kind::key:
      done = press_step_key(step.key, "--key");
      // Cuts the first five characters of the pane's description. substr throws std::out_of_range
      // on a text shorter than that, so a change to that wording must be matched here.
      said = describe_pane_step(step.key).substr(5);  // "key Ctrl+A"
      break;
    case Kind::type:
      desk.type_text(std::string_view(step.text));
      said = fmt::format("type {}", step.text);
      break;
    case Kind::shot:
      // Returns directly: a picture changes nothing that the windows would have to catch up with,
      // and write_screen_shot prints its own line.
      return write_screen_shot(host, deck, step.text);
    case Kind::library_snap:
      return write_library_snap(step.text);
    case Kind::slide_click:
    case Kind::slide_drag:
    case Kind::resize_shape:
    case Kind::slide_move:
    case Kind::slide_hold:
    case Kind::slide_release:
    case Kind::slide_double_click:
      // The program keeps its slide view painted: what the pointer is over is on the screen,
      // for a colour picked from it too.
      paint_slide_pane(host, deck);
      done = run_slide_step(host, step, said);
      break;
    case Kind::close_presentation:
    case Kind::reconnect:
    case Kind::wait:
    case Kind::wait_file:
    case Kind::wait_log:
      done = run_presentation_step(host, step, said);
      break;
    case Kind::slide_right_click:
      // The menu opens once the toolbar took the press (WM_APP+4): let the windows catch up.
      done = run_slide_right_click(host, step, said);
      break;
  }
  // The windows catch up with the input.
  screen_time_passes(20);
  // What the step changed in the presentation, told by the undo entries it added.
  if (const std::size_t added = host.undo_entry_count() - undo_before; done && added > 0)
    said += fmt::format(" ({} undo {} added)", added, added == 1 ? "entry" : "entries");
  // A failed step prints no line here; its false makes the callers stop before the next step.
  if (done) std::printf("hostsim: %s\n", said.c_str());
  return done;
}

}  // namespace

// The result depends on writing the PNG alone. The lines that follow are extras: a hidden toolbar,
// or a state call that fails, still gives true.
bool write_screen_shot(hostsim::Host& host, const hostsim::Presentation& deck,
                       const std::string& file) {
  paint_slide_pane(host, deck);
  const desktop::Image picture = desktop::sim().compose(frame_monitor(host, deck));
  if (auto written = desktop::write_png(picture, file); !written) {
    std::fprintf(stderr, "hostsim: --screen-shot: %s\n", written.error().c_str());
    return false;
  }
  std::printf("hostsim: screen shot (%dx%d) written to %s\n", picture.width, picture.height,
              file.c_str());
  // Where the add-in's chart toolbar stands in the picture, when it is shown and asked for.
  if (HWND toolbar = FindWindowW(u"CorvellaChartToolbar", nullptr);
      toolbar_described() && toolbar != nullptr && IsWindowVisible(toolbar)) {
    RECT at{};
    GetWindowRect(toolbar, &at);
    std::printf("hostsim: chart toolbar shown at %ld,%ld (%ldx%ld)\n", static_cast<long>(at.left),
                static_cast<long>(at.top), static_cast<long>(at.right - at.left),
                static_cast<long>(at.bottom - at.top));
  }
  // What the toolbar's controller holds inside the add-in, through its read-only member.
  if (hostsim::LoadedAddin* addin = described_addin(); toolbar_described() && addin != nullptr) {
    // Asked after the picture is composed, so the call can't alter what the picture shows.
    const hostsim::LoadedAddin::MemberAnswer state = addin->call_member(u"ToolbarState", {});
    if (FAILED(state.hr)) {
      std::printf("hostsim: chart toolbar state: %s\n", oleauto::hresult_hex(state.hr).c_str());
    } else {
      // A view into state.text, split without copying. For "a\nbc" the first round prints "a" and
      // drops two characters; the second finds no line break, prints "bc" and empties the view. An
      // empty answer prints nothing.
      std::string_view lines = state.text;
      while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        // The view has no terminating zero at the line's end, so the length is passed along; min
        // turns npos on the last line into what remains.
        std::printf("hostsim: chart toolbar %.*s\n", static_cast<int>(std::min(end, lines.size())),
                    lines.data());
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
      }
    }
  }
  // The shapes the program has selected on the slide (a press the overlay let through).
  if (slide_selection_described()) {
    std::string names;
    for (const hostsim::Shape* shape : host.selected_shapes())
      names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", shape->name);
    std::printf("hostsim: slide selection: %s\n", names.empty() ? "none" : names.c_str());
  }
  return true;
}

// The pointer is kept as it is, so it must be set to null, or no further screen shot taken with
// the toolbar described, once the add-in is gone.
void set_described_addin(hostsim::LoadedAddin* addin) {
  described_addin() = addin;
}

// pane_steps must be the list the pane options fill during the same parse, since its size is read
// as each option is met. It and refusal are held by reference and must outlive the parsing.
void add_screen_step_options(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal) {
  struct Option {
    const char* name;
    const char* help;
  };
  static constexpr Option options[] = {
      {"--click", "click the screen at X,Y (screen pixels) with the left button"},
      {"--right-click", "click the screen at X,Y (screen pixels) with the right button"},
      {"--key",
       "press a key in the window that has the focus: Escape, Return, Tab, Up, Down, Left, "
       "Right, Home, End, Delete, Backspace, Space or one character, after any of Ctrl+, "
       "Shift+, Alt+"},
      {"--type", "type the text into the window that has the focus"},
      {"--screen-shot",
       "write the picture of the monitor the deck's window is on to this PNG file"},
  };
  // Read when a picture is taken, so this flag holds for all the run's screen shots wherever it
  // stands on the command line.
  cli.add_flag("--describe-toolbar", toolbar_described(),
               "after each --screen-shot, print where the add-in's chart toolbar window stands "
               "when it is shown, and its controller's served ids, current chart and slots");
  cli.add_flag("--describe-slide-selection", slide_selection_described(),
               "after each --screen-shot, print the names of the shapes selected on the slide");
  for (const Option& option : options) {
    // A copy for the handler to capture, which runs after this function has returned.
    const std::string name = option.name;
    cli.add_option_function<std::vector<std::string>>(
           name,
           [&pane_steps, &refusal, name](const std::vector<std::string>& values) {
             for (const std::string& value : values) {
               if (auto step = parse_screen_step(name, value)) {
                 // For a pane click, --click B, --advance 50 and --click C, B gets 1 and C gets 2,
                 // because the advance is a pane step as well.
                 step->after_pane_steps = pane_steps.size();
                 requested_screen_steps().push_back(std::move(*step));
               } else if (refusal.empty()) {
                 refusal = step.error();
               }
             }
           },
           std::string(option.help) +
               " (repeatable; in command-line order with the other screen steps and --advance; "
               "after the --ribbon calls)")
        ->trigger_on_parse()
        ->allow_extra_args(false);
  }
}

// The way in for steps parsed elsewhere, such as the presentation steps. Call it while the option
// is being parsed; later, the size would put the step after all pane steps.
void queue_screen_step(ScreenStep step, const PaneSteps& pane_steps) {
  step.after_pane_steps = pane_steps.size();
  requested_screen_steps().push_back(std::move(step));
}

bool screen_steps_requested() {
  return !requested_screen_steps().empty();
}

// For a caller that runs the pane steps itself: at is the number done so far, 0 before the first.
// The whole list is searched, and the first step that fails ends it with 1.
int run_screen_steps_after(hostsim::Host& host, const hostsim::Presentation& deck, std::size_t at) {
  for (const ScreenStep& step : requested_screen_steps()) {
    if (step.after_pane_steps == at && !run_screen_step(host, deck, step)) return 1;
  }
  return 0;
}

// Of the pane steps only the advances are carried out here; the others just count as positions.
// Without a screen step it returns at once, and the advances are then not played either.
int run_requested_screen_steps(hostsim::Host& host, hostsim::Presentation& deck,
                               const PaneSteps& pane_steps) {
  const std::vector<ScreenStep>& steps = requested_screen_steps();
  if (steps.empty()) return 0;
  std::size_t next = 0;
  // Goes one past the last pane step, so that screen steps given after all of them are reached;
  // the index below is guarded for that round.
  for (std::size_t at = 0; at <= pane_steps.size(); ++at) {
    // next only moves forward, so a step is played once, before the pane step at the same
    // position.
    for (; next < steps.size() && steps[next].after_pane_steps == at; ++next) {
      if (!run_screen_step(host, deck, steps[next])) return 1;
    }
    if (at < pane_steps.size() && pane_steps[at].kind == PaneStep::Kind::advance) {
      screen_time_passes(pane_steps[at].ms);
      std::printf("hostsim: time +%d ms\n", pane_steps[at].ms);
    }
  }
  return 0;
}

}  // namespace hostsim_app
