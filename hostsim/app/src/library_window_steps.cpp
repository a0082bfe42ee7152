/*
 * Finds the library window by its class name whenever it is needed, reports where it stands,
 * pictures its client area and waits for its insert. Two statics carry state through the run: the
 * flag set by parsing, and the log length noted when the window is first reported.
 * print_library_window must therefore have seen the window before run_library_wait runs, or the
 * wait ends at once with 1.
 */
#include "library_window_steps.h"

#include <cstdio>
#include <optional>

#include <CLI/CLI.hpp>

#include "desktop/desktop.h"
#include "desktop/image.h"
#include "library/library_window.h"
#include "library_insert.h"
#include "screen_steps.h"

namespace hostsim_app {
namespace {

bool& library_wait() {
  static bool wait = false;
  return wait;
}

// The add-in log's length when the ribbon opened the library window.
std::optional<std::size_t>& opened_at_log() {
  static std::optional<std::size_t> mark;
  return mark;
}

HWND open_library_window() {
  return FindWindowW(corvella::windows::library_class_name, nullptr);
}

}  // namespace

void add_library_snap_option(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal) {
  cli.add_option_function<std::vector<std::string>>(
         "--library-snap",
         [&pane_steps, &refusal](const std::vector<std::string>& files) {
           // Runs while the command line is still being parsed, so each picture is queued between
           // the steps written before and after it. An empty name queues nothing, and only the
           // first refusal is kept.
           for (const std::string& file : files) {
             if (file.empty()) {
               if (refusal.empty()) refusal = "--library-snap: needs a file";
               continue;
             }
             queue_screen_step(ScreenStep{.kind = ScreenStep::Kind::library_snap, .text = file},
                               pane_steps);
           }
         },
         "write the library window's own picture (its client area) to this PNG file "
         "(repeatable; in command-line order with the screen steps and --advance)")
      ->trigger_on_parse()
      ->allow_extra_args(false);
}

void add_library_wait_option(CLI::App& cli) {
  cli.add_flag("--library-wait", library_wait(),
               "after the screen steps, wait for the insert that a click on a look of the library "
               "window started and print the library's log lines and the deck");
}

bool print_library_window() {
  HWND window = open_library_window();
  if (window == nullptr) return false;
  // Only the first sighting sets the mark; moving it later would drop the lines logged in between
  // from the wait's output.
  if (!opened_at_log()) opened_at_log() = library_log_mark();
  RECT at{};
  GetWindowRect(window, &at);
  std::printf("hostsim: library window at %ld,%ld (%ldx%ld)\n", static_cast<long>(at.left),
              static_cast<long>(at.top), static_cast<long>(at.right - at.left),
              static_cast<long>(at.bottom - at.top));
  return true;
}

bool write_library_snap(const std::string& file) {
  HWND window = open_library_window();
  if (window == nullptr) {
    std::fprintf(stderr, "hostsim: --library-snap: no library window is open\n");
    return false;
  }
  desktop::SimDesktop& desk = desktop::sim();
  // Repaints the window and lets its messages run first, so the picture shows its present state.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  desk.pump();
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height: an 800x600
  // client area at 210,140 gives 210,140 to 1010,740.
  const RECT area{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  const desktop::Image picture = desk.compose(area);
  if (auto written = desktop::write_png(picture, file); !written) {
    std::fprintf(stderr, "hostsim: --library-snap: %s\n", written.error().c_str());
    return false;
  }
  std::printf("hostsim: library snap (%dx%d) written to %s\n", picture.width, picture.height,
              file.c_str());
  return true;
}

int run_library_wait(const hostsim::Presentation& deck) {
  if (!library_wait()) return 0;
  HWND window = open_library_window();
  // The mark decides, not the handle: the window may have closed after its insert by now, and the
  // log still tells the outcome.
  if (!opened_at_log()) {
    std::fprintf(stderr, "hostsim: --library-wait: the ribbon opened no library window\n");
    return 1;
  }
  return wait_for_library_insert(deck, window, *opened_at_log()) ? 0 : 1;
}

}  // namespace hostsim_app
