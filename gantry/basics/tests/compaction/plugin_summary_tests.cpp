// The compaction plugin in the assembled agent world: near-window notes kept beside the cleared
// outputs, a failed summary falling back to clearing, the compact command summarizing and ending
// its turn, and an overflow recovered by clearing, then by summarizing.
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

// Outputs of a tool that cannot be read again: the model notes them first, and the notes stay
// beside the cleared outputs.
TEST(CompactionPlugin, near_window_notes_are_kept_beside_the_cleared_outputs) {
  CompactionApp app(
      "[compaction.limits]\nreserve = 25000\n[compaction.clearing]\nkeep_tokens = 0\n");
  auto model = gantry_ecs::testing::scripted_model(
      {reply_of({text_part("  build id 42  ")}), reply_of({text_part("Done.")})});
  const auto run = [](std::string id) {
    return std::make_shared<const msg::Message>(msg::Message::assistant(
        msg::AssistantMessage{{gantry_ecs::testing::call_part(std::move(id), "run", {})}, {}, {}}));
  };
  const ecs::Entity agent =
      app.agent_with(model, 40000, 4000,
                     {user_text("build twice"), run("a"), read_result("a", 32000), run("b"),
                      read_result("b", 32000), user_text("what was the id?")});
  app.start_turn(agent);
  ASSERT_TRUE(app.frames_until([&] { return model->requests().size() >= 2; }));

  EXPECT_TRUE(last_user_text(model->requests()[0]).starts_with(cp::default_notes_prompt));
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  const auto& newest = std::get<msg::Message::User>(conversation.messages[4]->value);
  ASSERT_EQ(newest.content.size(), 2u);
  EXPECT_EQ(std::get<msg::Text>(newest.content[1]).text,
            gantry_memory::cleared_output_notes("build id 42"));
  EXPECT_EQ(msg::tool_result_text(std::get<msg::ToolResult>(newest.content[0]).content),
            gantry_memory::cleared_output_text);
  bool reported = false;
  for (const auto& notice : *app.notices) {
    reported = reported || notice.text ==
                               "The conversation nears the model's context window: cleared 2 older "
                               "tool outputs (about 16k tokens), after the model noted what they "
                               "held.";
  }
  EXPECT_TRUE(reported);
}

// A summary cut off at the output limit fails; old tool outputs are cleared instead and the
// turn call goes again on its last recovery step.
TEST(CompactionPlugin, failed_summary_falls_back_to_clearing) {
  CompactionApp app(
      "[compaction]\nkeep_recent = 100\n[compaction.limits]\nreserve = 25000\n"
      "[compaction.clearing]\nkeep_tokens = 0\n");
  auto cut_off = gantry_ecs::testing::reply_of({text_part("## Goal")});
  std::const_pointer_cast<gantry_core::completion::CompletionReply>(cut_off)->stop =
      msg::StopReason{msg::StopReason::Kind::length, {}};
  auto model = gantry_ecs::testing::scripted_model({cut_off, reply_of({text_part("Done.")})});
  std::vector<std::shared_ptr<const msg::Message>> messages;
  for (int i = 0; i < 6; ++i) {
    messages.push_back(user_text(std::string(8000, 'u')));
    messages.push_back(read_call("c" + std::to_string(i), "f.txt"));
    messages.push_back(read_result("c" + std::to_string(i), 2400));
  }
  messages.push_back(user_text("go on"));
  const ecs::Entity agent = app.agent_with(model, 40000, 8000, std::move(messages));
  app.start_turn(agent);
  ASSERT_TRUE(app.frames_until([&] { return model->requests().size() >= 2; }));

  std::vector<std::string> texts;
  for (const auto& notice : *app.notices)
    texts.push_back(notice.text);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Compaction failed: the summary hit the model's output limit.");
  EXPECT_EQ(texts[1],
            "The conversation nears the model's context window: cleared 6 older tool outputs "
            "(about 3.6k tokens) instead.");
  // The rebuilt call carried the cleared conversation.
  const std::vector<serve::ServedRequest> requests = model->requests();
  const auto& second = std::get<serve::ServedRequest::Completion>(requests[1].value);
  const auto& result = std::get<msg::ToolResult>(
      std::get<msg::Message::User>(second.request->messages[2]->value).content[0]);
  EXPECT_EQ(msg::tool_result_text(result.content), gantry_memory::cleared_output_text);
}

