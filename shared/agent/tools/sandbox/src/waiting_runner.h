// The waiting runner as the run and the slot share it (private to the library).
#pragma once

#include <optional>
#include <string_view>

#include "agent/tools/sandbox/python_run.h"
#include "sandbox/sandbox.h"

namespace corvella::sandbox::detail {

// A runner started ahead of its job: its job folder holds "wait.json", and its process waits for
// one line on its standard input. Dropping it ends the process.
struct WaitingRunner {
  RunnerBuild build;
  SandboxedChild child;
};

// Takes the slot's runner for a run with its own workspace, waiting first for a start under way,
// and has the next one prepared; none when the slot held none.
std::optional<WaitingRunner> take_waiting_runner();

// The sandbox job of one runner run in a job folder: the runner's command, the file size limit,
// and `time_limit` (0 for none, as a waiting runner has).
SandboxJob runner_sandbox_request(const RunnerBuild& build, std::string_view job_file,
                                  std::chrono::seconds time_limit);

// Names the calling thread; the platform keeps the first 15 bytes of the name.
void name_thread(std::string_view name);

}  // namespace corvella::sandbox::detail
