// The session's output and its observers: the stream written after each update, the last write
// before the process exits, and the observers of the tool calls, the questions and the end of a
// turn (apart from the update's systems, install_systems.cpp, so that each compiles alone).
#include "install_systems.h"

#include "gantry/acp/session/opening.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/questions/questions.h"
#include "gantry/acp/session/tool_calls.h"
#include "gantry/harness/host/exit.h"

namespace gantry_acp::session {

void register_session_output(ecs::App& app) {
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
