// The saving pipeline without its store or its writes: outboxes emptied unannounced without a
// store, the first failed write or append reported once with saving stopped, and a system taking
// the drain naming the field it misses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/memory/replay.h"
#include "gantry/memory/writer.h"

#include "resumed_fixture.h"
#include "saving_fixture.h"

namespace gantry_ecs {
namespace {

using session_log::ConversationChanged;
using testing::SavingWorld;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

TEST(SavingPipeline, without_a_store_or_before_saving_is_on_outboxes_are_emptied_unannounced) {
  for (const auto store : {SavingWorld::Store::none, SavingWorld::Store::off}) {
    SavingWorld saving(store);
    const ecs::Entity agent = saving.spawn_agent("agent");
    for (int frame = 0; frame < 3; ++frame) {
      saving.say(agent, "hello");
      saving.app.update();
      EXPECT_TRUE(saving.world().get<agent::Conversation>(agent)->outbox.empty());
    }
    EXPECT_TRUE(saving.take<ConversationChanged>().empty());
    EXPECT_TRUE(saving.take<agent::Notice>().empty());
    EXPECT_TRUE(saving.stored_types("agent").empty());
    EXPECT_TRUE(saving.events.take().empty());
  }
}

// The store refuses the log's writes for a while (an unwritable folder: nothing written; a full
// disk: half a line written); then it works again, and the next message comes.
TEST(SavingPipeline, a_failed_write_is_told_once_and_the_next_message_writes_what_the_log_held) {
  for (const bool half_written : {false, true}) {
    SCOPED_TRACE(half_written);
    SavingWorld saving;
    saving.disk->half_written = half_written;
    const ecs::Entity agent = saving.spawn_agent("agent");
    saving.say(agent, "kept");
    saving.app.update();
    (void)saving.take<ConversationChanged>();

    saving.disk->fail_appends = true;
    saving.say(agent, "held");
    saving.app.update();
    const std::string failure = "writing the log agent failed: no space left on device";
    EXPECT_EQ(
        saving.events.take(),
        std::vector<std::string>{"gantry_ecs::session_log: the session log stopped: " + failure});
    EXPECT_EQ(saving.take<agent::Notice>(),
              (std::vector<agent::Notice>{{"The session is no longer saved: " + failure,
                                           std::nullopt, agent::NoticeLevel::Error}}));
    // Told once: the frames that follow fail silently, and the store working again writes
    // nothing before the next message.
    saving.say(agent, "meanwhile");
    for (int frame = 0; frame < 3; ++frame)
      saving.app.update();
    saving.disk->fail_appends = false;
    saving.app.update();
    EXPECT_TRUE(saving.take<agent::Notice>().empty());
    EXPECT_TRUE(saving.events.take().empty());
    EXPECT_EQ(saving.stored_types("agent"), (std::vector<std::string>{"header", "push", "state"}));

    // The next message: what the log held is written, what came meanwhile follows, and the log
    // says it writes again.
    saving.world().spawn(inbox::Incoming::of_text("next", inbox::DeliveryMode::Queue));
    saving.say(agent, "later");
    saving.app.update();
    EXPECT_EQ(saving.take<agent::Notice>(),
              (std::vector<agent::Notice>{{"The session is saved again: what it held meanwhile "
                                           "is written.",
                                           std::nullopt, agent::NoticeLevel::Info}}));
    EXPECT_EQ(saving.events.take(),
              std::vector<std::string>{"gantry_ecs::session_log: the session log writes again"});
    std::string texts;
    for (const json::Value& line : saving.stored_lines("agent"))
      texts += json::write(line);
    EXPECT_LT(texts.find("kept"), texts.find("held"));
    EXPECT_LT(texts.find("held"), texts.find("meanwhile"));
    EXPECT_LT(texts.find("meanwhile"), texts.find("later"));
    EXPECT_TRUE(saving.log().accepts_writes());
    // The half of a line the full disk took is cut, not left inside the log, and not copied
    // aside: the log held its line and wrote it whole.
    auto files = saving.store->list_files();
    ASSERT_TRUE(files);
    const auto recovered = std::count_if(files->begin(), files->end(), [](const std::string& name) {
      return name.starts_with("recovered/agent-");
    });
    EXPECT_EQ(recovered, 0);
    EXPECT_EQ(saving.store->read_log("agent")->back(), '\n');

    // A later failure is told again.
    saving.disk->fail_appends = true;
    saving.say(agent, "again");
    saving.app.update();
    EXPECT_EQ(saving.take<agent::Notice>().size(), 1u);
  }
}

// A conversation of 10 MB (a reply kept as a streamed one is: its stored item leaves the text to
// the part), then turns held by a log that failed: a disk that fills within the first held turn,
// or a folder made read-only. When the log writes again it appends what it held, not the
// conversation anew: the log grows by about what the same turns take without a failure, the turn
// after the failure is saved with 2 MiB free, and the logs then open with 2 MiB free.
TEST(SavingPipeline, a_catch_up_after_held_turns_appends_only_what_was_held) {
  const struct Case {
    const char* name;
    bool full_disk;  // else a read-only folder
    int held_turns;
  } cases[] = {
      {"a disk full during two turns", true, 2},
      {"a disk full during one turn", true, 1},
      {"a read-only folder during one turn", false, 1},
      {"a read-only folder during two turns", false, 2},
  };
  constexpr std::int64_t freed = std::int64_t{2} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same turns on a disk that never fails, and on the failing one; the sizes of each log
    // when the failure begins and at the end.
    std::uint64_t sizes[2][2] = {};
    std::vector<std::shared_ptr<const message::Message>> live;
    for (const bool failing : {false, true}) {
      SavingWorld saving;
      const ecs::Entity agent = saving.spawn_agent("agent");
      std::vector<agent::Notice> notices;
      auto log_size = [&] {
        auto bytes = saving.store->read_log("agent");
        return bytes ? bytes->size() : 0;
      };
      // A turn: the prompt comes (a failed log tries again) and is saved, the reply is saved in
      // a later frame.
      auto turn = [&](int k) {
        saving.world().spawn(inbox::Incoming::of_text("prompt", inbox::DeliveryMode::Queue));
        saving.say(agent, "prompt " + std::to_string(k));
        saving.app.update();
        saving.reply(agent, std::string(12'000, static_cast<char>('a' + k)));
        saving.app.update();
        for (agent::Notice& notice : saving.take<agent::Notice>())
          notices.push_back(std::move(notice));
      };
      saving.say(agent, "prompt 1");
      saving.reply(agent, std::string(10'000'000, 'r'));
      saving.app.update();
      sizes[failing][0] = log_size();
      if (failing && c.full_disk) saving.disk->room = 4096;  // the disk fills within the turn
      if (failing && !c.full_disk) saving.disk->read_only = true;
      for (int k = 2; k < 2 + c.held_turns; ++k)
        turn(k);
      if (failing) {
        ASSERT_TRUE(saving.log().failure());
        EXPECT_EQ(std::exchange(notices, {}).size(), 1u);
        saving.disk->read_only = false;
        saving.disk->room = freed;
      }
      turn(9);
      sizes[failing][1] = log_size();
      if (!failing) continue;
      EXPECT_FALSE(saving.log().failure()) << *saving.log().failure();
      EXPECT_EQ(notices, (std::vector<agent::Notice>{{std::string(session_log::saved_again_notice),
                                                      std::nullopt, agent::NoticeLevel::Info}}));
      live = saving.world().get<agent::Conversation>(agent)->messages;

      // The next load, with 2 MiB free: every turn is there, the one after the failure too.
      saving.disk->room = freed;
      std::map<std::string, gantry_memory::Replayed, std::less<>> replayed;
      auto opened = gantry_memory::open_session_logs(
          *saving.store, gantry_memory::session_replayer(*saving.store, replayed));
      ASSERT_TRUE(opened) << opened.error().text();
      ASSERT_TRUE(replayed.contains("agent"));
      const auto& messages = replayed.at("agent").conversation.messages;
      ASSERT_EQ(messages.size(), live.size());
      for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(*messages[i] == *live[i]) << "message " << i;
    }
    const std::uint64_t held = sizes[0][1] - sizes[0][0];
    const std::uint64_t caught_up = sizes[1][1] - sizes[1][0];
    EXPECT_GT(held, 12'000u * static_cast<std::uint64_t>(c.held_turns + 1));
    EXPECT_LE(static_cast<double>(caught_up), 1.2 * static_cast<double>(held))
        << caught_up << " bytes written for " << held << " held";
  }
}

// A disk that fills during a 10 MB line, then gets a little room back, again and again (the
// catch-up cut by the disk again): each retry cuts the part its own failed append left, without a
// copy, and appends the line again; once there is room the log holds the turns once, the size a
// never-failing twin's log has, and nothing of it is in files/recovered/. After an exit with such
// a part standing, the logs open with 2 MiB free and the part is cut.
TEST(SavingPipeline, a_line_the_disk_cuts_again_is_cut_without_a_copy_and_a_load_needs_no_room) {
  const struct Case {
    const char* name;
    std::vector<std::int64_t> frees;  // the room given back before each retry (a turn)
    bool exit_mid_failure;            // the program ends after the frees, the part standing
  } cases[] = {
      {"one 5 MiB free", {std::int64_t{5} << 20}, false},
      {"three 3 MiB frees",
       {std::int64_t{3} << 20, std::int64_t{3} << 20, std::int64_t{3} << 20},
       false},
      {"an exit after a 5 MiB free", {std::int64_t{5} << 20}, true},
      {"an exit right after the line failed", {}, true},
  };
  constexpr std::int64_t two_mib = std::int64_t{2} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t twin_bytes = 0;
    for (const bool failing : {false, true}) {
      SavingWorld saving;
      const ecs::Entity agent = saving.spawn_agent("agent");
      auto turn = [&](int k) {
        saving.world().spawn(inbox::Incoming::of_text("prompt", inbox::DeliveryMode::Queue));
        saving.say(agent, "prompt " + std::to_string(k));
        saving.app.update();
        saving.reply(agent, std::string(12'000, static_cast<char>('a' + k)));
        saving.app.update();
      };
      saving.say(agent, "prompt 1");
      saving.app.update();
      if (failing) saving.disk->room = 4096;  // the disk fills during the long line
      saving.reply(agent, std::string(10'000'000, 'r'));
      saving.app.update();
      if (failing) {
        ASSERT_TRUE(saving.log().failure());
      }
      int k = 2;
      for (const std::int64_t freed : c.frees) {
        if (failing) saving.disk->room = freed;
        turn(k++);
        if (failing) {
          ASSERT_TRUE(saving.log().failure()) << "the free was enough";
        }
      }
      if (failing && c.exit_mid_failure) {
        // The exit: what was held is lost; the next start opens the logs with 2 MiB free.
        saving.disk->room = two_mib;
        auto opened = gantry_memory::open_session_logs(*saving.store, {});
        ASSERT_TRUE(opened) << opened.error().text();
        auto bytes = saving.store->read_log("agent");
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->empty() || bytes->back() == '\n') << "the part stays";
        // A copy only where it fits in the room, and told.
        std::vector<std::string> told;
        for (const auto& repair : opened->repairs) {
          const auto* cut = std::get_if<gantry_memory::LogRepair::CutShort>(&repair.what);
          if (cut && cut->set_aside) told.push_back("files/" + *cut->set_aside);
        }
        EXPECT_EQ(saving.files_named(".part"), told);
        continue;
      }
      if (failing) saving.disk->room = std::int64_t{64} << 20;
      turn(9);
      if (!failing) {
        twin_bytes = saving.bytes_on_disk();
        continue;
      }
      EXPECT_FALSE(saving.log().failure()) << *saving.log().failure();
      EXPECT_EQ(saving.files_named(".part"), std::vector<std::string>{});
      const std::uint64_t on_disk = saving.bytes_on_disk();
      EXPECT_LE(static_cast<double>(on_disk), 1.01 * static_cast<double>(twin_bytes))
          << on_disk << " bytes on disk for the twin's " << twin_bytes;
      saving.disk->room = two_mib;
      auto opened = gantry_memory::open_session_logs(*saving.store, {});
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_TRUE(opened->repairs.empty());
    }
  }
}

// A saved value that changed while the log failed is written with the rest of what it held.
TEST(SavingPipeline, a_saved_value_changed_while_the_log_failed_is_written_when_it_writes_again) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.say(agent, "kept");
  saving.app.update();
  saving.disk->read_only = true;
  saving.say(agent, "held");
  saving.app.update();
  ASSERT_TRUE(saving.log().failure());
  saving.world().insert(agent, agent::SystemPrompt{"chosen while the log failed"});
  saving.app.update();
  saving.disk->read_only = false;
  saving.world().spawn(inbox::Incoming::of_text("next", inbox::DeliveryMode::Queue));
  saving.app.update();
  EXPECT_FALSE(saving.log().failure());
  const auto states = saving.stored_states("agent");
  EXPECT_NE(std::find(states.begin(), states.end(),
                      testing::StateLine{"gantry_ecs::agent::SystemPrompt",
                                         json::Value("chosen while the log failed")}),
            states.end())
      << ::testing::PrintToString(saving.stored_types("agent"));
}

// A conversation put in place of the log's is written as one reset record; its long texts (a
// reply's, whose stored item left it to the part, and a reasoning summary's, which its item
// repeats) are each written once, and the log reads back as the conversation is.
TEST(SavingPipeline, a_reset_record_writes_each_long_text_once) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.say(agent, "first");
  saving.app.update();
  const std::size_t before = saving.store->read_log("agent")->size();

  const std::string summary(1'000'000, 's');
  message::Native item;
  item.item = json::Value::parse(R"({"type":"reasoning","summary":[{"type":"summary_text"}]})");
  item.item["summary"][0]["text"] = summary;
  message::Reasoning reasoning{summary, false, {}};
  reasoning.native = std::move(item);
  agent::Conversation other;
  conversation::edit_conversation(
      other, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                 0, std::nullopt, std::nullopt,
                 std::make_shared<const message::Message>(message::Message::assistant(
                     message::AssistantMessage{{std::move(reasoning)}, {}, {}}))}}}});
  saving.world().insert(agent, std::move(other));
  saving.reply(agent, std::string(10'000'000, 'r'));
  saving.app.update();
  ASSERT_EQ(saving.stored_types("agent").back(), "reset");
  const auto live = saving.world().get<agent::Conversation>(agent)->messages;
  const std::size_t grown = saving.store->read_log("agent")->size() - before;
  EXPECT_LE(static_cast<double>(grown), 1.2 * 11'000'000) << grown << " bytes";

  std::map<std::string, gantry_memory::Replayed, std::less<>> replayed;
  auto opened = gantry_memory::open_session_logs(
      *saving.store, gantry_memory::session_replayer(*saving.store, replayed));
  ASSERT_TRUE(opened) << opened.error().text();
  const auto& messages = replayed.at("agent").conversation.messages;
  ASSERT_EQ(messages.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i)
    EXPECT_TRUE(*messages[i] == *live[i]) << "message " << i;
}

