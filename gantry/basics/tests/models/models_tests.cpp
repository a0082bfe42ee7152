// Choosing the model and reasoning setting by command, and `--model` applied at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/basics/models/models.h"
#include "gantry/ecs/model/choice.h"
#include "gantry/ecs/plugin.h"
#include "model_test_support.h"

namespace gantry_basics::models {
namespace {

namespace catalog = gantry_core::catalog;
using gantry_core::completion::Effort;
using gantry_core::completion::Reasoning;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;
using gantry_ecs::model::SetModel;
using gantry_ecs::model::SetReasoning;
using gantry_harness::commands::RunCommand;

// Drives the model and reasoning commands through a whole app and compares the events, notices and
// components they leave behind. Observers copy the SetModel, SetReasoning and RunCommand events
// into one shared record, while notices and recalled lines are read from the message queues behind
// a cursor. Command tests type a line with `run` and look at the result at once. The tests of a
// model given at start step frames instead, because that choice is applied by updates. Tables of
// cases reset the record before each line, so a comparison sees the events of one case alone.
struct Seen {
  std::vector<SetModel> set_model;
  std::vector<SetReasoning> set_reasoning;
  std::vector<RunCommand> run;
};

struct ModelsTest : ::testing::Test {
  ecs::App app;
  gantry_ecs::testing::ModelFixture fixture;
  // Shared because the observers live inside `app`, which is declared first and so destroyed after
  // this member; each observer holds its own pointer and keeps the record alive.
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::uint64_t read_up_to = 0;

  explicit ModelsTest(std::optional<gantry_harness::host::cli::Invoked> invoked = std::nullopt) {
    // Every update moves the clock by a fixed 16 ms, so the frames do not depend on real time.
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    // The wake callback does nothing, since the tests call `app.update()` themselves.
    app.insert_resource(gantry_ecs::tasks::Wake([] {}));
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{}, ModelsPlugin{});
    app.insert_resource(fixture.models());
    // Without a value the resource is left out altogether, which is how the command tests run.
    if (invoked) app.insert_resource(std::move(*invoked));
    app.add_observer(
        ecs::observer([seen = seen](ecs::On<SetModel> e) { seen->set_model.push_back(e.event()); },
                      "test::record_set_model"));
    app.add_observer(ecs::observer(
        [seen = seen](ecs::On<SetReasoning> e) { seen->set_reasoning.push_back(e.event()); },
        "test::record_set_reasoning"));
    app.add_observer(
        ecs::observer([seen = seen](ecs::On<RunCommand> e) { seen->run.push_back(e.event()); },
                      "test::record_run_command"));
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }

  // Returns the recalled lines written since the last call. Reading starts at the later of the
  // cursor and the oldest sequence still held, so dropped messages are passed over: with a cursor
  // of 3 and an oldest sequence of 5 it starts at 5. The cursor then moves to the next sequence,
  // and a second call straight after returns nothing.
  std::vector<gantry_ecs::inbox::Recalled> recalled() {
    std::vector<gantry_ecs::inbox::Recalled> out;
    const auto& messages = world().resource<ecs::Messages<gantry_ecs::inbox::Recalled>>();
    for (std::uint64_t s = std::max(recalled_up_to, messages.oldest_sequence());
         s < messages.next_sequence(); ++s) {
      if (const auto* one = messages.at(s)) out.push_back(*one);
    }
    recalled_up_to = messages.next_sequence();
    return out;
  }
  std::uint64_t recalled_up_to = 0;

  // Works like `recalled` but with its own cursor, so draining the notices leaves the recalled
  // lines unread. Tests also call it just to discard the notices written so far.
  std::vector<Notice> written() {
    std::vector<Notice> out;
    const auto& messages = world().resource<ecs::Messages<Notice>>();
    for (std::uint64_t s = std::max(read_up_to, messages.oldest_sequence());
         s < messages.next_sequence(); ++s) {
      if (const Notice* notice = messages.at(s)) out.push_back(*notice);
    }
    read_up_to = messages.next_sequence();
    return out;
  }

  // With a spec the agent gets a connection over the fixture's handler; without one it starts
  // unconnected, which is the state the commands answer with a request to pick a model.
  ecs::Entity agent(std::string id, std::shared_ptr<const catalog::ModelSpec> spec = nullptr) {
    auto agent =
        world().spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{std::move(id)});
    if (spec) agent.insert(gantry_ecs::testing::connection_to(fixture.handler, std::move(spec)));
    return agent.id();
  }

