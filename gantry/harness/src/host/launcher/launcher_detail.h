// What the launcher's build step, its systems and the refusal share inside the module.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/settings/settings.h"

namespace gantry_harness::host::launcher {

namespace detail {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);
bool valid_utf8(std::string_view text);
// Without leading and trailing white space.
std::string_view trim(std::string_view text);
// Writes the whole file (created or truncated); the error's text on failure.
std::optional<std::string> write_file(const std::filesystem::path& file, std::string_view content);

}  // namespace detail

void signal_ready(ecs::MessageReader<ecs::AppExit> exits,
                  ecs::Opt<ecs::Res<exit::ExitReason>> reason, ecs::Opt<ecs::Res<LauncherRun>> run,
                  ecs::Local<bool> done);
void launcher_notice(ecs::Opt<ecs::Res<settings::Settings>> settings,
                     ecs::MessageWriter<gantry_ecs::agent::Notice> notices, ecs::Commands commands);
void deliver_build_failure(ecs::World& world);
void exit_when_launcher_gone(ecs::Res<LauncherGone> gone, ecs::Local<bool> done,
                             ecs::Commands commands);
void wake_when_launcher_gone(ecs::Res<LauncherGone> gone,
                             ecs::Opt<ecs::Res<gantry_ecs::tasks::Wake>> wake);
void exit_refused(ecs::Commands commands);

}  // namespace gantry_harness::host::launcher
