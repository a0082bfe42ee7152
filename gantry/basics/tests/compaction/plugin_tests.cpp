// The compaction plugin in the assembled agent world: its build and the compact command, and
// near-window calls clearing older outputs or waiting for a summary (summaries, their failure
// and overflow are in plugin_summary_tests.cpp).
#include "gantry/basics/compaction/plugin.h"

#include <gtest/gtest.h>

#include "compaction_app.h"
#include "gantry/basics/compaction/overflow.h"
#include "gantry/basics/compaction/summary.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/memory/compaction.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace cp = gantry_basics::compaction;
namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;
namespace agent = gantry_ecs::agent;
using gantry_basics::compaction::testing::CompactionApp;
using gantry_basics::compaction::testing::last_user_text;
using gantry_basics::compaction::testing::read_call;
using gantry_basics::compaction::testing::read_result;
using gantry_basics::compaction::testing::user_text;
using gantry_ecs::testing::connection_to;
using gantry_ecs::testing::reply_of;
using gantry_ecs::testing::Scripted;
using gantry_ecs::testing::text_part;

TEST(CompactionPlugin, build_reads_the_policy_and_registers_compact_once) {
  struct Case {
    const char* what;
    std::string settings;
    bool taken;
    std::size_t problems;
    std::uint64_t keep_recent;
  };
  const Case cases[] = {
      {"no section", "", false, 0, 20000},
      {"one key", "[compaction]\nkeep_recent = 5000\n", false, 0, 5000},
      {"unknown key: defaults and one problem", "[compaction]\nkeep_old = 1\n", false, 1, 20000},
      {"name taken by another plugin", "", true, 0, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactionApp app(c.settings, [&](ecs::App& a) {
      a.insert_resource(gantry_harness::services::ProjectRoot{"/kept"});
      if (!c.taken) return;
      gantry_harness::commands::ensure_command_systems(a);
      gantry_harness::commands::add_slash_command(
          a, "compact", "another", [](ecs::In<gantry_harness::commands::CommandArgs>) {});
    });
    ecs::World& world = app.world();
    EXPECT_EQ(world.resource<cp::CompactionDefault>().policy.keep_recent, c.keep_recent);
    EXPECT_EQ(world.resource<gantry_harness::settings::Settings>().problems.size(), c.problems);
    EXPECT_EQ(world.resource<gantry_harness::services::ProjectRoot>().path, "/kept");
    EXPECT_TRUE(world.contains_resource<gantry_harness::workspace::ProjectWorkspace>());
    auto command = gantry_harness::commands::find_slash_command(world, "/compact");
    ASSERT_TRUE(command);
    EXPECT_EQ(world.get<gantry_harness::commands::SlashCommand>(*command)->help,
              c.taken ? "another" : std::string(cp::compact_help));
  }
}

TEST(CompactionPlugin, compact_command_triggers_compact_with_the_trimmed_focus) {
  auto seen = std::make_shared<std::vector<cp::Compact>>();
  CompactionApp app("", [&](ecs::App& a) {
    a.add_observer(ecs::observer(
        [seen](ecs::On<cp::Compact> event) { seen->push_back(event.event()); }, "test::seen"));
  });
  const ecs::Entity agent = app.world().spawn(agent::Agent{}).id();
  for (const char* line : {"compact", "compact   keep the paths  "}) {
    gantry_harness::commands::run_command_by_name(app.world(), agent, line,
                                                  gantry_ecs::inbox::DeliveryMode::Steer);
    app.world().flush();
  }
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[0], (cp::Compact{agent, ""}));
  EXPECT_EQ((*seen)[1], (cp::Compact{agent, "keep the paths"}));
}

// A model of 20000 tokens with outputs of 10000 tokens each: the turn call nears the window,
// clearing both older outputs is enough, and the call goes out with room for its answer.
TEST(CompactionPlugin, near_window_call_clears_older_outputs_and_sets_the_answer_limit) {
  CompactionApp app(
      "[compaction]\nnear_window = \"clear\"\n[compaction.limits]\nreserve = 1000\n"
      "[compaction.clearing]\nkeep_tokens = 0\n");
  auto model = gantry_ecs::testing::scripted_model({reply_of({text_part("Done.")})});
  const ecs::Entity agent = app.agent_with(
      model, 20000, 4000,
      {user_text("read both"), read_call("a", "a.txt"), read_result("a", 40000),
       read_call("b", "b.txt"), read_result("b", 40000), user_text("now summarize them")});
  app.start_turn(agent);
  ASSERT_TRUE(app.frames_until([&] { return !model->requests().empty(); }));

  const std::vector<serve::ServedRequest> requests = model->requests();
  const auto& sent = std::get<serve::ServedRequest::Completion>(requests[0].value);
  const auto& first_result = std::get<msg::ToolResult>(
      std::get<msg::Message::User>(sent.request->messages[2]->value).content[0]);
  EXPECT_EQ(msg::tool_result_text(first_result.content), gantry_memory::cleared_output_text);
  ASSERT_TRUE(sent.request->max_tokens);
  EXPECT_EQ(*sent.request->max_tokens, 4000u);
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  const auto& kept = std::get<msg::ToolResult>(
      std::get<msg::Message::User>(conversation.messages[4]->value).content[0]);
  EXPECT_EQ(msg::tool_result_text(kept.content), gantry_memory::cleared_output_text);
  EXPECT_TRUE(app.world().has<agent::ContextStale>(agent));
  EXPECT_TRUE(app.world().has<cp::Sent>(agent));
  ASSERT_TRUE(app.frames_until([&] { return !app.notices->empty(); }));
  EXPECT_EQ(app.notices->front().text,
            "The conversation nears the model's context window: cleared 2 older tool outputs "
            "(about 20k tokens).");
}

