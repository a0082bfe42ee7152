// The ribbon clicked from the command line (--ribbon CALLBACK:ID): the add-in's custom UI is
// loaded as the program loads it, and each callback is called by name with a control of that
// id; a gallery insertion prints the new chart read back through the chart host.
#pragma once

#include <string>
#include <vector>

#include "hostsim/addin_loader.h"
#include "hostsim/host.h"

namespace hostsim_app {

// 0, or 2 for a request that can't be read or a ribbon that can't be loaded.
int run_ribbon_calls(hostsim::Host& host, hostsim::LoadedAddin& addin, hostsim::Presentation& deck,
                     const std::vector<std::string>& calls);

}  // namespace hostsim_app
