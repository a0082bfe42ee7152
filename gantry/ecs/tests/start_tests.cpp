// The Start stage in the assembled agent world: order, refusals, the Gate check, model calls
// fitted to their connection, and tools served by world functions.
#include "gantry/ecs/stage/start.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/schedule.h"
#include "plugin_test_support.h"

namespace gantry_ecs::stage {
namespace {

using namespace testing;
using completion::CacheRetention;
using completion::CompletionRequest;

json::Value path_schema() {
  return {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}};
}

tools::ToolDefinition tool_named(std::string name) {
  return tools::ToolDefinition{std::move(name), "A test tool.", path_schema(), {}};
}

ecs::Entity spawn_tool_call(ecs::World& world, std::optional<ecs::Entity> agent, std::string name,
                            json::Value arguments = json::Value::object()) {
  tools::ToolRequest request{msg::ToolCall{msg::CallId::provider("call-" + name),
                                           msg::ToolFunction{std::move(name), std::move(arguments), {}},
                                           {}}};
  auto call = world.spawn(std::move(request));
  if (agent) call.insert(ForAgent{*agent});
  return call.id();
}

// The failure kind and message of an effect's outcome; kind 255 when it has none.
std::pair<std::uint8_t, std::string> failure_of(ecs::World& world, ecs::Entity effect) {
  const Outcome* outcome = world.get<Outcome>(effect);
  if (!outcome || !outcome->as_failure()) return {255, ""};
  return {failure_kind_number(*outcome->as_failure()), outcome->as_failure()->message};
}

bool settled_or_gone(ecs::World& world, ecs::Entity e) {
  return !world.contains(e) || world.has<Settled>(e);
}

TEST(Start, candidates_start_in_effect_id_order_whatever_their_storage_order) {
  AgentApp app;
  ecs::World& world = app.world();
  auto order = std::make_shared<std::vector<ecs::Entity>>();
  tools::register_tool(
      world, tool_named("note"),
      tools::ToolHandler::of_world(
          [order](ecs::World& w, ecs::Entity, ecs::Entity call, std::chrono::system_clock::time_point at)
              -> std::optional<serve::ServeFailure> {
            order->push_back(call);
            w.insert(call, Started{at}, Outcome::text("noted"));
            return std::nullopt;
          },
          "tool:note"),
      std::nullopt, tools::Touches::reads(tools::Reach::anything()));
  const ecs::Entity agent = app.spawn_agent(std::nullopt);
  const ecs::Entity first = spawn_tool_call(world, agent, "note");
  const ecs::Entity c = spawn_tool_call(world, agent, "note");
  const ecs::Entity a = spawn_tool_call(world, agent, "note");
  const ecs::Entity b = spawn_tool_call(world, agent, "note");
  // Despawning the first moves the last into its place: the storage now holds B, C, A.
  world.despawn(first);

  ASSERT_TRUE(app.frames_until([&] { return order->size() == 3; }, 5));
  EXPECT_EQ(*order, (std::vector<ecs::Entity>{c, a, b}));
}

TEST(Start, calls_that_cannot_start_are_answered_with_their_failure) {
  struct Case {
    std::string name;
    bool with_agent;
    std::optional<agent::ToolAccess> access;
    std::string tool;
    json::Value arguments;
    std::uint8_t kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no agent", false, agent::ToolAccess::all(), "read", json::Value::object(), 3,
       "a tool call needs an agent"},
      {"no such tool", true, agent::ToolAccess::only_these({"write", "read"}), "nope",
       json::Value::object(), 3,
       "There is no tool named `nope`. Your tools are: `read`, `write`. Call one by its exact name."},
      {"not allowed", true, agent::ToolAccess::only_these({"read"}), "write", json::Value::object(),
       22, "There is no tool named `write`. Your tools are: `read`. Call one by its exact name."},
      {"no access at all", true, agent::ToolAccess::only_these({}), "read", json::Value::object(),
       22, "There is no tool named `read`. You have no tools available. Answer without calling tools."},
      {"refused arguments", true, agent::ToolAccess::all(), "read", {{"bogus", 1}}, 0,
       "`read` has no argument `bogus`. Its arguments are: `path`. Call it again with only those."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AgentApp app;
    ecs::World& world = app.world();
    auto served = std::make_shared<Scripted>([](const serve::ServedRequest&) {
      return tool_answer("served");
    });
    tools::register_tool(world, tool_named("read"), tools::ToolHandler::of(served, "tool:read"),
                         std::nullopt, tools::Touches::reads(tools::Reach::anything()));
    tools::register_tool(world, tool_named("write"), tools::ToolHandler::of(served, "tool:write"),
                         std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    std::optional<ecs::Entity> agent;
    if (test.with_agent) {
      agent = app.spawn_agent(std::nullopt);
      world.insert(*agent, *test.access);
    }
    const ecs::Entity call = spawn_tool_call(world, agent, test.tool, test.arguments);

    ASSERT_TRUE(app.frames_until([&] { return settled_or_gone(world, call); }, 5));
    // The answered call was never started nor served.
    EXPECT_TRUE(served->requests().empty());
    const ecs::QueryState<ecs::Entity, ecs::With<Started>> started(world);
    EXPECT_EQ(started.query(world).count(), 0u);
  }
  // The texts themselves, read before the call settles.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AgentApp app;
    ecs::World& world = app.world();
    auto served = std::make_shared<Scripted>([](const serve::ServedRequest&) {
      return tool_answer("served");
    });
    tools::register_tool(world, tool_named("read"), tools::ToolHandler::of(served, "tool:read"),
                         std::nullopt, tools::Touches::reads(tools::Reach::anything()));
    tools::register_tool(world, tool_named("write"), tools::ToolHandler::of(served, "tool:write"),
                         std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    std::optional<ecs::Entity> agent;
    if (test.with_agent) {
      agent = app.spawn_agent(std::nullopt);
      world.insert(*agent, *test.access);
    }
    const ecs::Entity call = spawn_tool_call(world, agent, test.tool, test.arguments);
    std::pair<std::uint8_t, std::string> answer{255, ""};
    app.app.add_systems(ecs::Update{},
                        ecs::system(
                            [&, call](ecs::Query<const Outcome&> outcomes) {
                              if (outcomes.contains(call) && answer.first == 255) {
                                answer = failure_of(app.world(), call);
                              }
                            },
                            "test::read_answer")
                            .after(AgentLoop{}));
    ASSERT_TRUE(app.frames_until([&] { return answer.first != 255; }, 5));
    EXPECT_EQ(answer.first, test.kind);
    EXPECT_EQ(answer.second, test.message);
  }
}

TEST(Start, a_model_call_without_a_connection_is_answered) {
  AgentApp app;
  const ecs::Entity agent = app.spawn_agent(std::nullopt);
  app.say(agent, "Hi");
  const auto [turn, call] = app.start_turn(agent);
  std::pair<std::uint8_t, std::string> answer{255, ""};
  app.app.add_systems(ecs::Update{}, ecs::system(
                                         [&, call = call](ecs::Query<const Outcome&> outcomes) {
                                           if (outcomes.contains(call) && answer.first == 255) {
                                             answer = failure_of(app.world(), call);
                                           }
                                         },
                                         "test::read_answer")
                                         .after(AgentLoop{}));
  ASSERT_TRUE(app.frames_until([&] { return answer.first != 255; }, 5));
  EXPECT_EQ(answer, (std::pair<std::uint8_t, std::string>{20, "No model is connected; pick one first."}));
  (void)turn;
}

// A system of the Gate set that fails while `FailGate` holds true.
struct FailGate {
  bool on = true;
};

TEST(Start, a_gate_failure_starts_nothing_and_is_told_once) {
  AgentApp app;
  ecs::World& world = app.world();
  world.insert_resource(FailGate{});
  app.app.add_systems(AgentPass{}, ecs::system(
                                       [](ecs::Res<FailGate> fail) -> ecs::Result {
                                         if (fail->on) return ecs::fail("boom\r\nsecond line");
                                         return {};
                                       },
                                       "test::gate")
                                       .in_set(Stage::Gate));
  const ecs::Entity first = world.spawn(EffectRequest{serve::ServedRequest{serve::ServedRequest::Custom{
                                                          json::Value::object(), nullptr}},
                                                      nullptr})
                                .id();
  ASSERT_FALSE(app.frames_until([&] { return world.has<Started>(first); }, 4));
  // A second effect moves the loop again; the same failure is not told twice.
  world.spawn(EffectRequest{serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}},
                            nullptr});
  ASSERT_FALSE(app.frames_until([&] { return world.has<Started>(first); }, 3));
  std::size_t told = 0;
  for (const agent::Notice& notice : app.notices()) {
    if (notice.text.find("nothing started this pass") != std::string::npos) {
      ++told;
      EXPECT_EQ(notice.level, agent::NoticeLevel::Error);
      EXPECT_NE(notice.text.find("(boom)"), std::string::npos) << notice.text;
    }
  }
  EXPECT_EQ(told, 1u);

