/*
 * Runs the request systems of the gateway setup one at a time against admitted calls. The fixture
 * makes an agent with a turn, adds the resources that loading the plugin would bring, and records
 * each request to stop. A test writes its limits or the web switch into the chat folder, admits a
 * call, runs one system and reads the request again. Calls stay in the world between runs, so
 * several tests also show that a system handles a call once.
 */
#include <memory>

#include "corvella/plugin/requests.h"
#include "corvella/web/tools.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/ecs/model/models.h"
#include "plugin_test_support.h"

namespace {

using namespace corvella_gantry::plugin;
using corvella_test::ChatFolder;
namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
namespace turn = gantry_ecs::turn;
namespace completion = gantry_core::completion;
using Reasoning = completion::Reasoning;

// An agent with a running turn, and model calls admitted one at a time.
class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    corvella_test::add_agent_world(app);
    app.world().insert_resource(Prompt{"Product prompt."});
    app.world().insert_resource(Steps{});
    app.world().insert_resource(CompactAt{});
    // The observer holds its own copy of the shared pointer, so it writes to the list the test
    // reads. A stop without a reason is recorded as an empty string, which still counts.
    app.add_observer(ecs::observer(
        [stops = stops](ecs::On<agent::StopTurn> stop) {
          stops->push_back(stop.event().reason.value_or(""));
        },
        "test::record_stops"));
    agent_entity = world().spawn(agent::Agent{}).id();
    turn_entity = world().spawn(agent::TurnOf{agent_entity}).id();
    world().flush();
  }
  ecs::World& world() { return app.world(); }

  // A call of the running turn, with an empty prompt part unless the test gives one.
  ecs::Entity turn_call(completion::CompletionRequest request, std::string own_prompt = "") {
    turn::ModelRequest model_request;
    model_request.request =
        std::make_shared<const completion::CompletionRequest>(std::move(request));
    model_request.prompt.base = std::move(own_prompt);
    return world()
        .spawn(std::move(model_request), turn::TurnCall{}, agent::CallOf{turn_entity},
               stage::Admitted{})
        .id();
  }
  // A call tied to the agent instead of the turn; it tells apart the systems that touch only turn
  // calls from those that also take side calls.
  ecs::Entity side_call(completion::CompletionRequest request) {
    turn::ModelRequest model_request;
    model_request.request =
        std::make_shared<const completion::CompletionRequest>(std::move(request));
    return world()
        .spawn(std::move(model_request), turn::SideCall{agent_entity}, stage::Admitted{})
        .id();
  }
  // The reference points into the current request. A system may replace that request, so call this
  // again after a run instead of keeping the result.
  const completion::CompletionRequest& request_of(ecs::Entity call) {
    return *world().get<turn::ModelRequest>(call)->request;
  }
  // The registration is kept under its name and used again, so that a later run does not treat
  // calls from earlier runs as new.
  template <class F>
  void run(F system, const char* name) {
    if (!ids.contains(name)) ids.emplace(name, world().register_system(system, name));
    world().run_system(ids.at(name));
    world().flush();
  }

  ecs::App app;
  ChatFolder folder;
  ecs::Entity agent_entity;
  ecs::Entity turn_entity;
  std::shared_ptr<std::vector<std::string>> stops = std::make_shared<std::vector<std::string>>();
  std::map<std::string, ecs::SystemId<void, void>> ids;
};

TEST_F(Requests, step_limit_stops_the_call_past_the_limit_and_skips_retries) {
  folder.write("limits.json", R"({"max_steps": 3, "compact_at": null})");
  for (int step = 1; step <= 3; ++step) {
    turn_call({});
    run(&step_limit, "step_limit");
    if (step == 2) {
      // A retry of a failed call is not a step.
      const ecs::Entity failed = turn_call({});
      // The failed call loses its mark before the system runs, so it is not counted either; only
      // the retry is left for this run.
      world().entity(failed).remove<stage::Admitted>();
      // The superseding mark is what sets a retry apart. If it were counted, the turn would reach
      // 3 here and be stopped at the third real step.
      world().spawn(turn::TurnCall{}, agent::CallOf{turn_entity}, stage::Supersedes{{failed}},
                    stage::Admitted{});
      run(&step_limit, "step_limit");
    }
  }
  EXPECT_TRUE(stops->empty());
  // A count equal to the limit is still allowed; the stop comes with the fourth call below.
  EXPECT_EQ(world().resource<Steps>().counts.at(turn_entity), 3u);
  turn_call({});
  run(&step_limit, "step_limit");
  ASSERT_EQ(stops->size(), 1u);
  EXPECT_EQ(stops->front(), "reached the most steps a turn may take");
}

