// The agent process's entry, as a library so that tests assemble the application exactly as the
// program does. Start-up: stale-run cleanup (only for the ACP front), then the application: the
// default error handler, the framework's base plugins, the harness group and the loaded plugins
// of `loaded_plugins`, in that order; the harness host then runs it and interprets the command
// line.
//
//   ecs::App app;
//   corvella_gantry::entry::assemble(app);
//   return gantry_harness::host::cli::run_app(app);
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "ecs/ecs.h"

namespace corvella_gantry::entry {

// Whether the arguments after the program name ask for the stale-run cleanup: they parse, and
// their command is exactly "acp" (with the options before or after it).
bool wants_cleanup(std::span<const std::string> arguments);

// Run folders younger than this are left alone unless they were placed whole (see
// gantry_acp::router::placed_file_name): a front that is starting may not hold its lock yet
// when its folder appears.
inline constexpr std::chrono::seconds young_run = std::chrono::seconds(5);

// Removes the run folders in `home`/run whose `lock` nobody holds, after ending the process
// groups recorded in every ledger anywhere under them (`groups`, `acp/<n>/groups`, ...). A run
// with a lock held below its own, or with a ledger that could not be read or whose groups could
// not all be ended, keeps its folder for a later start. Then removes the `run-<pid>.starting`
// folders of fronts that died while making their run folder (lock free, not young). Silent;
// every failure leaves the entry alone.
void remove_stale_runs(
    const std::filesystem::path& home,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The task pools' thread counts: I/O and async compute a quarter each, at least two and at most
// four; compute the rest.
ecs::TaskPoolOptions task_pool_options();

// One row of the loaded plugins: how to load the plugin, its package and its origin.
struct LoadedPlugin {
  void (*load)(ecs::App& app, std::string package, std::string origin);
  std::string_view package;
  std::string_view origin;
};

// The plugins added through the harness loader after the harness group, in order.
std::span<const LoadedPlugin> loaded_plugins();

// The plugins the router loads after the harness group: the ACP plugin alone. The router only
// passes messages between the editor and its session processes, each of which assembles the
// whole application; the agent's plugins would only cost it their start-up and their systems'
// work in every frame.
std::span<const LoadedPlugin> router_plugins();

// Whether a run assembles the router's application: the stale-run cleanup's condition (the
// command "acp"), and neither the help nor a describing run, which list what the whole
// application declares.
bool assembles_router(std::span<const std::string> arguments, bool help, bool describing);

// Steps 2-6 of the start-up on a new application: the error handler, the base plugins (with the
// log set up), the harness group and the loaded plugins (when `router`, the harness group's router
// part, `gantry_harness::RouterHarnessPlugins`, without the agent world, and `router_plugins` in
// place of `loaded_plugins`).
void assemble(ecs::App& app, bool router = false);

// The whole entry: ends the process with the application's exit status once the application is
// gone, without joining the task pools' threads.
[[noreturn]] void run(int argc, char** argv);

}  // namespace corvella_gantry::entry