  world.resource_mut<FailGate>()->on = false;
  world.spawn(EffectRequest{serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}},
                            nullptr});
  EXPECT_TRUE(app.frames_until([&] { return world.has<Started>(first); }, 3));
}

TEST(Start, a_model_call_goes_out_fitted_with_its_prompt_in_front) {
  AgentApp app;
  ecs::World& world = app.world();
  auto model = scripted_model({reply_of({text_part("ok")})});
  model->handler_drops = {model::DroppedOption{"testco", "test-model", "the wire sends no seed", "seed"}};
  auto spec = test_model_spec();
  spec->provider = gantry_core::catalog::ProviderId{gantry_core::catalog::Declared{"testco"}};
  spec->sampling = gantry_core::catalog::Allowance::never;
  spec->tools = false;
  const ecs::Entity agent = app.spawn_agent(connection_to(model, spec));
  world.insert(agent, agent::SystemPrompt{""});
  app.say(agent, "Hi");
  // A plugin's own call with its request: temperature and a tool the model cannot take.
  CompletionRequest request;
  request.temperature = 0.5;
  request.tools.push_back(std::make_shared<const tools::ToolDefinition>(tool_named("read")));
  turn::ModelRequest call_request;
  call_request.history.messages = world.get<agent::Conversation>(agent)->messages;
  call_request.prompt = {"", {{"a", " first \n"}, {"blank", " \t "}, {"b", "second"}}};
  call_request.request = std::make_shared<const CompletionRequest>(request);
  const ecs::Entity call = world.spawn(std::move(call_request), ForAgent{agent}).id();

  ASSERT_TRUE(app.frames_until([&] { return !model->requests().empty(); }, 5));
  const std::vector<serve::ServedRequest> requests = model->requests();
  const auto& sent = std::get<serve::ServedRequest::Completion>(requests[0].value);
  ASSERT_TRUE(sent.stream);
  ASSERT_EQ(sent.request->messages.size(), 2u);
  const auto* system = std::get_if<msg::Message::System>(&sent.request->messages[0]->value);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->content, "<a>\nfirst\n</a>\n\n<b>\nsecond\n</b>");
  EXPECT_FALSE(sent.request->temperature.has_value());
  EXPECT_TRUE(sent.request->tools.empty());

  ASSERT_TRUE(world.contains(call));
  EXPECT_FALSE(world.has<turn::Adapted>(call));
  ASSERT_TRUE(world.has<turn::SentTo>(call));
  EXPECT_EQ(world.get<turn::SentTo>(call)->connection.handler, model);
  const auto* dropped = world.get<turn::DroppedOptions>(call);
  ASSERT_NE(dropped, nullptr);
  ASSERT_EQ(dropped->entries.size(), 2u);
  EXPECT_EQ(dropped->entries[0],
            (model::DroppedOption{"testco", "test-model", "the model takes no `temperature`",
                                  "temperature"}));
  EXPECT_EQ(dropped->entries[1].option, "seed");
  // The request the call keeps is the one sent, without prompt and history.
  const auto* kept = world.get<turn::ModelRequest>(call);
  EXPECT_EQ(kept->request.get(), sent.request.get());
  EXPECT_TRUE(kept->history.messages.empty());
  EXPECT_EQ(kept->prompt, prompt::PromptParts{});
}

