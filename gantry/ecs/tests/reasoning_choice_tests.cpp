// Choosing an agent's reasoning setting against its connected model, and putting a setting the
// model cannot take back to the provider's default when a connection or a setting arrives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gantry/ecs/model/choice.h"
#include "gantry/ecs/stage/hooks.h"
#include "gantry/ecs/turn/components.h"
#include "model_test_support.h"

namespace gantry_ecs::testing {
namespace {

using agent::Notice;
using agent::NoticeLevel;
using gantry_core::completion::Reasoning;
using model::ModelChoice;
using model::ReasoningSetting;
using model::SetReasoning;

// Sets up the model side of the plugin without the plugin itself. Types and observers are
// registered before any agent is spawned, so the insertions made in `agent_on` are already
// observed.
struct ReasoningChoiceTest : ::testing::Test {
  ReasoningChoiceTest() {
    stage::register_stage_components(app);
    agent::register_agent_types(app);
    turn::register_turn_types(app);
    model::register_model_types(app);
    model::add_model_observers(app);
    world().insert_resource(fixture.models());
  }

  ecs::World& world() { return app.world(); }

  // Returns the notices written since the last call and moves the mark past them. With the mark at
  // 3 and the next sequence at 5 it returns 3 and 4, and a second call returns nothing. The start
  // is raised to the oldest sequence still held, because earlier messages can no longer be read.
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

  // Spawns an agent with its setting and, if a reference is given, connects it afterwards, so the
  // check on the connection finds the setting already in place. Notices raised by this setup are
  // read and thrown away, which leaves the tests with those of their own action.
  ecs::Entity agent_on(std::optional<std::string> reference, ReasoningSetting setting = {}) {
    auto agent = world().spawn(agent::Agent{}, std::move(setting));
    if (reference) agent.insert(ModelChoice{*reference});
    written();
    return agent.id();
  }

  // Returns a copy, so a value taken before a trigger can be compared after it. The entity must
  // have a setting, since the pointer is followed unchecked.
  ReasoningSetting setting(ecs::Entity agent) { return *world().get<ReasoningSetting>(agent); }