TEST(SavingPipeline, a_failed_append_stops_the_log_and_is_reported_by_the_next_write) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.disk->fail_files = true;  // the image's blob cannot be stored
  auto conv = saving.world().get_mut<agent::Conversation>(agent);
  const auto picture = std::make_shared<const message::Message>(message::Message::user(
      {message::Image{message::DocumentSourceKind{message::DocumentSourceKind::Base64{"iVBORw=="}},
                      message::ImageMediaType::png, std::nullopt, std::nullopt}}));
  conversation::edit_conversation(
      *conv, conversation::Edit{conversation::Edit::Push{
                 {conversation::Entry{0, std::nullopt, std::nullopt, picture}}}});
  saving.app.update();

  EXPECT_TRUE(saving.take<ConversationChanged>().empty());
  const auto notices = saving.take<agent::Notice>();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(
      notices[0].text.starts_with("The session is no longer saved: storing an image failed: "))
      << notices[0].text;
  saving.disk->fail_files = false;
  saving.say(agent, "later");
  saving.app.update();
  EXPECT_TRUE(saving.take<ConversationChanged>().empty());
  EXPECT_TRUE(saving.take<agent::Notice>().empty());
}

TEST(SavingPipeline, a_system_taking_the_drain_names_the_field_it_misses) {
  ecs::World world;
  world.add_message<session_log::ConversationChanged>();
  std::vector<std::string> errors;
  world.set_fallback_error_handler(
      [&](const ecs::Error& error, const ecs::ErrorContext&) { errors.push_back(error.message); });
  world.register_component<agent::Conversation>();
  ecs::Schedule schedule(ecs::Update{});
  schedule.add_systems(ecs::system([](session_log::Drain) {}, "drains"));
  (void)schedule.run(world);
  world.insert_resource(session_log::SessionLog{});
  world.remove_resource<ecs::Messages<session_log::ConversationChanged>>();
  (void)schedule.run(world);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Parameter `Drain::log` failed validation: Resource does not exist",
                        "Parameter `Drain::committed` failed validation: the message type was not "
                        "added"}));
}

