// The check cache of a harness that runs an external agent program (Claude Code, Codex, GitHub
// Copilot, OpenCode), the one its `check_cache` operation hands out. It holds what the program's
// check found (`AgentProgram`: path, version, models, status line) and wakes the task pane for
// every answer it stores, as every harness event send does:
//
//   AgentCheckCache& claude_code_cache() {
//     static AgentCheckCache cache(cli::find_claude_code);   // lives for the process
//     return cache;
//   }
//
// The reads and the refresh are those of every `CheckCache` (agent/harness/check_cache.h).
#pragma once

#include <functional>
#include <utility>

#include "agent/harness/check_cache.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/wake/pane_wake_hook.h"

namespace corvella::agent::harness {

struct AgentCheckCache : CheckCache<transport::cli::AgentProgram> {
  explicit AgentCheckCache(std::function<Result()> check_program,
                           CheckClock read_clock = std::chrono::steady_clock::now)
      : CheckCache(std::move(check_program), wake_pane_now, std::move(read_clock)) {}
};

}  // namespace corvella::agent::harness