  ModelFixture fixture;
  ecs::App app;
  std::uint64_t read_up_to = 0;
};

ReasoningSetting effort(gantry_core::completion::Effort level) {
  return {Reasoning::with_effort(level)};
}
ReasoningSetting budget(std::uint32_t tokens) {
  return {Reasoning::budget(tokens)};
}
const ReasoningSetting off{Reasoning::off()};

// Builds the refusal text for a model of the `test` provider. `model` is the bare name, `beta` and
// not `test/beta`.
std::string refusal(std::string_view model, std::string_view reason) {
  return fmt::format("`reasoning` is not supported by test model `{}`: {}.", model, reason);
}

TEST_F(ReasoningChoiceTest, takes_what_the_model_takes_and_refuses_the_rest) {
  struct Case {
    std::optional<std::string> on;
    ReasoningSetting asked;
    bool taken;
    Notice notice;  // agent left out
  };
  // Both ends belong to the range: the rows below take 1024 and 32000 and refuse 512 and 32001.
  const std::string range = "the model takes a reasoning budget from 1024 to 32000 tokens";
  // The rows pair three models with the kinds of setting. `alpha` takes effort levels and off but
  // no budget, `beta` takes budgets but can't be turned off, and `plain` accepts off because it
  // doesn't reason anyway. A refusal by the model is an error, while having no usable model is
  // only information. `locked/gamma` is a choice that is present but gives no connected model, so
  // it reads the same as no choice at all.
  const Case cases[] = {
      {"test/alpha", {}, true, {"Reasoning: default.", {}, NoticeLevel::Info}},
      {"test/beta", {}, true, {"Reasoning: default.", {}, NoticeLevel::Info}},
      {"test/alpha", effort(Effort::medium), true, {"Reasoning: medium.", {}, NoticeLevel::Info}},
      {"test/alpha", off, true, {"Reasoning: off.", {}, NoticeLevel::Info}},
      {"test/beta", budget(2048), true, {"Reasoning: 2048 tokens.", {}, NoticeLevel::Info}},
      {"test/beta", budget(1024), true, {"Reasoning: 1024 tokens.", {}, NoticeLevel::Info}},
      {"test/beta", budget(32000), true, {"Reasoning: 32000 tokens.", {}, NoticeLevel::Info}},
      {"test/plain", off, true, {"Reasoning: off.", {}, NoticeLevel::Info}},
      {"test/beta", budget(512), false, {refusal("beta", range), {}, NoticeLevel::Error}},
      {"test/beta", budget(32001), false, {refusal("beta", range), {}, NoticeLevel::Error}},
      {"test/alpha",
       effort(Effort::xhigh),
       false,
       {refusal("alpha", "the model has no `xhigh` effort level"), {}, NoticeLevel::Error}},
      {"test/alpha",
       budget(2048),
       false,
       {refusal("alpha", "the model takes an effort level, not a reasoning budget"),
        {},
        NoticeLevel::Error}},
      {"test/beta",
       effort(Effort::high),
       false,
       {refusal("beta", "the model takes a reasoning budget, not an effort level"),
        {},
        NoticeLevel::Error}},
      {"test/beta",
       off,
       false,
       {refusal("beta", "reasoning cannot be turned off on this model"), {}, NoticeLevel::Error}},
      {"test/plain",
       effort(Effort::low),
       false,
       {refusal("plain", "the model does not reason"), {}, NoticeLevel::Error}},
      {"test/plain",
       budget(2048),
       false,
       {refusal("plain", "the model does not reason"), {}, NoticeLevel::Error}},
      {std::nullopt, off, false, {"No model is connected; pick one first.", {}, NoticeLevel::Info}},
      {"locked/gamma",
       off,
       false,
       {"No model is connected; pick one first.", {}, NoticeLevel::Info}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on.value_or("no model") + " asked " + model::reasoning_text(c.asked));
    const ecs::Entity agent = agent_on(c.on);
    const ReasoningSetting was = setting(agent);
    // The checks follow without a frame in between, so the observer must have done its work by the
    // time `trigger` returns.
    world().trigger(SetReasoning{agent, c.asked});
    // In the refused rows `was` is the default setting that `agent_on` gave. In the rows that ask
    // for the default, old and new are equal, so there the notice alone tells that the request was
    // taken.
    EXPECT_EQ(setting(agent), c.taken ? c.asked : was);
    Notice expected = c.notice;
    expected.agent = agent;
    const std::vector<Notice> notices = written();
    // This has to stop the test, because `back()` on an empty list is undefined. Only the last
    // notice is compared.
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), expected);
  }
}

TEST_F(ReasoningChoiceTest, refuses_while_a_turn_runs_and_ignores_entities_that_are_no_agents) {
  const ecs::Entity agent = agent_on("test/alpha", effort(Effort::low));
  // A `TurnOf` entity pointing at the agent is enough to count as a running turn.
  world().spawn(agent::TurnOf{agent});
  // `alpha` does take `high`, so the refusal can come only from the turn.
  world().trigger(SetReasoning{agent, effort(Effort::high)});
  EXPECT_EQ(setting(agent), effort(Effort::low));
  EXPECT_EQ(written(),
            (std::vector<Notice>{{"A turn is running; stop it first.", agent, NoticeLevel::Info}}));

  // An entity without the agent component gets neither a setting nor a notice. The notice about
  // the running turn was read above, so an empty list here speaks for this trigger alone.
  const ecs::Entity other = world().spawn(ecs::Name("not an agent")).id();
  world().trigger(SetReasoning{other, off});
  EXPECT_FALSE(world().has<ReasoningSetting>(other));
  EXPECT_TRUE(written().empty());
}

