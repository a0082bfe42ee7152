// Changing a session's options: what cannot be changed refused, a change concluded with the new
// list before the next request, a failed change answered with its reason, and the editor told of
// changes it did not ask for once.
#include <gtest/gtest.h>

#include "gantry/acp/session/options.h"
#include "gantry/acp/session/prompts.h"
#include "gantry/ecs/model/choice.h"
#include "options_world.h"

namespace gantry_acp::session::options {
namespace {

using gantry_core::completion::Effort;
using gantry_core::completion::Reasoning;
using gantry_ecs::model::ModelChoice;
using gantry_ecs::model::ReasoningSetting;
using testing::error_of;
using testing::error_value;
using testing::OptionsWorld;

TEST(SetConfigOption, refuses_what_it_cannot_change) {
  struct Case {
    std::string name;
    std::function<void(OptionsWorld&)> setup;
    std::string config;
    std::variant<std::string, bool> value;
    std::string message;
  };
  const auto none = [](OptionsWorld&) {};
  const std::vector<Case> cases = {
      {"no agent", [](OptionsWorld& w) { w.world.despawn(w.agent); }, "model", "test/alpha",
       "no agent"},
      {"busy",
       [](OptionsWorld& w) { w.world.insert(w.agent, gantry_ecs::agent::ActiveTurn{w.agent}); },
       "model", "test/alpha", "a turn is running: change it once the turn ended"},
      {"boolean", none, "model", true, "not a choice of a list: Boolean { value: true }"},
      {"no model yet", [](OptionsWorld& w) { w.world.remove<ModelChoice>(w.agent); }, "reasoning",
       "low", "choose a model first"},
      {"a choice's name", none, "reasoning", "medium (8192 tokens)",
       "the reasoning settings are default, low, medium, high, not `medium (8192 tokens)`"},
      {"unknown model", none, "model", "nowhere/nothing",
       "the catalog lists no model `nowhere/nothing`"},
      {"unknown option", none, "mode", "ask", "no option `mode`"},
  };
  for (const Case& c : cases) {
    OptionsWorld w;
    c.setup(w);
    w.set(3, c.config, c.value);
    w.frame();
    EXPECT_EQ(error_of(w.router.next()), error_value(-32602, c.message)) << c.name;
    EXPECT_FALSE(w.world.get_resource<Changing>()) << c.name;
  }
}

TEST(SetConfigOption, concludes_a_change_with_the_new_list_before_the_next_request) {
  OptionsWorld w;
  w.set(3, "model", "test/alpha");
  w.set(4, "reasoning", "high");
  w.world.run_system_cached(requests_in);
  ASSERT_TRUE(w.world.get_resource<Changing>());
  EXPECT_EQ(w.world.get<ModelChoice>(w.agent)->reference, "test/alpha");

  w.world.run_system_cached(changed);
  const json::Value answer = w.router.next();
  EXPECT_EQ(answer["id"], 3);
  EXPECT_EQ(answer["result"]["configOptions"][0]["currentValue"], "test/alpha");
  EXPECT_FALSE(w.world.get_resource<Changing>());
  EXPECT_EQ(w.session().sent_options.size(), 2u);

  // The reasoning change waited in the queue and is taken in the next frame.
  w.frame();
  const json::Value second = w.router.next();
  EXPECT_EQ(second["id"], 4);
  EXPECT_EQ(second["result"]["configOptions"][1]["currentValue"], "high");
  EXPECT_EQ(w.world.get<ReasoningSetting>(w.agent)->value, Reasoning::with_effort(Effort::high));
  // Concluded changes are told by their answers, not again by updates.
  w.world.run_system_cached(changed);
  EXPECT_TRUE(w.router.quiet());
}

TEST(SetConfigOption, answers_a_change_that_failed_with_its_reason_and_shows_the_state_left) {
  OptionsWorld w;
  w.world.run_system_cached(changed);
  (void)w.router.next();  // the list at the start
  w.set(3, "model", "locked/gamma");
  w.frame();
  const auto* refused = w.world.get<gantry_ecs::model::ModelRefused>(w.agent);
  ASSERT_TRUE(refused);
  EXPECT_EQ(error_of(w.router.next()), error_value(-32602, refused->text));
  const json::Value update = w.router.next()["params"]["update"];
  EXPECT_EQ(update["sessionUpdate"], "config_option_update");
  EXPECT_EQ(update["configOptions"][0]["currentValue"], "locked/gamma");
}

TEST(OptionsChanged, tells_the_editor_of_changes_it_did_not_ask_for_once) {
  OptionsWorld w;
  w.world.run_system_cached(changed);
  const json::Value first = w.router.next()["params"]["update"];
  EXPECT_EQ(first["sessionUpdate"], "config_option_update");
  EXPECT_EQ(first["configOptions"][0]["currentValue"], "test/beta");

  w.world.insert(w.agent, ModelChoice{"test/alpha"});  // as `/model` would
  w.world.run_system_cached(changed);
  EXPECT_EQ(w.router.next()["params"]["update"]["configOptions"][0]["currentValue"], "test/alpha");

  // The same list again is not sent; nor anything while the session is not open.
  w.world.insert(w.agent, ModelChoice{"test/alpha"});
  w.world.run_system_cached(changed);
  EXPECT_TRUE(w.router.quiet());
  w.session().opening.emplace(request::NewSession{{}, rpc::Responder({}, 9)});
  w.world.insert(w.agent, ModelChoice{"test/beta"});
  w.world.run_system_cached(changed);
  EXPECT_TRUE(w.session().held_updates.empty());
}

}  // namespace
}  // namespace gantry_acp::session::options
