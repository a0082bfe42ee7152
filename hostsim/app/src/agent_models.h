// The model lists of the program's own agent from the command line (--agent-models): the
// gateway's models of the profile's signed-in account and OpenRouter's public list, asked of the
// connected add-in through its `AgentModels` member, as the model picker asks for them, then
// printed with each harness's status line.
#pragma once

#include "hostsim/addin_loader.h"

namespace hostsim_app {

// --agent-models was given.
void request_agent_models();
bool agent_models_requested();

// Asks the add-in for the lists, runs the desktop's loop until both have answered (at most 30 s)
// and prints for each harness its status line and one line per model ("  id  name  [efforts]").
// 0, or 1 when a list did not answer or the member failed.
int print_agent_models(hostsim::LoadedAddin& addin);

}  // namespace hostsim_app
