// --undo N: the program's last N undo entries taken back once every other step has run (before
// --save), as the user's Ctrl+Z would, the deck printed after each: a tool call that changed the
// deck in one undo step is gone after one.
#pragma once

#include <CLI/CLI.hpp>

#include "hostsim/host.h"

namespace hostsim_app {

void add_undo_option(CLI::App& cli);

// Prints "hostsim: N undo entries" and the deck, then takes back the requested ones; 0, or 1 when there were
// fewer entries than asked.
int run_requested_undo(hostsim::Host& host, const hostsim::Presentation& deck);

}  // namespace hostsim_app