// "/compact" on an idle agent: a summary side call on a turn of its own, applied when it
// settles, after which the compaction's turn ends and the agent is idle again.
TEST(CompactionPlugin, compact_command_summarizes_and_ends_its_turn) {
  CompactionApp app("");
  auto model = gantry_ecs::testing::scripted_model({reply_of({text_part("## Goal\nkept")})});
  const ecs::Entity agent = app.agent_with(
      model, 200000, 8000,
      {user_text("first"),
       std::make_shared<const msg::Message>(
           msg::Message::assistant(msg::AssistantMessage{{text_part("one")}, {}, {}})),
       user_text("second"),
       std::make_shared<const msg::Message>(
           msg::Message::assistant(msg::AssistantMessage{{text_part("two")}, {}, {}}))});
  gantry_harness::commands::run_command_by_name(app.world(), agent, "compact the ids",
                                                gantry_ecs::inbox::DeliveryMode::Steer);
  ASSERT_TRUE(app.frames_until(
      [&] { return !model->requests().empty() && !app.world().has<agent::ActiveTurn>(agent); }));
  EXPECT_NE(last_user_text(model->requests()[0]).find("Additional focus: the ids"),
            std::string::npos);
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  ASSERT_EQ(conversation.messages.size(), 2u);
  EXPECT_EQ(conversation.meta[0].author, gantry_memory::compaction_author());
  bool reported = false;
  for (const auto& notice : *app.notices) {
    reported = reported || notice.text.starts_with("Compacted 3 messages");
  }
  EXPECT_TRUE(reported);
}

// A model that first says its request overflowed, then answers from `replies` in turn.
std::shared_ptr<Scripted> overflowing_model(
    std::vector<std::shared_ptr<const gantry_core::completion::CompletionReply>> replies) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return std::make_shared<Scripted>(
      [replies = std::move(replies), next](const serve::ServedRequest&) {
        const std::size_t at = next->fetch_add(1);
        if (at == 0) {
          serve::ServeFailure failure;
          failure.kind = serve::FailureKind::provider_response;
          failure.message = "prompt is too long";
          failure.code = "context_length_exceeded";
          return serve::ServedOutcome::from(serve::ReadyOutcome::failure(std::move(failure)));
        }
        return gantry_ecs::testing::completion_answer(
            replies[std::min(at - 1, replies.size() - 1)]);
      },
      "model");
}

TEST(CompactionPlugin, overflow_is_recovered_by_clearing_then_by_summarizing) {
  struct Case {
    const char* what;
    bool files_exist;  // the outputs can be read again: cleared at once
    std::string first_notice;
  };
  const Case cases[] = {
      {"outputs of files still there: cleared and sent again", true,
       "The conversation outgrew the model's context window: cleared 2 older tool outputs "
       "(about 2.0k tokens) and sending it again."},
      {"outputs to keep: summarized first", false, std::string(cp::summarizing_again_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("compaction-overflow-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.txt", "b.txt"}) {
      if (c.files_exist) {
        std::ofstream(folder / name) << "x";
      } else {
        std::filesystem::remove(folder / name);
      }
    }
    CompactionApp app("[compaction.clearing]\nkeep_tokens = 0\n");
    std::vector<std::shared_ptr<const gantry_core::completion::CompletionReply>> replies;
    if (!c.files_exist) replies.push_back(reply_of({text_part("## Goal\nsummary")}));
    replies.push_back(reply_of({text_part("Done.")}));
    auto model = overflowing_model(std::move(replies));
    const ecs::Entity agent =
        app.agent_with(model, 0, 0,
                       {user_text("read both"), read_call("a", "a.txt"), read_result("a", 4000),
                        read_call("b", "b.txt"), read_result("b", 4000), user_text("and now?")});
    app.world().entity(agent).insert(gantry_harness::services::WorkDir{folder});
    app.start_turn(agent);
    ASSERT_TRUE(app.frames_until([&] { return !app.world().has<agent::ActiveTurn>(agent); }));
    ASSERT_FALSE(app.notices->empty());
    EXPECT_EQ(app.notices->front().text, c.first_notice);
    const auto& conversation = *app.world().get<agent::Conversation>(agent);
    const auto& last = std::get<msg::AssistantMessage>(conversation.messages.back()->value);
    EXPECT_EQ(std::get<msg::Text>(last.content[0]).text, "Done.");
    if (!c.files_exist) {
      EXPECT_EQ(conversation.meta[0].author, gantry_memory::compaction_author());
    }
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
