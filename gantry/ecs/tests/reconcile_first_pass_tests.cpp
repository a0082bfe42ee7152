// The first pass after a restore: a restored turn stopped, or the interrupted calls of a turn
// carried on answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "gantry/ecs/inbox/entry.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/memory/log_lines.h"
#include "gantry/memory/replay.h"
#include "plugin_test_support.h"
#include "reconcile_support.h"
#include "resumed_fixture.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {
namespace {

TEST(FirstPass, stops_a_restored_turn_or_answers_the_interrupted_calls_of_a_carried_on_one) {
  // Both outcomes start from the same crashed conversation and differ only in whether the turn is
  // marked to be carried on.
  for (const bool carry_on : {false, true}) {
    SavingWorld first;
    const ecs::Entity agent = first.spawn_agent("crashed");
    *first.world().get_mut<agent::Conversation>(agent) = agent::Conversation(crashed_mid_turn());
    // One frame writes the conversation to the store, which the second world then opens as a
    // restarted session would.
    first.app.update();

    Resumed second(first.store);
    // The tool runs: an answer below that is not its "ran" came from the restore.
    (void)tools::register_tool(
        second.world(), completion::ToolDefinition{"read", "d", json::Value::object(), {}},
        tools::ToolHandler::of(std::make_shared<Scripted>(
                                   [](const serve::ServedRequest&) { return tool_answer("ran"); }),
                               "tool:read"),
        std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    // Marks the restored turns that have calls. The system runs inside the pass, in Gate, because
    // the choice between stopping and carrying on falls within that first pass. The insertion goes
    // through commands, so the query isn't changed while it is being walked.
    if (carry_on) {
      second.app.add_systems(
          AgentPass{},
          ecs::system(
              [](ecs::Query<ecs::Entity, ecs::With<restore::Restored>, ecs::With<agent::Calls>>
                     turns,
                 ecs::Commands commands) {
                for (const ecs::Entity turn : turns)
                  commands.entity(turn).insert(restore::CarryOn{});
              },
              "test::carry_on")
              .in_set(stage::Stage::Gate));
    }
    second.app.update();
    ecs::World& world = second.world();
    std::vector<std::string> infos;
    for (const auto& notice : second.notices()) {
      if (notice.level == agent::NoticeLevel::Info) infos.push_back(notice.text);
    }
    // Decision and outcome are optional, so a call that has neither is still listed and shows up
    // as `unanswered`.
    const ecs::QueryState<const tools::ToolRequest&, ecs::Opt<const stage::Decision&>,
                          ecs::Opt<const stage::Outcome&>>
        calls(world);
    std::map<std::string, std::string> answers;
    for (const auto& [request, decision, outcome] : calls.query(world)) {
      const auto& id = std::get<msg_alias::CallId::Provider>(request.call.id.value).id;
      // An answer may still sit in the decision or already be an outcome of its own. The decision
      // is looked at first.
      const stage::Outcome* answer = decision && decision->outcome ? &*decision->outcome : outcome;
      // A disposition holds either an output or an error with a text for the model. The lambda
      // picks by the member present, and its stated return type gives the visit one type for all
      // alternatives.
      answers[id] = answer ? message::tool_result_text(std::visit(
                                 [](const auto& value) -> std::vector<message::ToolResultContent> {
                                   if constexpr (requires { value.output; }) {
                                     return value.output;
                                   } else {
                                     return value.error.model_output;
                                   }
                                 },
                                 turn::tool_disposition(*answer).value))
                           : "unanswered";
    }
    // For the stopped turn the single notice is the whole check, and the answers are not looked
    // at.
    if (!carry_on) {
      EXPECT_EQ(infos, std::vector<std::string>{
                           "Stopped the turn left unfinished when the session ended."});
      continue;
    }
    EXPECT_TRUE(infos.empty());
    // The tool would have answered `ran`, so this text shows that the interrupted call was not run
    // again. A missing call would read as an empty string and fail too.
    EXPECT_EQ(answers["c1"],
              "Stopped: the session restarted. It may have partly run; check before running it "
              "again.");
    // This call has neither the tool's answer nor the restart text, so not every call of the turn
    // is treated as interrupted.
    EXPECT_EQ(answers["c3"], "second");
  }
}

}  // namespace
}  // namespace gantry_ecs::testing