// A folder made read-only within a turn, writable again after the run ended: the log ends where
// it stopped, and the next start, told that the turns after that could not be saved, opens it.
// A request the log ends with was answered (the pane shows the answer), not cut off: the agent
// keeps it as asked, calls no model for it and leaves no cut-off note before the next turn, and
// the pane is told which request's answer, and what followed, the agent no longer has. Without the
// mark, a log ending with a request is still one the agent's end cut off.
TEST(SavingPipeline, a_folder_read_only_mid_turn_leaves_the_agent_what_the_pane_is_told) {
  struct Case {
    const char* name;
    bool read_only_in_turn_two;  // else before turn two's request
    bool full_disk;              // else a read-only folder: the failed append writes half a line
    bool marked;                 // the run left its unsaved mark
    std::size_t kept_messages;
    std::optional<conversation::Halt> halt;
    std::size_t model_calls;
    bool told_the_request;
  };
  const Case cases[] = {
      {"read-only within turn two's answer", true, false, true, 3, conversation::Halt::kept, 0,
       true},
      {"read-only before turn two", false, false, true, 2, std::nullopt, 0, false},
      {"a disk full within turn two's answer", true, true, true, 3, conversation::Halt::kept, 0,
       true},
      {"a log ending with a request, no mark (the agent's end)", true, false, false, 3,
       std::nullopt, 1, false},
  };
  const std::string lost_turns = "the turns after 2027-01-03 05:00:00 UTC could not be saved";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavingWorld first;
    const ecs::Entity agent = first.spawn_agent("agent");
    first.say(agent, "Turn one");
    first.app.update();
    first.reply(agent, "Answer one");
    first.app.update();
    auto refuse_writes = [&](bool on) {
      if (c.full_disk) {
        first.disk->half_written = on;
        first.disk->fail_appends = on;
      } else {
        first.disk->read_only = on;
      }
    };
    if (!c.read_only_in_turn_two) refuse_writes(true);
    first.world().spawn(inbox::Incoming::of_text("prompt", inbox::DeliveryMode::Queue));
    first.say(agent, "Turn two");
    first.app.update();
    refuse_writes(true);
    first.reply(agent, "Answer two");
    first.app.update();
    first.world().spawn(inbox::Incoming::of_text("prompt", inbox::DeliveryMode::Queue));
    first.say(agent, "Turn three");
    first.app.update();
    first.reply(agent, "Answer three");
    first.app.update();
    refuse_writes(false);

    auto opened_run = [&](bool marked) {
      auto run = std::make_unique<testing::Resumed>(first.store);
      EXPECT_TRUE(session_log::open_session_log(run->world(), first.store).has_value());
      if (marked) run->world().resource_mut<session_log::Opened>()->unsaved = {lost_turns};
      run->restore();
      EXPECT_TRUE(run->world().run_schedule(ecs::Startup{}).has_value());
      return run;
    };
    auto model_calls = [](ecs::World& world) {
      const ecs::QueryState<ecs::Entity, ecs::With<turn::TurnCall>, ecs::With<restore::Restored>>
          calls(world);
      std::size_t count = 0;
      for (const auto entity : calls.query(world)) {
        (void)entity;
        ++count;
      }
      return count;
    };

    auto second = opened_run(c.marked);
    const ecs::Entity back = second->agent("agent");
    const conversation::Conversation& held = *second->world().get<agent::Conversation>(back);
    ASSERT_EQ(held.messages.size(), c.kept_messages);
    EXPECT_EQ(held.halted, c.halt);
    EXPECT_EQ(model_calls(second->world()), c.model_calls);
    std::vector<std::string> told;
    for (const agent::Notice& notice : second->notices())
      told.push_back(notice.text);
    std::vector<std::string> expected;
    // One loss, one notice: the request whose answer was lost names it, else the turns.
    if (c.marked && !c.told_the_request) {
      expected.push_back("While resuming the session: " + lost_turns + ".");
    }
    if (c.told_the_request) {
      expected.push_back(
          "While resuming the session: the answer to \u201cTurn two\u201d and anything said after "
          "it could not be saved, so the agent no longer remembers them.");
    }
    EXPECT_EQ(told, expected);
    if (!c.marked) continue;

    // The turn after it reaches the model with no note that the request before was cut off.
    second->app.update();
    conversation::Conversation& going_on = *second->world().get_mut<agent::Conversation>(back);
    const std::vector<std::uint64_t> pushed = conversation::add_stop_note(
        going_on,
        {conversation::Entry{going_on.next_id, std::nullopt, std::nullopt,
                             std::make_shared<const message::Message>(
                                 message::Message::user({message::Text{"Turn four", {}, {}}}))}},
        std::nullopt);
    EXPECT_EQ(pushed.size(), 1u);
    second->app.update();
    std::string sent;
    for (const auto& m : going_on.messages) {
      if (const auto* user = std::get_if<message::Message::User>(&m->value)) {
        for (const auto& part : user->content)
          if (const auto* text = std::get_if<message::Text>(&part)) sent += text->text + " / ";
      }
    }
    EXPECT_EQ(sent, c.kept_messages == 3 ? "Turn one / Turn two / Turn four / "
                                         : "Turn one / Turn four / ");
    // Its answer, and the start after that, with no mark left, opens what the agent held.
    {
      auto conv = second->world().get_mut<agent::Conversation>(back);
      conversation::edit_conversation(
          *conv,
          conversation::Edit{conversation::Edit::Push{{conversation::Entry{
              conv->next_id, std::nullopt, std::nullopt,
              std::make_shared<const message::Message>(message::Message::assistant(
                  message::AssistantMessage{{message::Text{"Answer four", {}, {}}}, {}, {}}))}}}});
    }
    second->app.update();
    const std::vector<std::shared_ptr<const message::Message>> held_at_end =
        second->world().get<agent::Conversation>(back)->messages;
    second.reset();
    auto third = opened_run(false);
    const conversation::Conversation& again =
        *third->world().get<agent::Conversation>(third->agent("agent"));
    ASSERT_EQ(again.messages.size(), held_at_end.size());
    for (std::size_t i = 0; i < held_at_end.size(); ++i)
      EXPECT_EQ(*again.messages[i], *held_at_end[i]) << i;
    EXPECT_EQ(model_calls(third->world()), 0u);
  }
}

}  // namespace
}  // namespace gantry_ecs