  // Takes the line without its leading slash. The effects are there when this returns: the command
  // tests compare straight after it, with no update in between.
  void run(ecs::Entity agent, const std::string& line) {
    gantry_harness::commands::run_command_by_name(world(), agent, line,
                                                  gantry_ecs::inbox::DeliveryMode::Queue);
  }
};

// A text equal to an item's name runs that item's command, with the spaces around the text
// ignored. The comparison is by exact case, so `Router` is no item and goes out as a SetModel with
// the text as typed.
TEST_F(ModelsTest, ModelCommandRunsAnItemOrAsksForTheModel) {
  world().spawn(ModelItem{"router", "router  the cheapest model that fits", "route on"});
  // Being disabled takes the item out of the lookup: `model hidden` asks for a model named
  // `hidden` and `hide on` is not run.
  world().spawn(ModelItem{"hidden", "", "hide on"}, ecs::Disabled{});
  const ecs::Entity a = agent("a");
  struct Case {
    const char* line;
    std::optional<std::string> command;  // the item's command run
    std::optional<std::string> model;    // the text asked with SetModel
  };
  const Case cases[] = {
      {"model", std::nullopt, std::nullopt},
      {"model router", "route on", std::nullopt},
      {"model   router  ", "route on", std::nullopt},
      {"model Router", std::nullopt, "Router"},
      {"model hidden", std::nullopt, "hidden"},
      {"model test/beta", std::nullopt, "test/beta"},
  };
  for (const auto& c : cases) {
    *seen = {};
    run(a, c.line);
    // Stays empty when the case names no command, so a stray event fails the comparison just as a
    // missing one does. The typed line goes in with Queue, yet the item's command is expected with
    // Steer: the delivery mode is not carried over.
    std::vector<RunCommand> run_expected;
    if (c.command)
      run_expected.push_back(RunCommand{a, *c.command, gantry_ecs::inbox::DeliveryMode::Steer});
    std::vector<SetModel> set_expected;
    if (c.model) set_expected.push_back(SetModel{a, *c.model});
    EXPECT_EQ(seen->run, run_expected) << c.line;
    EXPECT_EQ(seen->set_model, set_expected) << c.line;
  }
  // Left by the last case, `test/beta`. The choice is written while the command runs, as no update
  // has happened in this test.
  ASSERT_NE(world().get<gantry_ecs::model::ModelChoice>(a), nullptr);
  EXPECT_EQ(world().get<gantry_ecs::model::ModelChoice>(a)->reference, "test/beta");
}

// `/model` without a text did nothing: it answers with the model and the choices.
TEST_F(ModelsTest, ModelCommandWithoutATextAnswersTheModelAndTheChoices) {
  world().spawn(ModelItem{"router", "router  the cheapest model that fits", "route on"});
  const ecs::Entity a = agent("a");
  // Picks a model first; the notices this causes are thrown away, so that the loop can expect
  // exactly one notice for each line.
  run(a, "model test/alpha");
  (void)written();
  for (const char* line : {"model", "model   "}) {
    *seen = {};
    run(a, line);
    EXPECT_TRUE(seen->set_model.empty()) << line;
    EXPECT_TRUE(seen->run.empty()) << line;
    const std::vector<Notice> told = written();
    ASSERT_EQ(told.size(), 1u) << line;
    EXPECT_EQ(told[0].agent, a);
    EXPECT_EQ(told[0].level, NoticeLevel::Info);
    // The text is checked at its start, in its middle and at its end, which leaves room for other
    // choices between Beta and the item.
    EXPECT_TRUE(told[0].text.starts_with("The model is Alpha (test/alpha). The choices: "))
        << told[0].text;
    EXPECT_NE(told[0].text.find("test/alpha (Alpha), test/beta (Beta)"), std::string::npos)
        << told[0].text;
    EXPECT_TRUE(told[0].text.ends_with(", router. Set one with /model <vendor/model>."))
        << told[0].text;
  }

  // No model picked, and none to pick: the configuration's own reasons.
  const ecs::Entity b = agent("b");
  world().remove_resource<gantry_ecs::model::Models>();
  gantry_ecs::model::add_model_setup_problem(world(), "the gateway address uses `http`");
  // Called directly with nothing to choose from, so the recorded setup problem becomes the reason
  // in the answer.
  EXPECT_EQ(model_answer(nullptr, nullptr, nullptr, nullptr, {},
                         world().get_resource<gantry_ecs::model::ModelSetupProblems>()),
            "No model is picked. No model can be reached: the gateway address uses `http`.");
  // Through the command the `router` item spawned above still counts as a choice, so the answer
  // lists it and does not mention the setup problem.
  run(b, "model");
  const std::vector<Notice> told = written();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text,
            "No model is picked. The choices: router. Set one with /model <vendor/model>.");
}