TEST(Start, options_the_model_cannot_take_are_left_out_one_per_round) {
  using gantry_core::catalog::Allowance;
  using gantry_core::catalog::ReasoningSpec;
  struct Case {
    std::string name;
    std::function<void(gantry_core::catalog::ModelSpec&)> model;
    std::function<void(CompletionRequest&)> request;
    std::vector<std::pair<std::string, std::string>> dropped;  // option, reason
    std::optional<CacheRetention> cache;                      // as sent
  };
  const std::vector<Case> cases = {
      {"temperature on a model that takes none",
       [](auto& m) { m.sampling = Allowance::never; },
       [](auto& r) { r.temperature = 0.2; },
       {{"temperature", "the model takes no `temperature`"}},
       std::nullopt},
      {"temperature and top_p, in the check's order",
       [](auto& m) { m.sampling = Allowance::never; },
       [](auto& r) {
         r.options.top_p = 0.9;
         r.temperature = 0.2;
       },
       {{"temperature", "the model takes no `temperature`"}, {"top_p", "the model takes no `top_p`"}},
       std::nullopt},
      {"nothing set skips the check",
       [](auto& m) { m.sampling = Allowance::never; },
       [](auto&) {},
       {},
       std::nullopt},
      {"unset cache goes out short where short is honoured",
       [](auto& m) { m.caching.retention = {CacheRetention::short_term, CacheRetention::long_term}; },
       [](auto&) {},
       {},
       CacheRetention::short_term},
      {"unset cache stays unset where only long is honoured",
       [](auto& m) { m.caching.retention = {CacheRetention::long_term}; },
       [](auto&) {},
       {},
       std::nullopt},
      {"a retention the model does not honour",
       [](auto& m) { m.caching.retention = {CacheRetention::short_term}; },
       [](auto& r) { r.options.cache = CacheRetention::long_term; },
       {{"cache", "the model does not honour `long` cache retention"}},
       std::nullopt},
      {"reasoning first, then sampling while it reasons",
       [](auto& m) {
         m.sampling = Allowance::reasoning_off;
         m.reasoning.value = ReasoningSpec::Listed{{completion::Effort::low}, std::nullopt, true,
                                                   std::nullopt};
       },
       [](auto& r) {
         r.options.reasoning = completion::Reasoning::with_effort(completion::Effort::high);
         r.temperature = 1.0;
       },
       {{"reasoning", "the model has no `high` effort level"}},
       std::nullopt},
      {"a temperature refused while the model must reason",
       [](auto& m) {
         m.sampling = Allowance::reasoning_off;
         m.reasoning.value =
             ReasoningSpec::Listed{{completion::Effort::low}, std::nullopt, false, std::nullopt};
       },
       [](auto& r) { r.temperature = 1.0; },
       {{"temperature", "the model rejects `temperature` while it reasons"}},
       std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto spec = test_model_spec();
    spec->provider = gantry_core::catalog::ProviderId{gantry_core::catalog::Declared{"testco"}};
    test.model(*spec);
    CompletionRequest request;
    test.request(request);
    const model::Connection connection = connection_to(nullptr, spec);
    const std::vector<model::DroppedOption> dropped = fit_request(connection, request);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : dropped) {
      EXPECT_EQ(entry.provider, "testco");
      EXPECT_EQ(entry.model, "test-model");
      got.emplace_back(entry.option, entry.reason);
    }
    EXPECT_EQ(got, test.dropped);
    EXPECT_EQ(request.options.cache, test.cache);
  }
}

