// The session process's systems and observers: their order in the frame and the observers of
// the session's output and questions (kept apart from the install so that each compiles alone).
#include "install_systems.h"

#include "gantry/acp/session/connection.h"
#include "gantry/acp/session/opening.h"
#include "gantry/acp/session/options.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/plugin_updates_system.h"
#include "gantry/acp/session/prompts.h"
#include "gantry/acp/session/questions/questions.h"
#include "gantry/acp/session/settle.h"
#include "gantry/acp/session/tool_calls.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/schedule.h"
#include "gantry/harness/host/exit.h"

namespace gantry_acp::session {

void register_session_systems(ecs::App& app) {
  namespace stage = gantry_ecs::stage;
  app.add_systems(ecs::Update{}, ecs::chain(ECS_SYSTEM(gantry_acp::session::requests_in),
                                            ECS_SYSTEM(gantry_acp::session::open),
                                            ECS_SYSTEM(gantry_acp::session::stop_cancelled))
                                     .after(stage::PollTasks{})
                                     .before(stage::AgentLoop{}));
  app.add_systems(ecs::Update{}, ecs::chain(ECS_SYSTEM(gantry_acp::session::output::notices),
                                            ECS_SYSTEM(gantry_acp::session::options::changed),
                                            ECS_SYSTEM(gantry_acp::session::usage),
                                            ECS_SYSTEM(gantry_acp::session::plugin_updates),
                                            ECS_SYSTEM(gantry_acp::session::settle))
                                     .after(stage::AgentLoop{}));
  if (!app.world().contains_resource<output::Read>()) app.insert_resource(output::Read{});
  app.add_systems(ecs::PostUpdate{}, ECS_SYSTEM(gantry_acp::session::output::stream));
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_acp::session::output::written_before_exit)
                                   .after(gantry_ecs::OnExit{})
                                   .run_if(ecs::on_message<ecs::AppExit>()));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::output::call_asked));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::output::started));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::output::settled));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::output::call_gone));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::questions::picker));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::ended));
  app.add_observer(ECS_OBSERVER(gantry_acp::session::questions::forgotten));
}

}  // namespace gantry_acp::session