// The words accepted come from the reasoning spec of the connected model. On a model with levels a
// word stands for that effort, on one with a budget it is turned into a number, and an agent
// without a connection only gets a notice.
TEST_F(ModelsTest, EffortCommandPicksAChoiceOfTheConnectedModel) {
  auto levels = std::make_shared<catalog::ModelSpec>(gantry_ecs::testing::model_spec(
      "test", "alpha", "Alpha", gantry_ecs::testing::levels_only()));
  // The range runs from 4096 to 10000: `low` gives the lower bound, `high` the upper one, and
  // `medium` gives 8192 in between.
  auto budget = std::make_shared<catalog::ModelSpec>(gantry_ecs::testing::model_spec(
      "test", "beta", "Beta",
      {catalog::ReasoningSpec::Listed{
          {}, catalog::ReasoningSpec::Budget{4096, 10000}, false, std::nullopt}}));
  const ecs::Entity none = agent("n");
  const ecs::Entity on_levels = agent("l", levels);
  const ecs::Entity on_budget = agent("b", budget);
  // Drops whatever the setup wrote, so the first case starts with no unread notices.
  written();
  struct Case {
    ecs::Entity agent;
    const char* line;
    // Two levels of empty mean different things. An empty outer value expects no SetReasoning at
    // all; a set outer value around an empty inner one expects the event without a setting, as
    // `effort default` does by passing `std::optional<Reasoning>()`.
    std::optional<std::optional<Reasoning>> asked;  // the setting of SetReasoning
    std::optional<Notice> notice;                   // the command's own notice
    const char* refusal = nullptr;                  // the reason the typed line is given back with
  };
  const Notice pick_first{"Pick a model with /model first.", none, NoticeLevel::Info};
  const Case cases[] = {
      {none, "effort high", std::nullopt, pick_first},
      {none, "effort", std::nullopt, pick_first},
      {on_levels, "effort", std::nullopt, std::nullopt},
      {on_levels, "effort high", std::optional<Reasoning>(Reasoning::with_effort(Effort::high)),
       std::nullopt},
      {on_levels, "effort default", std::optional<Reasoning>(), std::nullopt},
      {on_levels, "effort off", std::optional<Reasoning>(Reasoning::off()), std::nullopt},
      {on_levels, "effort High", std::nullopt, std::nullopt,
       "Alpha: the reasoning settings are default, off, low, medium, high, not `High`."},
      {on_budget, "effort low", std::optional<Reasoning>(Reasoning::budget(4096)), std::nullopt},
      {on_budget, "effort medium", std::optional<Reasoning>(Reasoning::budget(8192)), std::nullopt},
      {on_budget, "effort high", std::optional<Reasoning>(Reasoning::budget(10000)), std::nullopt},
  };
  for (const auto& c : cases) {
    *seen = {};
    run(c.agent, c.line);
    const std::vector<Notice> notices = written();
    std::vector<gantry_ecs::inbox::Recalled> given_back;
    // A refused line is handed back with the slash that `run` leaves out: the case `effort High`
    // expects `/effort High` together with the reason. Cases without a refusal expect nothing
    // handed back.
    if (c.refusal) given_back.push_back({c.agent, std::string("/") + c.line, c.refusal});
    EXPECT_EQ(recalled(), given_back) << c.line;
    std::vector<SetReasoning> expected;
    if (c.asked) expected.push_back(SetReasoning{c.agent, {*c.asked}});
    EXPECT_EQ(seen->set_reasoning, expected) << c.line;
    if (c.notice) {
      EXPECT_EQ(notices, std::vector<Notice>{*c.notice}) << c.line;
    } else {
      // Only the observer of SetReasoning reports, never with an error.
      for (const auto& notice : notices)
        EXPECT_NE(notice.level, NoticeLevel::Error) << c.line;
      // Reached by `effort` without a word and by the refused `effort High`, both on a connected
      // agent. Neither writes a notice; the refusal shows only in the recalled line.
      if (!c.asked) {
        EXPECT_TRUE(notices.empty()) << c.line;
      }
    }
  }
}

