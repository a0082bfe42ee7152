#include "gantry/harness/host/session/markers.h"

#include <cstring>

#include <fmt/format.h>

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/paths.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::session {

namespace fs = std::filesystem;

std::string_view start_text(AppStart::Value value) {
  switch (value) {
    case AppStart::New:
      return "new";
    case AppStart::Resumed:
      return "resumed";
    case AppStart::Reloaded:
      return "reloaded";
    case AppStart::Restarted:
      return "restarted";
  }
  return "new";
}

AppStart::Value start_of_folder(bool started, const char* gantry_start) {
  if (!started) return AppStart::New;
  if (gantry_start) {
    if (std::strcmp(gantry_start, "reloaded") == 0) return AppStart::Reloaded;
    if (std::strcmp(gantry_start, "restarted") == 0) return AppStart::Restarted;
  }
  return AppStart::Resumed;
}

void mark_started(ecs::World& world) {
  world.remove_resource<Unmarked>();
  const SessionPaths* paths = world.get_resource<SessionPaths>();
  if (!paths) return;
  if (auto written = write_marker(paths->folder / "started"); !written) {
    trace::event(trace::Level::error, log_target,
                 fmt::format("could not mark the session started: {}", written.error().message()));
  }
}

namespace {

bool log_wrote_something(const gantry_ecs::session_log::SessionLog& log) {
  const auto& writer = log.writer();
  if (!writer) return false;
  std::lock_guard lock(writer->mutex);
  return writer->state.written_something;
}

using gantry_core::completion::message::Message;

}  // namespace

void mark_saved(ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionLog>> log,
                AgentConversations agents, ecs::Res<SessionPaths> paths, ecs::Commands commands) {
  if (!log || !log_wrote_something(*log)) return;
  bool exchanged = false;
  for (const auto& conversation : agents) {
    for (const auto& message : conversation.messages) {
      if (message && !std::holds_alternative<Message::System>(message->value)) exchanged = true;
    }
    if (exchanged) break;
  }
  if (!exchanged) return;
  commands.remove_resource<Unsaved>();
  if (auto written = write_marker(paths->folder / "saved"); !written) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("could not mark the session saved: {}", written.error().message()));
  }
}

void discard_unsaved(ecs::MessageReader<ecs::AppExit> exits, ecs::Opt<ecs::Res<cli::Cli>> cli,
                     ecs::Opt<ecs::Res<AppStart>> start,
                     ecs::Opt<ecs::Res<exit::ExitReason>> reason,
                     ecs::Opt<ecs::Res<launcher::LauncherRun>> run,
                     ecs::Opt<ecs::Res<Scratch>> scratch, ecs::Res<SessionPaths> paths) {
  bool hand_over = false;
  bool failure = false;
  for (const ecs::AppExit& message : exits.read()) {
    if (message.code == exit::reload_code) hand_over = true;
    if (message.is_error()) failure = true;
  }
  if (reason) hand_over = std::holds_alternative<exit::ExitReason::Reload>(reason->value);

  const cli::Front* front = cli ? cli->chosen() : nullptr;
  bool keep = false;
  if (front && front->router) {
    keep = start && start->value == AppStart::Resumed;
  } else {
    std::error_code ignored;
    keep = hand_over || saved_session(paths->folder) ||
           fs::symlink_status(paths->folder / "switch", ignored).type() != fs::file_type::not_found;
  }
  if (keep) return;

  if (failure && run && scratch && scratch->folder) {
    std::error_code ignored;
    fs::rename(agent_log_path(*scratch->folder), run->folder / "agent.log", ignored);
  }
  std::error_code ignored;
  fs::remove_all(paths->folder, ignored);
}

}  // namespace gantry_harness::host::session
