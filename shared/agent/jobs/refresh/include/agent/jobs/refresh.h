// The pane's command that reloads every harness's model list: each refresh starts in the
// background through its one starter and returns at once.
//
//   spawn_gateway_thread(true)            the own agent's gateway record (agent/jobs/gateway.h)
//   refresh_tool_check(2 ... 5)           Claude Code, Codex, GitHub Copilot, OpenCode checks
//                                         ("corvella-check", agent/harness/check_cache.h)
//   openrouter_refresh_models(folder)     OpenRouter's list (agent/jobs/openrouter.h)
#pragma once

#include <filesystem>

namespace corvella::agent::jobs {

// Starts the three kinds of refresh in that order; `folder` is the add-in's data folder.
void refresh_model_lists(const std::filesystem::path& folder);

}  // namespace corvella::agent::jobs