TEST_F(Requests, turns_count_apart_and_an_ended_turn_leaves_the_count) {
  folder.write("limits.json", R"({"max_steps": 5})");
  const ecs::Entity other_agent = world().spawn(agent::Agent{}).id();
  const ecs::Entity other_turn = world().spawn(agent::TurnOf{other_agent}).id();
  world().flush();
  turn_call({});
  // Spawned without a model request, because the step count needs only the marks and the link to
  // the turn.
  world().spawn(turn::TurnCall{}, agent::CallOf{other_turn}, stage::Admitted{});
  run(&step_limit, "step_limit");
  EXPECT_EQ(world().resource<Steps>().counts.size(), 2u);
  // Without this component the entity no longer matches as a turn, which is how the system sees
  // that a turn has ended.
  world().entity(other_turn).remove<agent::TurnOf>();
  world().flush();
  // Old counts are cleared only in a run that has a new call, so one is admitted before the system
  // runs again.
  turn_call({});
  run(&step_limit, "step_limit");
  const auto& counts = world().resource<Steps>().counts;
  ASSERT_EQ(counts.size(), 1u);
  // One call from each run; had the first been counted again, this would be 3.
  EXPECT_EQ(counts.at(turn_entity), 2u);
}

TEST_F(Requests, step_limit_counts_nothing_without_a_usable_limit) {
  // Zero, a negative number, a fraction, a number in quotes and a file that is not an object all
  // mean that there is no limit.
  for (const char* limits : {R"({"max_steps": 0})", R"({"max_steps": -5})", R"({"max_steps": 2.5})",
                             R"({"max_steps": "10"})", "[]"}) {
    folder.write("limits.json", limits);
    turn_call({});
    run(&step_limit, "step_limit");
    // The limit is read before anything is counted, so an unusable one leaves no entry for the
    // turn.
    EXPECT_TRUE(world().resource<Steps>().counts.empty()) << limits;
  }
  EXPECT_TRUE(stops->empty());
}

TEST_F(Requests, effort_moves_into_additional_params) {
  struct Case {
    std::optional<Reasoning> reasoning;
    std::optional<json::Value> params;
    std::optional<json::Value> expected;
  };
  // Only an effort is carried over, as `reasoning.effort` beside the keys already there. Off and a
  // token budget are dropped and leave the parameters as they were. Parameters in the form of an
  // array cannot hold the key and stay unchanged, yet the effort is still removed from the
  // options.
  const Case cases[] = {
      {Reasoning::with_effort(completion::Effort::xhigh), json::Value{{"a", 1}},
       json::parse(R"({"a":1,"reasoning":{"effort":"xhigh"}})").value()},
      {Reasoning::with_effort(completion::Effort::minimal), std::nullopt,
       json::parse(R"({"reasoning":{"effort":"minimal"}})").value()},
      {Reasoning::off(), std::nullopt, std::nullopt},
      {Reasoning::budget(2048), json::Value{{"a", 1}}, json::Value{{"a", 1}}},
      {Reasoning::with_effort(completion::Effort::high), json::Value::array(),
       json::Value::array()},
      {std::nullopt, json::Value{{"a", 1}}, json::Value{{"a", 1}}},
  };
  for (const Case& c : cases) {
    completion::CompletionRequest request;
    request.options.reasoning = c.reasoning;
    request.additional_params = c.params;
    // A plugin's own call (neither turn nor side call) has its effort moved too.
    turn::ModelRequest model_request;
    model_request.request = std::make_shared<const completion::CompletionRequest>(request);
    const ecs::Entity call = world().spawn(std::move(model_request), stage::Admitted{}).id();
    run(&corvella_gantry::corvella::effort, "effort");
    // Holds for each case, including those where nothing was written to the parameters.
    EXPECT_FALSE(request_of(call).options.reasoning.has_value());
    EXPECT_EQ(request_of(call).additional_params, c.expected);
  }
}

