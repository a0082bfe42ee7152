#include "undo_steps.h"

#include <cstdio>

#include "hostsim/deck.h"

namespace hostsim_app {
namespace {

int& requested_undo_count() {
  static int count = 0;
  return count;
}

}  // namespace

void add_undo_option(CLI::App& cli) {
  cli.add_option("--undo", requested_undo_count(),
                 "N: take back the last N undo entries after every other step (before --save), "
                 "printing the deck after each; past the first entry it says so and goes on")
      ->check(CLI::NonNegativeNumber);
}

int run_requested_undo(hostsim::Host& host, const hostsim::Presentation& deck) {
  const int count = requested_undo_count();
  if (count == 0) return 0;
  std::printf("hostsim: %zu undo entries\n", host.undo_entry_count());
  std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
  for (int step = 1; step <= count; ++step) {
    // As Ctrl+Z pressed once too often does nothing, what there was is taken back and the run
    // goes on (to its save), saying so.
    if (!host.undo_last_entry()) {
      std::fprintf(stderr, "hostsim: --undo: only %d of %d undo entries to take back\n", step - 1,
                   count);
      return 0;
    }
    std::printf("hostsim: undo %d\n", step);
    std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
  }
  return 0;
}

}  // namespace hostsim_app