// `check_effort` on every insertion of a connection or a setting.
TEST_F(ReasoningChoiceTest, a_setting_the_new_model_or_a_restore_brings_is_reset_once) {
  // A reset is reported as information, although it carries the same reason that a refused request
  // reports as an error.
  const std::string reset = "Reasoning reset to default: ";
  // Each row sets exactly one of `to` and `inserted`, so one action accounts for all its notices.
  // The notices leave out the agent, which is spawned later in the loop.
  struct Case {
    std::string_view name;
    std::optional<std::string> on;
    ReasoningSetting setting;                  // the agent's setting before
    std::optional<std::string> to;             // then a new choice, or
    std::optional<ReasoningSetting> inserted;  // a setting inserted as a restore does
    ReasoningSetting after;
    std::vector<Notice> notices;
  };
  // In the first row `high` meets `beta`, which takes budgets: the model notice comes first, then
  // the reset, and the setting ends at the default. A first connection that fits writes nothing,
  // not even the model notice. With no connection there is nothing to check against, so even `max`
  // stays. The refused choice of `locked/gamma` must not cause a reset, since the agent remains on
  // `alpha`.
  const Case cases[] = {
      {"a switch to a model that only takes budgets",
       "test/alpha",
       effort(Effort::high),
       "test/beta",
       std::nullopt,
       {},
       {{"Model: Beta (test/beta).", {}, NoticeLevel::Info},
        {reset + refusal("beta", "the model takes a reasoning budget, not an effort level"),
         {},
         NoticeLevel::Info}}},
      {"a switch to a model that takes the setting",
       "test/alpha",
       off,
       "test/plain",
       std::nullopt,
       off,
       {{"Model: Plain (test/plain).", {}, NoticeLevel::Info}}},
      {"a switch to a model that does not reason",
       "test/beta",
       budget(2048),
       "test/plain",
       std::nullopt,
       {},
       {{"Model: Plain (test/plain).", {}, NoticeLevel::Info},
        {reset + refusal("plain", "the model does not reason"), {}, NoticeLevel::Info}}},
      {"a first connection keeps a setting it takes",
       std::nullopt,
       effort(Effort::medium),
       "test/alpha",
       std::nullopt,
       effort(Effort::medium),
       {}},
      {"a restored setting the model does not take",
       "test/alpha",
       {},
       std::nullopt,
       effort(Effort::max),
       {},
       {{reset + refusal("alpha", "the model has no `max` effort level"), {}, NoticeLevel::Info}}},
      {"a restored setting the model takes", "test/alpha", {}, std::nullopt, off, off, {}},
      {"without a connection any setting is kept",
       std::nullopt,
       {},
       std::nullopt,
       effort(Effort::max),
       effort(Effort::max),
       {}},
      {"a refused choice leaves the setting alone",
       "test/alpha",
       effort(Effort::high),
       "locked/gamma",
       std::nullopt,
       effort(Effort::high),
       {{"Cannot use locked/gamma: no key for `locked`: set `LOCKED_API_KEY` or pass one with "
         "`ConnectOptions::api_key`.",
         {},
         NoticeLevel::Error}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ecs::Entity agent = agent_on(c.on, c.setting);
    // The setup goes through the same check on insertion. If it had already reset the setting, the
    // row would prove nothing, so the test stops here.
    ASSERT_EQ(setting(agent), c.setting);
    if (c.to) world().trigger(model::SetModel{agent, *c.to});
    // The component is inserted directly, without `SetReasoning`, so no request handler gets to
    // refuse it and the check on insertion is the one that must act.
    if (c.inserted) world().insert(agent, *c.inserted);
    EXPECT_EQ(setting(agent), c.after);
    std::vector<Notice> expected = c.notices;
    for (Notice& notice : expected)
      notice.agent = agent;
    // The full list is compared. The reset is itself an insertion of a setting, so a check that
    // answered its own reset with another notice would fail here.
    EXPECT_EQ(written(), expected);
  }
}

TEST(ReasoningText, names_the_setting_as_notices_show_it) {
  // The text depends on the setting alone and not on what a model takes. A budget of 0 is
  // therefore `0 tokens`, distinct from both `off` and `default`, and the largest 32-bit value
  // prints in full.
  const std::pair<ReasoningSetting, std::string_view> texts[] = {
      {{}, "default"},
      {off, "off"},
      {effort(Effort::minimal), "minimal"},
      {effort(Effort::xhigh), "xhigh"},
      {effort(Effort::max), "max"},
      {budget(0), "0 tokens"},
      {budget(2048), "2048 tokens"},
      {budget(4294967295u), "4294967295 tokens"},
  };
  for (const auto& [setting, text] : texts)
    EXPECT_EQ(model::reasoning_text(setting), text);
}

}  // namespace
}  // namespace gantry_ecs::testing
