// The session process's systems of the frame's update and their order (kept apart from the install
// and from the session's output, install_output.cpp, so that each compiles alone).
#include "install_systems.h"

#include "gantry/acp/session/connection.h"
#include "gantry/acp/session/opening.h"
#include "gantry/acp/session/options.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/plugin_updates_system.h"
#include "gantry/acp/session/prompts.h"
#include "gantry/acp/session/settle.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/schedule.h"

namespace gantry_acp::session {

void register_session_systems(ecs::App& app) {
  namespace stage = gantry_ecs::stage;
  app.add_systems(ecs::Update{}, ecs::chain(ECS_SYSTEM(gantry_acp::session::requests_in),
                                            ECS_SYSTEM(gantry_acp::session::open),
                                            ECS_SYSTEM(gantry_acp::session::stop_cancelled))
                                     .after(stage::PollTasks{})
                                     .before(stage::AgentLoop{}));
  // The log is written before the notices go out and the prompt is answered: a turn whose log
  // could not be written carries that notice before its answer.
  app.add_systems(ecs::Update{},
                  ecs::chain(ECS_SYSTEM(gantry_acp::session::write_while_prompted),
                             ECS_SYSTEM(gantry_acp::session::output::notices),
                             ECS_SYSTEM(gantry_acp::session::options::changed),
                             ECS_SYSTEM(gantry_acp::session::usage),
                             ECS_SYSTEM(gantry_acp::session::plugin_updates),
                             ECS_SYSTEM(gantry_acp::session::settle),
                             ECS_SYSTEM(gantry_acp::session::output::release_unsaved_marks))
                      .after(stage::AgentLoop{}));
  register_session_output(app);
}

}  // namespace gantry_acp::session
