// Reading compaction replies: the reading rule, the reply check, the review-step system and the
// attribution of compaction calls.
#include <gtest/gtest.h>

#include <memory>

#include "gantry/basics/compaction/plugin.h"
#include "gantry/basics/compaction/replies.h"

namespace gantry_basics::compaction {
namespace {

namespace completion = gantry_core::completion;
namespace msg = gantry_core::completion::message;
namespace stage = gantry_ecs::stage;
using gantry_harness::load::PluginEntity;
using gantry_harness::load::ProvidedBy;

struct Reply {
  std::vector<msg::AssistantContent> content;
  std::optional<msg::StopReason> stop;
  std::optional<std::string> note;
};

std::shared_ptr<const completion::CompletionReply> make(const Reply& r) {
  auto out = std::make_shared<completion::CompletionReply>();
  out->content = r.content;
  out->stop = r.stop;
  out->stop_note = r.note;
  return out;
}

msg::AssistantContent text(std::string t) {
  return msg::Text{std::move(t), {}, {}};
}
msg::AssistantContent call() {
  return msg::ToolCall{
      msg::CallId::provider("c1"), msg::ToolFunction{"read", json::Value::object(), {}}, {}};
}

TEST(CompactionReplies, ReadingAndCheckingTable) {
  using K = msg::StopReason::Kind;
  using Failed = CompactionReply::Failed;
  struct Case {
    const char* name;
    Reply reply;
    ReplyReading reading;
    CompactionReply checked;  // when nothing was recorded before the call settled
  };
  const Case cases[] = {
      {"parts joined, trimmed at the ends",
       {{text("  A summary"), text(" of it.\n ")}, msg::StopReason{}},
       {ReplyReading::Text{"A summary of it."}},
       {Failed{std::nullopt}}},
      {"white space only",
       {{text(" \n\u3000")}},
       {ReplyReading::Empty{}},
       {Failed{"the model returned no summary"}}},
      {"a tool call beside text",
       {{text("x"), call()}, msg::StopReason{}},
       {ReplyReading::CalledTool{}},
       {Failed{"the model called a tool instead of summarizing"}}},
      {"cut off",
       {{text("x")}, msg::StopReason{K::length, {}}},
       {ReplyReading::OutputLimit{}},
       {Failed{"the summary hit the model's output limit"}}},
      {"finished with tool calls",
       {{}, msg::StopReason{K::tool_use, {}}},
       {ReplyReading::CalledTool{}},
       {Failed{"the model called a tool instead of summarizing"}}},
      {"content filter",
       {{text("x")}, msg::StopReason::error("content_filter"), "content_filter"},
       {ReplyReading::FailedWith{"Provider finish_reason: content_filter"}},
       {Failed{"Provider finish_reason: content_filter"}}},
      {"an unknown finish reason",
       {{text("x")}, msg::StopReason::error("weird"), "weird"},
       {ReplyReading::FailedWith{"Provider finish_reason: weird"}},
       {Failed{"Provider finish_reason: weird"}}},
      {"the provider's own failure",
       {{text("x")}, msg::StopReason::error("server_error: boom"), "failed"},
       {ReplyReading::FailedWith{"server_error: boom"}},
       {Failed{"server_error: boom"}}},
      {"an empty failure text",
       {{}, msg::StopReason::aborted("")},
       {ReplyReading::FailedWith{""}},
       {Failed{""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = make(c.reply);
    EXPECT_EQ(read_reply_text(*reply), c.reading);
    EXPECT_EQ(check_compaction_reply(stage::Outcome::completion(reply), std::nullopt), c.checked);
  }

  // A recorded text is taken as it stands; other outcomes fail with their reason.
  EXPECT_EQ(check_compaction_reply(stage::Outcome::completion(make({})), std::string("kept")),
            (CompactionReply{CompactionReply::Text{"kept"}}));
  EXPECT_EQ(check_compaction_reply(stage::Outcome::failure(0, "overloaded"), std::string("x")),
            (CompactionReply{Failed{"overloaded"}}));
  EXPECT_EQ(check_compaction_reply(stage::Outcome::text("delivered"), std::nullopt),
            (CompactionReply{Failed{"the model did not answer with a completion"}}));
}

TEST(CompactionReplies, ReviewReadsEachUnreadCallOnce) {
  ecs::World world;
  const auto good = stage::Outcome::completion(make({{text(" Summary. ")}}));
  const ecs::Entity both =
      world.spawn(gantry_ecs::turn::ModelRequest{}, Summarizing{}, Noting{}, good).id();
  const ecs::Entity notes = world.spawn(gantry_ecs::turn::ModelRequest{}, Noting{}, good).id();
  const ecs::Entity failed = world
                                 .spawn(gantry_ecs::turn::ModelRequest{}, Summarizing{},
                                        stage::Outcome::failure(0, "boom"))
                                 .id();
  const ecs::Entity held =
      world.spawn(gantry_ecs::turn::ModelRequest{}, Summarizing{}, good, stage::Holds{}).id();
  const ecs::Entity turn_call = world
                                    .spawn(gantry_ecs::turn::ModelRequest{}, Summarizing{}, good,
                                           gantry_ecs::turn::TurnCall{})
                                    .id();
  world.run_system_cached(&read_replies);

  EXPECT_EQ(world.get<Summarizing>(both)->reply, std::optional<std::string>("Summary."));
  EXPECT_EQ(world.get<Noting>(both)->reply, std::nullopt);
  EXPECT_EQ(world.get<Noting>(notes)->reply, std::optional<std::string>("Summary."));
  EXPECT_EQ(world.get<Summarizing>(failed)->reply, std::nullopt);
  for (ecs::Entity read : {both, notes, failed})
    EXPECT_TRUE(world.has<SummaryRead>(read));
  for (ecs::Entity unread : {held, turn_call}) {
    EXPECT_FALSE(world.has<SummaryRead>(unread));
    EXPECT_EQ(world.get<Summarizing>(unread)->reply, std::nullopt);
  }

  // A read call is not read again.
  world.get_mut<Noting>(notes)->reply = "changed";
  world.run_system_cached(&read_replies);
  EXPECT_EQ(world.get<Noting>(notes)->reply, std::optional<std::string>("changed"));
}

TEST(CompactionReplies, CallsAreAttributedToThePlugin) {
  ecs::World world;
  world.spawn(ecs::observer(&provided_by_compaction<Summarizing>));
  world.spawn(ecs::observer(&provided_by_compaction<Noting>));
  world.flush();

  const ecs::Entity before = world.spawn(Summarizing{}).id();
  world.flush();
  EXPECT_FALSE(world.has<ProvidedBy>(before));  // the plugin's entity is not known

  const ecs::Entity plugin = world.spawn(ecs::Name("compaction")).id();
  const ecs::Entity other = world.spawn(ecs::Name("other")).id();
  world.insert_resource(PluginEntity<CompactionPlugin>{plugin});
  const ecs::Entity summary = world.spawn(Summarizing{}).id();
  const ecs::Entity notes = world.spawn(Noting{}).id();
  const ecs::Entity kept = world.spawn(ProvidedBy{other}).id();
  world.entity(kept).insert(Noting{});
  world.flush();
  EXPECT_EQ(world.get<ProvidedBy>(summary)->plugin, plugin);
  EXPECT_EQ(world.get<ProvidedBy>(notes)->plugin, plugin);
  EXPECT_EQ(world.get<ProvidedBy>(kept)->plugin, other);
}

}  // namespace
}  // namespace gantry_basics::compaction