TEST_F(Requests, web_tools_leave_turn_and_side_requests_while_the_web_is_off) {
  const auto tool = [](std::string name) {
    auto definition = std::make_shared<completion::ToolDefinition>();
    definition->name = std::move(name);
    return std::shared_ptr<const completion::ToolDefinition>(std::move(definition));
  };
  completion::CompletionRequest request;
  // `web_search_more` begins like a web tool and must stay, since names are compared whole.
  request.tools = {tool("web_search"), tool("read"), tool("web_fetch"), tool("web_search_more")};
  const auto names = [&](ecs::Entity call) {
    std::vector<std::string> out;
    for (const auto& t : request_of(call).tools)
      out.push_back(t->name);
    return out;
  };
  const ecs::Entity on_turn = turn_call(request);
  folder.write("web", "");
  // The first run happens with the switch on, so this call passes with its four tools.
  run(&corvella_gantry::corvella::web::hide_when_off, "hide_when_off");
  EXPECT_EQ(names(on_turn).size(), 4u);

  folder.remove("web");
  const ecs::Entity off_turn = turn_call(request);
  const ecs::Entity off_side = side_call(request);
  run(&corvella_gantry::corvella::web::hide_when_off, "hide_when_off");
  const std::vector<std::string> kept{"read", "web_search_more"};
  EXPECT_EQ(names(off_turn), kept);
  EXPECT_EQ(names(off_side), kept);
  // The switch is off by now, but the call was admitted before the earlier run and keeps its
  // tools. It also shows that removing tools from the other requests did not reach this one, made
  // from the same request.
  EXPECT_EQ(names(on_turn).size(), 4u);
}

TEST_F(Requests, product_prompt_fills_only_an_empty_own_part) {
  const ecs::Entity empty = turn_call({});
  // An agent's own text wins over the product prompt; the two are not joined.
  const ecs::Entity own = turn_call({}, "I am the agent.");
  run(&our_prompt, "our_prompt");
  EXPECT_EQ(world().get<turn::ModelRequest>(empty)->prompt.base, "Product prompt.");
  EXPECT_EQ(world().get<turn::ModelRequest>(own)->prompt.base, "I am the agent.");
}

TEST_F(Requests, output_limit_leaves_turn_requests_only) {
  completion::CompletionRequest request;
  request.max_tokens = 100;
  const ecs::Entity on_turn = turn_call(request);
  const ecs::Entity on_side = side_call(request);
  run(&no_output_limit, "no_output_limit");
  EXPECT_FALSE(request_of(on_turn).max_tokens.has_value());
  // A side request has the same limit of 100 and keeps it, because the system takes turn calls
  // only.
  EXPECT_EQ(request_of(on_side).max_tokens, 100u);
}

TEST_F(Requests, compaction_margin_follows_compact_at_and_the_model_window) {
  using gantry_basics::compaction::CompactionDefault;
  world().insert_resource(CompactionDefault{});
  // Stands for the margin configured before the system first runs; the cases below must be able to
  // return to it.
  world().resource_mut<CompactionDefault>()->policy.limits.reserve = 1000;
  // Gives a new turn call a route to a model with these windows. Only the catalog entry is filled,
  // since the margin depends on nothing else in the connection.
  const auto call_to = [&](std::optional<std::uint32_t> context,
                           std::optional<std::uint32_t> input) {
    auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
    spec->context_window = context;
    spec->max_input_tokens = input;
    const ecs::Entity call = turn_call({});
    world().entity(call).insert(
        turn::Adapted{gantry_ecs::model::Connection{std::move(spec), nullptr, nullptr}});
  };
  struct Case {
    const char* limits;
    std::optional<std::uint32_t> context;
    std::optional<std::uint32_t> input;
    std::uint64_t margin;
  };
  // The margin is the smaller known window less `compact_at`: 800 - 600 = 200, and 700 - 600 = 100
  // with the input limit alone. A threshold of 600 in a window of 500, an unknown window or no
  // threshold gives the first margin of 1000. The order matters: the second case follows a margin
  // of 200, so it passes only if the first value was remembered.
  const Case cases[] = {
      {R"({"compact_at": 600})", 900, 800, 200},
      {R"({"compact_at": 600})", 500, std::nullopt, 1000},
      {R"({"compact_at": 600})", std::nullopt, std::nullopt, 1000},
      {R"({"compact_at": 600})", std::nullopt, 700, 100},
      {R"({})", 900, 800, 1000},
  };
  for (const Case& c : cases) {
    folder.write("limits.json", c.limits);
    call_to(c.context, c.input);
    run(&compact_at, "compact_at");
    EXPECT_EQ(world().resource<CompactionDefault>().policy.limits.reserve, c.margin) << c.limits;
  }
  // Still the first margin after all the changes above.
  EXPECT_EQ(world().resource<CompactAt>().base, 1000u);
}

}  // namespace
