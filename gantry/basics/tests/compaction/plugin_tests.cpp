#include "gantry/basics/compaction/plugin.h"

#include <gtest/gtest.h>

#include "gantry/basics/compaction/overflow.h"
#include "gantry/basics/compaction/summary.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/memory/compaction.h"
#include "plugin_test_support.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace cp = gantry_basics::compaction;
namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;
namespace agent = gantry_ecs::agent;
using gantry_ecs::testing::connection_to;
using gantry_ecs::testing::reply_of;
using gantry_ecs::testing::Scripted;
using gantry_ecs::testing::text_part;

// The agent world as the program assembles it, with the compaction plugin and a settings file.
struct CompactionApp {
  ecs::App app;
  std::shared_ptr<std::atomic<std::uint64_t>> wakes =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::vector<agent::Notice>> notices =
      std::make_shared<std::vector<agent::Notice>>();

  explicit CompactionApp(const std::string& settings,
                         const std::function<void(ecs::App&)>& before = {}) {
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    app.insert_resource(gantry_ecs::tasks::Wake([wakes = wakes] { ++*wakes; }));
    app.insert_resource(gantry_harness::settings::settings_from_text("settings.toml", settings));
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
    if (before) before(app);
    app.add_plugins(cp::CompactionPlugin{});
    app.add_systems(ecs::Last{}, ecs::system(
                                     [seen = notices](ecs::MessageReader<agent::Notice> reader) {
                                       for (const agent::Notice& notice : reader.read())
                                         seen->push_back(notice);
                                     },
                                     "test::collect_notices"));
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }

  bool frames_until(const std::function<bool()>& done, int max_frames = 40) {
    for (int frame = 1; frame <= max_frames; ++frame) {
      const std::uint64_t seen = wakes->load();
      app.update();
      if (done()) return true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (wakes->load() == seen && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    return false;
  }

  // An agent on a model with the given limits, its conversation already long.
  ecs::Entity agent_with(std::shared_ptr<Scripted> model, std::uint32_t context,
                         std::uint32_t output,
                         std::vector<std::shared_ptr<const msg::Message>> messages) {
    auto spec = gantry_ecs::testing::test_model_spec();
    // 0: not known.
    if (context) spec->context_window = context;
    if (output) spec->max_output_tokens = output;
    const ecs::Entity id = world().spawn(agent::Agent{}).id();
    world().entity(id).insert(connection_to(model, spec));
    auto& conversation = *world().get_mut<agent::Conversation>(id);
    std::vector<gantry_core::conversation::Entry> entries;
    for (auto& message : messages)
      entries.push_back({{}, {}, {}, std::move(message)});
    gantry_core::conversation::add_stop_note(conversation, std::move(entries));
    return id;
  }

  std::pair<ecs::Entity, ecs::Entity> start_turn(ecs::Entity agent) {
    const ecs::Entity turn =
        world().spawn(agent::TurnOf{agent}, gantry_ecs::stage::ForAgent{agent}).id();
    const ecs::Entity call = world()
                                 .spawn(gantry_ecs::turn::TurnCall{}, agent::CallOf{turn},
                                        gantry_ecs::stage::ForAgent{agent})
                                 .id();
    return {turn, call};
  }
};

std::shared_ptr<const msg::Message> user_text(std::string text) {
  return std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), {}, {}}}));
}
std::shared_ptr<const msg::Message> read_call(std::string id, std::string path) {
  return std::make_shared<const msg::Message>(msg::Message::assistant(msg::AssistantMessage{
      {gantry_ecs::testing::call_part(std::move(id), "read", {{"path", std::move(path)}})},
      {},
      {}}));
}
std::shared_ptr<const msg::Message> read_result(std::string id, std::size_t bytes) {
  return std::make_shared<const msg::Message>(
      msg::Message::user({msg::ToolResult{msg::CallId::provider(std::move(id)),
                                          "read",
                                          {msg::Text{std::string(bytes, 'x'), {}, {}}},
                                          false}}));
}

// The text of the last user message of a served completion request.
std::string last_user_text(const serve::ServedRequest& request) {
  const auto& completion = std::get<serve::ServedRequest::Completion>(request.value);
  for (auto it = completion.request->messages.rbegin(); it != completion.request->messages.rend();
       ++it) {
    const auto* user = std::get_if<msg::Message::User>(&(*it)->value);
    if (!user || user->content.empty()) continue;
    // Adjacent user messages may reach the wire as one: its last text part is the newest.
    for (auto part = user->content.rbegin(); part != user->content.rend(); ++part) {
      if (const auto* text = std::get_if<msg::Text>(&*part)) return text->text;
    }
  }
  return {};
}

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
    ASSERT_TRUE(app.frames_until([&] { return !app.world().has<agent::ActiveTurn>(agent); }, 80));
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
