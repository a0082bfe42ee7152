// The model lists of the program's own agent from the command line (--agent-models): the
// gateway's models of the profile's signed-in account and OpenRouter's public list, fetched in
// the background as the model picker asks for them, then printed with each harness's status line.
#pragma once

#include <filesystem>

namespace hostsim_app {

// Sets the add-in's environment for `profile`, starts the gateway fetch and the OpenRouter
// refresh, waits until both have answered (at most 30 s), and prints for each harness its status
// line and one line per model ("  id  name  [efforts]"). 0, or 1 when a list did not answer.
int print_agent_models(const std::filesystem::path& profile);

}  // namespace hostsim_app
