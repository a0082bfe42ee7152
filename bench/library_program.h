// What the library window benchmarks share: the simulated program at 144 DPI (scale 1.5) with a
// one-slide deck open and its application in the UI thread's slot. Leaving closes the library
// window if it is open.
#pragma once

#include <memory>

#include "bridge/application.h"
#include "desktop/desktop.h"
#include "hostsim/host.h"
#include "library/library_window.h"
#include "pane_ui/pane_platform.h"

namespace bench_support {

struct LibraryProgram {
  desktop::SimDesktop desk;
  std::unique_ptr<hostsim::Host> host;

  LibraryProgram() {
    desktop::install(&desk);
    desk.set_monitor_dpi(desk.primary_monitor(), 144);
    host = std::make_unique<hostsim::Host>();
    hostsim::Presentation& deck = host->new_presentation("Deck.pptx");
    host->add_slide(deck);
    corvella::windows::set_ui_application(host->application().get());
  }
  ~LibraryProgram() {
    if (HWND open = corvella::windows::library_window()) DestroyWindow(open);
    pane_ui::update_toolkit();
    corvella::windows::set_ui_application(nullptr);
    host.reset();
    desktop::install(nullptr);
  }
  LibraryProgram(const LibraryProgram&) = delete;
  LibraryProgram& operator=(const LibraryProgram&) = delete;
};

}  // namespace bench_support
