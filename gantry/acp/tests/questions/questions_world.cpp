/*
 * Sets up an app world whose session is wired to the test's editor end, and drives questions
 * through it. A test spawns a question with ask and marks it started with start; the observers
 * spawned in the constructor can then react. Answers arrive in the session's request queue, where
 * take_answer applies them to the world so that decided can read the outcome.
 */
#include "questions_world.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "gantry/acp/session/output.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/harness/pick/pick.h"

namespace gantry_acp::session::questions::question_support {

namespace stage = gantry_ecs::stage;

QuestionsWorld::QuestionsWorld(bool forms) {
  app.add_plugins(gantry_harness::pick::PickPlugin{});
  world().add_message<gantry_ecs::turn::StreamDelta>();
  Session state;
  state.session_id = "1-2";
  state.connection = editor.session_side;
  state.runtime = editor.runtime;
  if (forms) {
    // The form member lives inside the optional, which must be filled first; without forms it
    // stays empty.
    state.client_capabilities.elicitation.emplace();
    state.client_capabilities.elicitation->form = json::Value::object();
  }
  world().insert_resource(std::move(state));
  world().insert_resource(output::Read{});
  world().spawn(ECS_OBSERVER(gantry_acp::session::output::started));
  world().spawn(ECS_OBSERVER(gantry_acp::session::questions::picker));
  world().spawn(ECS_OBSERVER(gantry_acp::session::questions::forgotten));
  agent = world()
              .spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"A"},
                     gantry_ecs::agent::Conversation{})
              .id();
}

Session& QuestionsWorld::session() {
  return *world().get_resource_mut<Session>();
}

ecs::Entity QuestionsWorld::ask(gantry_harness::ask::Ask question,
                                std::optional<ecs::Entity> held) {
  auto spawned = world().spawn(std::move(question), stage::Decision{});
  if (held) spawned.insert(stage::HoldOf{*held});
  return spawned.id();
}

void QuestionsWorld::start(ecs::Entity entity) {
  world().entity(entity).insert(stage::Started::now());
}

request::Answer QuestionsWorld::take_answer() {
  // Polls for up to five seconds; an item of another kind throws instead of being skipped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto item = session().request_queue.receiver.try_recv()) {
      auto* answer = std::get_if<request::Answer>(&*item);
      if (!answer) throw std::runtime_error("not an answer");
      request::Answer taken = *answer;
      apply_answer(world(), taken);
      return taken;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("no answer came");
}

bool QuestionsWorld::no_answer() {
  // Gives a late answer 50 ms to show up. An item found here is taken off the queue without being
  // applied.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !session().request_queue.receiver.try_recv();
}

std::optional<json::Value> QuestionsWorld::decided(ecs::Entity entity) {
  const auto* decision = world().get<stage::Decision>(entity);
  // No decision or no outcome yet gives nullopt, while an outcome without data gives the string
  // "failure".
  if (!decision || !decision->outcome) return std::nullopt;
  if (const json::Value* data = decision->outcome->data()) return *data;
  return json::Value("failure");
}

}  // namespace gantry_acp::session::questions::question_support