// Long plain messages cannot be cleared: the call is held behind a summary call whose request
// asks the model in place, and which falls back to clearing if it fails.
TEST(CompactionPlugin, near_window_call_without_enough_to_clear_waits_for_a_summary) {
  // What each summary call was spawned with: its hold, its marker and its fallback.
  struct Spawned {
    ecs::Entity held;
    cp::Summarizing summarizing;
    cp::Fallback fallback;
  };
  auto spawned = std::make_shared<std::vector<Spawned>>();
  CompactionApp app("[compaction]\nkeep_recent = 100\n[compaction.limits]\nreserve = 25000\n",
                    [&](ecs::App& a) {
                      a.add_observer(ecs::observer(
                          [spawned](ecs::On<ecs::Add, cp::Summarizing> added,
                                    ecs::Query<const gantry_ecs::stage::HoldOf&,
                                               const cp::Summarizing&, const cp::Fallback&>
                                        calls) {
                            if (auto row = calls.get(added.entity())) {
                              const auto& [hold, summarizing, fallback] = *row;
                              spawned->push_back({hold.held, summarizing, fallback});
                            }
                          },
                          "test::spawned"));
                    });
  auto model = gantry_ecs::testing::scripted_model({reply_of({text_part("## Goal\nsum")})});
  std::vector<std::shared_ptr<const msg::Message>> messages;
  for (int i = 0; i < 8; ++i) {
    messages.push_back(user_text(std::string(8000, 'u')));
    messages.push_back(std::make_shared<const msg::Message>(msg::Message::assistant(
        msg::AssistantMessage{{text_part(std::string(2000, 'r'))}, {}, {}})));
  }
  messages.push_back(user_text("go on"));
  const ecs::Entity agent = app.agent_with(model, 40000, 8000, std::move(messages));
  const ecs::Entity call = app.start_turn(agent).second;
  ASSERT_TRUE(app.frames_until([&] { return !model->requests().empty(); }));

  const std::string question = last_user_text(model->requests()[0]);
  EXPECT_TRUE(question.starts_with(cp::default_in_place_prompt)) << question.substr(0, 80);
  EXPECT_NE(question.find("Keep it under "), std::string::npos);
  ASSERT_EQ(spawned->size(), 1u);
  const Spawned& summary = spawned->front();
  EXPECT_EQ(summary.held, call);
  EXPECT_EQ(summary.summarizing.trigger, cp::SummaryTrigger::near_window());
  EXPECT_FALSE(summary.summarizing.reply);
  // keep_recent 100 keeps the newest reply and "go on" (entries 15 and 16).
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  EXPECT_EQ(summary.summarizing.first_kept, conversation.meta[15].id);
  EXPECT_EQ(summary.fallback, (cp::Fallback{20000, 500}));

  // The summary is applied, and the turn call goes again on the summarized conversation.
  ASSERT_TRUE(app.frames_until([&] { return model->requests().size() >= 2; }));
  const auto& now = *app.world().get<agent::Conversation>(agent);
  // The summary, then the two kept entries (and the reply to the rebuilt call, once it came).
  ASSERT_GE(now.messages.size(), 3u);
  EXPECT_EQ(now.meta[0].author, gantry_memory::compaction_author());
  EXPECT_EQ(
      std::get<msg::Text>(std::get<msg::Message::User>(now.messages[2]->value).content[0]).text,
      "go on");
  EXPECT_EQ(last_user_text(model->requests()[1]), "go on");
  EXPECT_TRUE(app.world().has<agent::ContextStale>(agent));
  bool reported = false;
  for (const auto& notice : *app.notices) {
    reported = reported || notice.text.starts_with(
                               "Compacted 15 messages (about 20k tokens) into "
                               "a summary and kept the newest 2 messages");
  }
  EXPECT_TRUE(reported);
}

}  // namespace
