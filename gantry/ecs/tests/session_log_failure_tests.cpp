// The saving pipeline without its store or its writes: outboxes emptied unannounced without a
// store, the first failed write or append reported once with saving stopped, and a system taking
// the drain naming the field it misses.
#include <gtest/gtest.h>

#include <algorithm>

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
    // The half of a line the full disk took is set aside, not left inside the log.
    auto files = saving.store->list_files();
    ASSERT_TRUE(files);
    const auto recovered = std::count_if(files->begin(), files->end(), [](const std::string& name) {
      return name.starts_with("recovered/agent-");
    });
    EXPECT_EQ(recovered, half_written ? 1 : 0);

    // A later failure is told again.
    saving.disk->fail_appends = true;
    saving.say(agent, "again");
    saving.app.update();
    EXPECT_EQ(saving.take<agent::Notice>().size(), 1u);
  }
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

}  // namespace
}  // namespace gantry_ecs