TEST(Start, a_world_function_answers_or_panics_once) {
  struct Case {
    std::string name;
    std::function<std::optional<serve::ServeFailure>()> body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a failure it gives",
       [] { return failure_of_kind(kind_not_found, "the slide is gone"); },
       "the slide is gone"},
      {"a panic",
       []() -> std::optional<serve::ServeFailure> { throw std::runtime_error("boom"); },
       "panicked: boom"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AgentApp app;
    ecs::World& world = app.world();
    auto errors = std::make_shared<std::vector<std::string>>();
    app.app.set_error_handler([errors](const ecs::Error& error, const ecs::ErrorContext& context) {
      errors->push_back(std::string(context.kind_text()) + ": " + error.text());
    });
    auto runs = std::make_shared<int>(0);
    tools::register_tool(world, tool_named("edit"),
                         tools::ToolHandler::of_world(
                             [runs, body = test.body](ecs::World&, ecs::Entity, ecs::Entity,
                                                      std::chrono::system_clock::time_point) {
                               ++*runs;
                               return body();
                             },
                             "tool:edit"),
                         std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    const ecs::Entity agent = app.spawn_agent(std::nullopt);
    const ecs::Entity call = spawn_tool_call(world, agent, "edit");
    std::string answered;
    app.app.add_systems(ecs::Update{},
                        ecs::system(
                            [&, call](ecs::Query<const Outcome&> outcomes) {
                              if (outcomes.contains(call) && answered.empty()) {
                                answered = failure_of(app.world(), call).second;
                              }
                            },
                            "test::read_answer")
                            .after(AgentLoop{}));
    ASSERT_TRUE(app.frames_until([&] { return settled_or_gone(world, call); }, 6));
    app.frames_until([] { return false; }, 3);
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(answered, test.message);
    EXPECT_FALSE(world.contains(call) && world.has<Started>(call));
    if (test.message.starts_with("panicked")) {
      EXPECT_EQ(*errors, (std::vector<std::string>{"command: panicked: boom"}));
    } else {
      EXPECT_TRUE(errors->empty());
    }
  }
}

TEST(Start, a_served_request_knows_its_agent_and_label) {
  AgentApp app;
  ecs::World& world = app.world();
  auto handler = std::make_shared<Scripted>([](const serve::ServedRequest&) {
    return serve::ServedOutcome{serve::ServedAnswer{serve::ServedAnswer::Custom{json::Value("done")}}};
  });
  const ecs::Entity agent = app.spawn_agent(std::nullopt);
  auto effect = world.spawn(
      EffectRequest{serve::ServedRequest{serve::ServedRequest::Embedding{json::Value::object()}},
                    handler},
      ForAgent{agent});
  world.get_mut<Effect>(effect.id())->label = "embed it";
  const ecs::Entity id = effect.id();
  // A plain effect without a handler is only marked started.
  const ecs::Entity plain = world.spawn(EffectRequest{
      serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}}, nullptr}).id();

  ASSERT_TRUE(app.frames_until([&] { return settled_or_gone(world, id); }, 6));
  ASSERT_EQ(handler->contexts().size(), 1u);
  auto info = serve::find_extension<CallInfo>(handler->contexts()[0]);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->agent_id, world.get<agent::AgentId>(agent)->value);
  EXPECT_EQ(info->label, "embed it");
  EXPECT_TRUE(world.has<Started>(plain));
  EXPECT_FALSE(world.has<Outcome>(plain));
}

}  // namespace
}  // namespace gantry_ecs::stage
