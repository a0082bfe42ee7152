// A program started inside the sandbox, as its holder keeps it, and the one way it is ended.
//
//   auto program = sandboxed_program(pid, {sandbox_grants().grant(workspace)});
//   ...                                      // the holder closes the program's pipes first
//   terminate_sandbox_job(std::move(*program));
//
// The program leads a process group of its own, which stands for the job: whatever it starts
// stays in the group. `terminate_sandbox_job` sends SIGKILL to the whole group, waits at most
// 2000 ms in all for the program's own process and every process below it to end (through their
// pidfds), reaps the program when it is this process's child, closes the pidfd and gives the grants back in order. Nothing in it fails: each
// step's failure is ignored, so the descriptor is closed and the grants given back in every case.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <system_error>
#include <vector>

#include "sandbox/grants.h"
#include "system/process.h"

namespace corvella::sandbox {

inline constexpr std::chrono::milliseconds sandbox_exit_wait{2000};

struct SandboxedProgram {
  pid_t group = 0;                  // the program's process group; 0: none
  corvella_system::UniqueFd pidfd;  // the program's own process; none when not open
  std::vector<SandboxGrant> grants;
};

// The record of a started program that leads its own process group: its group and its pidfd.
std::expected<SandboxedProgram, std::error_code> sandboxed_program(
    pid_t leader, std::vector<SandboxGrant> grants);

// Ends the program and every process of its group, and frees what the record holds.
void terminate_sandbox_job(SandboxedProgram program);
// The same, waiting at most `wait` in all for its processes to end.
void terminate_sandbox_job(SandboxedProgram program, std::chrono::milliseconds wait);

}  // namespace corvella::sandbox
