// --library-insert NAME: the user's road to the slide library: the ribbon's Library button opens
// the library window, a click on the component's row inserts it after the current slide. Printed:
// the add-in's library log lines (the insert, or why not) and the deck afterwards; with
// --library-picture FILE, a picture of the slide after the current one.
#pragma once

#include <CLI/CLI.hpp>

#include "hostsim/addin_loader.h"
#include "hostsim/host.h"

namespace hostsim_app {

void add_library_insert_options(CLI::App& cli);

// The add-in log's length now: where the library's lines of what follows start.
std::size_t library_log_mark();
// Waits (at most 120 s) until the library window is gone or shows a failure, then prints the
// add-in's library log lines since the mark and the deck; true when a slide went in.
bool wait_for_library_insert(const hostsim::Presentation& deck, HWND window, std::size_t log_mark);

// 0 when nothing was asked or the window closed after the insert; 1 when the insert didn't
// happen; 2 for a request that can't be carried out (no add-in, no such component).
int run_library_insert(hostsim::Host& host, hostsim::LoadedAddin* addin,
                       hostsim::Presentation& deck);

}  // namespace hostsim_app
