#include "preview_shot.h"

#include <CLI/CLI.hpp>

#include "desktop/desktop.h"
#include "screen_steps.h"

namespace hostsim_app {
namespace {

std::string preview_shot_file;

}  // namespace

void add_preview_shot_option(CLI::App& cli) {
  cli.add_option("--preview-shot", preview_shot_file,
                 "write the screen's picture to this PNG after the pane's steps (with --pane): "
                 "the slide with what the add-in shows over it");
}

int write_requested_preview_shot(hostsim::Host& host, const hostsim::Presentation& deck) {
  if (preview_shot_file.empty()) return 0;
  // What the pane's last step asked for (the preview's paint) is delivered first.
  desktop::sim().pump();
  return write_screen_shot(host, deck, preview_shot_file) ? 0 : 1;
}

}  // namespace hostsim_app