gantry_harness::host::cli::Invoked invoked_with(std::optional<std::string> model) {
  gantry_harness::host::cli::Invoked invoked;
  invoked.model = std::move(model);
  return invoked;
}

// The model has to be known at construction, because ModelsTest inserts the resource before
// `app.finish()`. Derived fixtures pass another reference, or none.
struct InvokedModel : ModelsTest {
  explicit InvokedModel(std::optional<std::string> model = "test/alpha")
      : ModelsTest(invoked_with(std::move(model))) {}
  // Counts over all frames stepped so far, so a result of 1 after further frames shows that the
  // notice was not repeated.
  int notices_with(std::string_view text) {
    return static_cast<int>(
        std::ranges::count_if(written_all, [&](const Notice& n) { return n.text == text; }));
  }
  // Collects after each update and not once at the end, since `written` passes over messages that
  // the queue has dropped by the time it is called.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      app.update();
      for (auto& n : written())
        written_all.push_back(std::move(n));
    }
  }
  std::vector<Notice> written_all;
};

// The choice goes to `b` alone: `c` has no parent either but is spawned later, and `a`, although
// its id sorts first, was spawned by `b`.
TEST_F(InvokedModel, AppliesToTheMainAgentOnceAndWaitsForItsTurn) {
  const ecs::Entity b = agent("b");
  agent("c");
  world().spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"a"},
                gantry_ecs::agent::SpawnedBy{b});
  // The main agent is busy: one notice, no choice yet.
  const ecs::Entity turn = world().spawn(gantry_ecs::agent::TurnOf{b}).id();
  frames(1);
  EXPECT_TRUE(seen->set_model.empty());
  EXPECT_EQ(notices_with("--model test/alpha applies once the current turn ends."), 1);
  // Ends the turn by hand, unless the frame has already removed the entity.
  if (world().contains(turn)) world().despawn(turn);
  // Several frames, so that a second application would show; the record must still hold a single
  // SetModel for `b`.
  frames(3);
  EXPECT_EQ(notices_with("--model test/alpha applies once the current turn ends."), 1);
  EXPECT_EQ(seen->set_model, (std::vector<SetModel>{{b, "test/alpha"}}));
  ASSERT_NE(world().get<gantry_ecs::model::ModelChoice>(b), nullptr);
  EXPECT_EQ(world().get<gantry_ecs::model::ModelChoice>(b)->reference, "test/alpha");
}

struct UnknownInvokedModel : InvokedModel {
  UnknownInvokedModel() : InvokedModel("nothing/known") {}
};

TEST_F(UnknownInvokedModel, LeavesTheMainAgentWithoutAModel) {
  const ecs::Entity b = agent("b");
  // Gives the agent a choice beforehand, to show that an unknown reference clears it instead of
  // leaving `test/alpha` in force.
  world().entity(b).insert(gantry_ecs::model::ModelChoice{"test/alpha"});
  frames(3);
  EXPECT_TRUE(seen->set_model.empty());
  EXPECT_EQ(world().get<gantry_ecs::model::ModelChoice>(b), nullptr);
  EXPECT_EQ(world().get<gantry_ecs::model::Connection>(b), nullptr);
  // Fixes only the start and the end of the message and leaves the words between them free. A
  // count of 1 over three frames means the error is reported once.
  const auto errors = std::ranges::count_if(written_all, [](const Notice& n) {
    return n.level == NoticeLevel::Error &&
           n.text.starts_with("--model: the catalog lists no model `nothing/known`") &&
           n.text.ends_with(" No model is picked.");
  });
  EXPECT_EQ(errors, 1);
}

// The resource is still inserted here, with an empty model, unlike in a plain ModelsTest.
struct NoInvokedModel : InvokedModel {
  NoInvokedModel() : InvokedModel(std::nullopt) {}
};

TEST_F(NoInvokedModel, NeverActs) {
  const ecs::Entity b = agent("b");
  frames(2);
  EXPECT_TRUE(seen->set_model.empty());
  EXPECT_TRUE(written_all.empty());
  EXPECT_EQ(world().get<gantry_ecs::model::ModelChoice>(b), nullptr);
}

}  // namespace
}  // namespace gantry_basics::models
