/*
 * Keeps the DPI chosen on the command line and applies it to the simulated desktop and to the
 * host's zoom, both after parsing.
 */
#include "screen_dpi.h"

#include <CLI/CLI.hpp>

#include "desktop/desktop.h"

namespace hostsim_app {
namespace {

unsigned& asked_dpi() {
  static unsigned dpi = 96;
  return dpi;
}

}  // namespace

void add_screen_dpi_option(CLI::App& cli) {
  cli.add_option("--screen-dpi", asked_dpi(),
                 "the monitor's (and the system's) DPI, 96 to 480 (default 96); the slide is "
                 "fitted to the window at 96/DPI zoom, so slide points keep their screen place")
      ->check(CLI::Range(96u, 480u));
}

void apply_screen_dpi() {
  const unsigned dpi = asked_dpi();
  // The default leaves the desktop's own DPI settings untouched.
  if (dpi == 96) return;
  desktop::SimDesktop& desk = desktop::sim();
  desk.set_system_dpi(dpi);
  desk.set_monitor_dpi(desk.primary_monitor(), dpi);
}

hostsim::HostOptions screen_dpi_host_options() {
  hostsim::HostOptions options;
  // At 144 DPI the zoom is 96 / 144, about 0.667; the option's range check keeps the divisor above
  // zero.
  options.zoom = 96.0f / static_cast<float>(asked_dpi());
  // As the program does, a duplicate steps off its original as a paste does.
  options.cascade_duplicates = true;
  return options;
}

}  // namespace hostsim_app
