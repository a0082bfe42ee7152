// The presentation program's own libraries in the simulated host (--office-image NAME=FILE):
// each file, a PE32+ library, is laid out as the loader does and registered under the name, so
// that the add-in finds it with GetModuleHandleW as it finds the program's libraries.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace hostsim_app {

void add_office_image_option(CLI::App& cli, std::vector<std::string>& requests);

// Registers each NAME=FILE (NAME,NAME=FILE: the file under each name) in order and prints
// where it lies; 0, or 2 for a request that can't be read, a file that can't be read or is no
// library image, or a name given twice.
int register_office_images(const std::vector<std::string>& requests);

}  // namespace hostsim_app
