// A window surface's picture as a user would see it on the screen: the surface shown in a
// desktop window of hostsim's own at the screen's top left, composed and written to a PNG file.
// Used by the chart menu's and the chart toolbar's pictures.
#pragma once

#include <filesystem>
#include <string_view>

#include "pane_ui/window_surface.h"

namespace hostsim_app {

// Shows `surface` (already rendered) and writes the window's picture to `file`, printing
// "hostsim: {what} ({w}x{h}) written to {file}" or the failure under `option`; the window goes
// again afterwards. 0, or 1 when the window or the file could not be made.
int write_surface_picture(pane_ui::WindowSurface& surface, const std::filesystem::path& file,
                          std::string_view option, std::string_view what);

}  // namespace hostsim_app
