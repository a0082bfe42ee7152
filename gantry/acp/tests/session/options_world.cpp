/*
 * Builds a world whose agent has a model chosen from the fixture's catalog, queues configuration
 * changes to be answered under the caller's request id, and handles them only when a frame is run
 * by hand.
 */
#include "options_world.h"

#include "gantry/acp/session/options.h"
#include "gantry/acp/session/prompts.h"
#include "gantry/ecs/model/choice.h"

namespace gantry_acp::testing {

OptionsWorld::OptionsWorld() {
  world.insert_resource(fixture.models());
  world.insert(agent, gantry_ecs::model::ModelChoice{"test/beta"});
  world.spawn(ecs::observer(gantry_ecs::model::on_set_model));
  world.spawn(ecs::observer(gantry_ecs::model::connect));
  world.spawn(ecs::observer(gantry_ecs::model::on_set_reasoning));
}

void OptionsWorld::set(int id, std::string config, std::variant<std::string, bool> value) {
  protocol::SetSessionConfigOptionRequest change;
  change.session_id = "1-2";
  change.config_id = std::move(config);
  change.value = std::move(value);
  push(session::request::SetConfigOption{std::move(change), router.responder(id)});
}

void OptionsWorld::frame() {
  // The intake goes first, so that a change queued by set() can be seen by changed() in the same
  // frame.
  world.run_system_cached(session::requests_in);
  world.run_system_cached(session::options::changed);
}

}  // namespace gantry_acp::testing
