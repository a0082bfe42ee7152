// The saving pipeline without its store or its writes: outboxes emptied unannounced without a
// store, the first failed write or append reported once with saving stopped, and a system taking
// the drain naming the field it misses.
#include <gtest/gtest.h>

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

TEST(SavingPipeline, the_first_failed_write_is_reported_once_and_saving_stays_stopped) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.say(agent, "kept");
  saving.app.update();
  (void)saving.take<ConversationChanged>();

  saving.disk->fail_appends = true;
  saving.say(agent, "lost");
  saving.app.update();
  const std::string failure = "writing the log agent failed: no space left on device";
  EXPECT_EQ(
      saving.events.take(),
      std::vector<std::string>{"gantry_ecs::session_log: the session log stopped: " + failure});
  EXPECT_EQ(saving.take<agent::Notice>(),
            (std::vector<agent::Notice>{{"The session is no longer saved: " + failure, std::nullopt,
                                         agent::NoticeLevel::Error}}));

  // Stopped for the rest of the run, even once the disk works again: nothing saved, announced
  // or reported.
  saving.disk->fail_appends = false;
  (void)saving.take<ConversationChanged>();
  for (int frame = 0; frame < 10; ++frame) {
    saving.say(agent, "later");
    saving.app.update();
  }
  EXPECT_TRUE(saving.take<ConversationChanged>().empty());
  EXPECT_TRUE(saving.take<agent::Notice>().empty());
  EXPECT_TRUE(saving.events.take().empty());
  EXPECT_FALSE(saving.log().accepts_writes());
  EXPECT_EQ(saving.stored_types("agent"), (std::vector<std::string>{"header", "push", "state"}));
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
