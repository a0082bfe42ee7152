// The exit plugin: a request to end the run passes the stage pipeline as an effect of the app;
// the first exit effect to settle writes the application's exit message, and the last schedule of
// that frame records the reason and names the stop before the end-of-run set runs. An app without
// the agent world (a router) has no pipeline: the first request's exit message is written by the
// next pre-update schedule.
#include "gantry/harness/host/exit.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "gantry/core/completion/served.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/host/session/paths.h"
#include "json/debug_quote.h"
#include "json/json.h"
#include "system/private_files.h"

namespace gantry_harness::host::exit {

namespace {

namespace stage = gantry_ecs::stage;
namespace serve = gantry_core::serve;

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Written whole: created, or replaced; no line end.
std::optional<std::string> write_switch_file(const std::filesystem::path& folder,
                                             const std::optional<std::string>& key) {
  if (const std::error_code failed =
          corvella_system::write_private_file(folder / switch_file_name, key.value_or(""))) {
    return failed.message();
  }
  return std::nullopt;
}

// Why an exit request that switches sessions cannot be carried out: a switch needs a launcher
// and a session folder.
std::optional<std::string> switch_failure(ecs::World& world, const ExitReason::Switch& target) {
  const auto* paths = world.get_resource<session::SessionPaths>();
  if (!env_set("GANTRY_SESSION") || !env_set("GANTRY_LAUNCHER") || paths == nullptr) {
    return std::string(switch_needs_launcher);
  }
  return write_switch_file(paths->folder, target.key);
}

// In an app without the stage pipeline: whether an exit was asked, and whether its message is
// written.
struct StraightExit {
  static constexpr std::string_view type_path = "gantry_harness::host::exit::StraightExit";
  bool asked = false;
  bool written = false;
};

stage::EffectRequest exit_effect_request(const ExitReason& reason) {
  return stage::EffectRequest{
      serve::ServedRequest{serve::ServedRequest::Custom{
          json::Value(reason.text()), std::make_shared<const std::string>(exit_effect_kind)}},
      nullptr};
}

void carry_out_exit(ecs::World& world, const ExitReason& reason) {
  if (world.get_resource<ExitReason>() == nullptr) {
    if (const auto* target = reason.as_switch()) {
      if (auto failure = switch_failure(world, *target)) {
        gantry_ecs::agent::write_notice(
            world, gantry_ecs::agent::Notice{fmt::format("{}{}.", switch_refused_prefix, *failure),
                                             std::nullopt, gantry_ecs::agent::NoticeLevel::Error});
        return;
      }
    }
    world.insert_resource(reason);
  }
  if (auto straight = world.get_resource_mut<StraightExit>()) {
    // No stage pipeline to pass: `write_straight_exit` writes the exit message.
    straight->asked = true;
  } else {
    world.spawn(ecs::Name("exit"), ExitRequest{reason}, exit_effect_request(reason));
  }
  if (const auto* wake = world.get_resource<gantry_ecs::tasks::Wake>()) wake->wake();
}

}  // namespace

ExitReason ExitReason::from_code(int code) {
  if (code == signal_code) return signal();
  if (code == reload_code) return reload();
  if (code == 0) return quit();
  return failed(static_cast<std::uint8_t>(code));
}

std::uint8_t ExitReason::code() const {
  struct Code {
    std::uint8_t operator()(const Quit&) const { return 0; }
    std::uint8_t operator()(const Reload&) const { return reload_code; }
    std::uint8_t operator()(const Switch&) const { return reload_code; }
    std::uint8_t operator()(const Signal&) const { return signal_code; }
    std::uint8_t operator()(const Failed& failed) const { return failed.code; }
  };
  return std::visit(Code{}, value);
}

std::string ExitReason::text() const {
  struct Text {
    std::string operator()(const Quit&) const { return "Quit"; }
    std::string operator()(const Reload&) const { return "Reload"; }
    std::string operator()(const Switch& target) const {
      if (!target.key) return "Switch(None)";
      std::string out = "Switch(Some(";
      json::append_debug_quoted(out, *target.key);
      out += "))";
      return out;
    }
    std::string operator()(const Signal&) const { return "Signal"; }
    std::string operator()(const Failed& failed) const {
      return fmt::format("Failed({})", failed.code);
    }
  };
  return std::visit(Text{}, value);
}

std::string_view exit_stop_text(const ExitReason* recorded) {
  return recorded != nullptr && recorded->is_signal() ? interrupted_text : ended_text;
}

// Observer of `Exit`: the request is carried out by a world command, within the frame.
void on_exit(ecs::On<Exit> event, ecs::Commands commands) {
  commands.queue([reason = event->reason](ecs::World& world) { carry_out_exit(world, reason); });
}

// Observer of `Started`: an exit effect is answered "exited" by the harness unless decided.
void answer_started(ecs::On<ecs::Add, stage::Started> started,
                    ecs::Query<ecs::Mut<stage::Decision>, ecs::With<ExitRequest>> exits) {
  auto decision = exits.get(started.entity());
  if (!decision) return;
  if ((*decision).read().is_decided()) return;
  (*decision)->decide(stage::Outcome::text(std::string(exited_outcome)),
                      std::string(decided_by_harness));
}

// Observer of `Settled`: the first exit effect to settle writes the one exit message of the run.
void exit_settled(ecs::On<ecs::Add, stage::Settled> settled, ecs::Local<bool> written,
                  ecs::Opt<ecs::Res<ExitReason>> recorded, ecs::Query<const ExitRequest&> requests,
                  ecs::MessageWriter<ecs::AppExit> exits) {
  if (*written) return;
  auto request = requests.get(settled.entity());
  if (!request) return;
  *written = true;
  const std::uint8_t code = recorded ? recorded->code() : (*request).reason.code();
  exits.write(code == 0 ? ecs::AppExit::success() : ecs::AppExit::error(code));
}

// Records a reason for an exit message written without a request (one message per run).
void reason_from_exit(ecs::MessageReader<ecs::AppExit> exits,
                      ecs::Opt<ecs::Res<ExitReason>> recorded, ecs::Commands commands) {
  auto range = exits.read();
  auto first = range.begin();
  if (first == range.end()) return;
  if (recorded) return;
  commands.insert_resource(ExitReason::from_code((*first).code));
}

void name_exit_stop(ecs::Opt<ecs::Res<ExitReason>> recorded, ecs::Commands commands) {
  const ExitReason* reason = recorded ? &*recorded : nullptr;
  commands.insert_resource(gantry_ecs::turn::Exiting{std::string(exit_stop_text(reason))});
}

// Pre-update schedule of an app without the stage pipeline: the first exit asked writes the
// exit message of the recorded reason, in time for the end-of-run systems of the same frame's
// last schedule (one asked later in a frame is written in the next, which the wake brings).
void write_straight_exit(ecs::ResMut<StraightExit> straight,
                         ecs::Opt<ecs::Res<ExitReason>> recorded,
                         ecs::MessageWriter<ecs::AppExit> exits) {
  if (!straight->asked || straight->written) return;
  straight->written = true;
  const std::uint8_t code = recorded ? recorded->code() : 0;
  exits.write(code == 0 ? ecs::AppExit::success() : ecs::AppExit::error(code));
}

void ExitPlugin::build(ecs::App& app) {
  app.add_observer(ECS_OBSERVER(gantry_harness::host::exit::on_exit));
  app.add_observer(ECS_OBSERVER(gantry_harness::host::exit::answer_started));
  app.add_observer(ECS_OBSERVER(gantry_harness::host::exit::exit_settled));
  // The end-of-run set belongs to the agent world; declared here too, the order holds without it.
  app.configure_sets(ecs::Last{}, ecs::set(gantry_ecs::OnExit{}));
  app.configure_sets(ecs::Last{}, ecs::set(ExitSystems{}).before(gantry_ecs::OnExit{}));
  app.add_systems(ecs::Last{}, ecs::chain(ECS_SYSTEM(gantry_harness::host::exit::reason_from_exit)
                                              .run_if(ecs::on_message<ecs::AppExit>()),
                                          ECS_SYSTEM(gantry_harness::host::exit::name_exit_stop)
                                              .run_if(ecs::on_message<ecs::AppExit>()))
                                   .in_set(ExitSystems{}));
}

void ExitPlugin::finish(ecs::App& app) {
  // The agent world (built by now wherever it stands in the group) brings the stage pipeline.
  if (app.world().contains_resource<gantry_ecs::effects::Effects>()) return;
  app.insert_resource(StraightExit{});
  app.add_systems(ecs::PreUpdate{}, ECS_SYSTEM(gantry_harness::host::exit::write_straight_exit));
}

}  // namespace gantry_harness::host::exit
