// The agent world's root plugin: one fixed sequence of registrations.
//
// The library runs every schedule one system at a time on the thread that runs it, so the
// single-threaded executors and the ambiguity exemptions of the sequence need no call here. The
// places left for systems and observers of other plugins (streaming, failure judging and back-off,
// stopping, tool binding and refusal, model choice, the inbox and restore, the session log's
// writers, the first agent, exit) are named where they fall.
#include "gantry/ecs/plugin.h"

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/agent/tree.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/exit/exit.h"
#include "gantry/ecs/fork/fork.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/model/choice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/reflect.h"
#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/hooks.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/record.h"
#include "gantry/ecs/stage/start.h"
#include "gantry/ecs/stage/systems.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/tools/calls.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/backoff.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/retry.h"
#include "gantry/ecs/turn/stop.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/ecs/turn/systems.h"

namespace gantry_ecs {

using stage::Enter;
using stage::GatePhase;
using stage::PreparePhase;
using stage::ReviewPhase;
using stage::Stage;

namespace {

// The components' hooks, relations, requirements and reflection, before anything spawns.
void register_components(ecs::App& app) {
  stage::register_stage_components(app);
  agent::register_agent_types(app);
  turn::register_turn_types(app);
  prompt::register_prompt_types(app);
  tools::install_tool_components(app.world());
  inbox::register_inbox_types(app);
  app.register_type<tools::ToolDef>();
  app.register_type<tools::Footprint>();
  model::register_model_types(app);
  register_reflected_types(app);
}

}  // namespace

void AgentPlugin::build(ecs::App& app) {
  register_components(app);
  register_agent_world(app);
}

void register_agent_world(ecs::App& app) {
  ecs::World& world = app.world();

  // Time, with the frame's first, pre-update and last schedules.
  if (!app.is_plugin_added("ecs::TimePlugin")) {
    app.add_plugins(ecs::TimePlugin{});
    app.init_schedule(ecs::First{});
    app.init_schedule(ecs::PreUpdate{});
    app.init_schedule(ecs::Last{});
  }

  // The conversations are saved right before the update schedule.
  if (auto* order = world.resource_ptr<ecs::MainScheduleOrder>();
      order && order->contains(ecs::Update{})) {
    order->insert_before(ecs::Update{}, SaveConversations{});
  }

  // Resources.
  app.init_resource<effects::Effects>();
  app.init_resource<session_log::SessionLog>();
  app.init_resource<session_log::SavedOne>();
  app.init_resource<session_log::ChangedConversations>();
  app.init_resource<tools::CheckedArguments>();

  // The saving schedule.
  app.init_schedule(SaveConversations{});
  app.add_systems(SaveConversations{}, ecs::system(&gantry_ecs::session_log::save_conversations,
                                                   std::string(session_log::saver_name)));

  // Resources.
  app.init_resource<tasks::Wake>();
  app.init_resource<model::Models>();

  // Messages (`Notice` and `ConversationChanged` writers need no order between them).
  app.add_message<agent::Notice>();
  app.add_message<session_log::ConversationChanged>();
  app.add_message<inbox::Recalled>();

  // The exit order of the last schedule: stopping turns, saving, writing the logs.
  app.configure_sets(ecs::Last{}, ecs::chain(StopTurnsOnExit{}, WriteLogs{}).in_set(OnExit{}));
  app.configure_sets(ecs::Last{},
                     ecs::set(SaveSystems{}).after(StopTurnsOnExit{}).before(WriteLogs{}));

  // Startup: the first agent, after the restore of the pre-start-up schedule.
  app.add_systems(ecs::Startup{}, ECS_SYSTEM(gantry_ecs::spawn_first_agent));

  // Task polling before the loop.
  app.configure_sets(ecs::Update{}, ecs::set(PollTasks{}).before(AgentLoop{}));
  app.add_systems(ecs::Update{}, ECS_SYSTEM(gantry_ecs::tasks::poll_tasks).in_set(PollTasks{}));

  // Pre-update: reconnecting when `Models` changes.
  model::add_reconnect(app);

  // The last schedule, one unchained group: stopping turns once an exit was requested, the
  //     immediate save and the settle frames.
  app.add_systems(ecs::Last{},
                  ECS_SYSTEM(gantry_ecs::turn::stop_turns_on_exit)
                      .in_set(StopTurnsOnExit{})
                      .run_if(ecs::on_message<ecs::AppExit>()),
                  ECS_SYSTEM(gantry_ecs::session_log::save_now).in_set(SaveSystems{}),
                  ECS_SYSTEM(gantry_ecs::tasks::run_settle_frames));

  // Observers, in their order: session-log retirement, forking, delivery, stopping a turn,
  //     unsent messages at a turn's end, unmarking answered messages, and the four of model
  //     choice. Each is added with the plugin part that owns it; the four of model choice stay
  //     last.
  app.add_observer(ECS_OBSERVER(gantry_ecs::session_log::retire));
  app.add_observer(ECS_OBSERVER(gantry_ecs::fork::fork_agent));
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::on_deliver));
  app.add_observer(ECS_OBSERVER(gantry_ecs::turn::on_stop_turn));
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::unsent_on_turn_end));
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::unmark));
  model::add_model_observers(app);

  // The agent pass and the loop driver.
  wire_agent_loop_schedule(app);
}

}  // namespace gantry_ecs
