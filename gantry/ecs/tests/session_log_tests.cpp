// The saving pipeline over a store in a temporary folder: conversation changes saved in step or as
// one reset record, announced in order, written at the end of the frame; a run without a store;
// the first failure reported once; saved values read back or refused.
#include <gtest/gtest.h>

#include "saving_fixture.h"

namespace gantry_ecs {
namespace {

using testing::SavingWorld;
using session_log::ConversationChanged;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

std::string kind_of(const ConversationChanged& changed) {
  constexpr const char* kinds[] = {"push", "splice", "halt", "aside", "reset"};
  return kinds[changed.change.edit.value.index()];
}

TEST(SavingPipeline, changes_are_saved_in_step_announced_in_order_and_written_that_frame) {
  SavingWorld saving;
  const ecs::Entity first = saving.spawn_agent("first");
  const ecs::Entity second = saving.spawn_agent("second");
  saving.say(first, "one");
  saving.say(first, "two");
  saving.say(second, "three");
  saving.app.update();

  std::vector<std::pair<ecs::Entity, std::string>> announced;
  for (const auto& changed : saving.take<ConversationChanged>()) {
    announced.emplace_back(changed.agent, kind_of(changed));
  }
  EXPECT_EQ(announced, (std::vector<std::pair<ecs::Entity, std::string>>{
                           {first, "push"}, {first, "push"}, {second, "push"}}));
  // The conversation is saved before the update schedule, the new agent's tool access at the
  // end of the frame; the store receives both at the frame's write.
  EXPECT_EQ(saving.stored_types("first"),
            (std::vector<std::string>{"header", "push", "push", "state"}));
  EXPECT_EQ(saving.stored_types("second"), (std::vector<std::string>{"header", "push", "state"}));

  // A frame without pending changes announces nothing and writes nothing more.
  saving.app.update();
  EXPECT_TRUE(saving.take<ConversationChanged>().empty());
  EXPECT_EQ(saving.stored_types("first").size(), 4u);
}

TEST(SavingPipeline, a_change_made_while_turns_stop_at_exit_is_written_in_the_same_frame) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.app.update();
  saving.app.add_systems(ecs::Last{}, ecs::system(
                                          [agent](ecs::Query<ecs::Mut<agent::Conversation>> all) {
                                            auto conv = all.get(agent);
                                            if (!conv) return;
                                            conversation::log_edit(
                                                **conv, conversation::Edit{
                                                            conversation::Edit::SetHalt{
                                                                conversation::Halt::stopped}});
                                          },
                                          "stops")
                                          .in_set(StopTurnsOnExit{}));
  saving.app.update();
  EXPECT_EQ(saving.stored_types("agent"), (std::vector<std::string>{"header", "state", "halt"}));
}

TEST(SavingPipeline, the_save_schedule_names_the_last_agent_saved_and_keeps_it_otherwise) {
  SavingWorld saving;
  const ecs::Entity first = saving.spawn_agent("first");
  const ecs::Entity second = saving.spawn_agent("second");
  saving.say(first, "one");
  saving.say(second, "two");
  EXPECT_EQ(session_log::save_at_once(saving.world()), second);

  // Nothing pending: none, and `SavedOne` is left as the saver found it.
  saving.world().resource_mut<session_log::SavedOne>()->agent = first;
  ASSERT_TRUE(saving.world().run_schedule(SaveConversations{}).has_value());
  EXPECT_EQ(saving.world().resource<session_log::SavedOne>().agent, first);
  EXPECT_EQ(session_log::save_at_once(saving.world()), std::nullopt);
}

TEST(SavingPipeline, a_conversation_put_in_place_of_a_saved_one_is_saved_as_one_reset) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.say(agent, "first");
  saving.app.update();
  (void)saving.take<ConversationChanged>();

  // Another conversation with changes of its own, out of step with the log.
  agent::Conversation other;
  conversation::edit_conversation(
      other, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                 0, std::nullopt, std::nullopt,
                 std::make_shared<const message::Message>(
                     message::Message::user({message::Text{"elsewhere", {}, {}}}))}}}});
  saving.world().insert(agent, std::move(other));
  saving.app.update();
  auto changes = saving.take<ConversationChanged>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(kind_of(changes[0]), "reset");

  // The next change after it is an ordinary record.
  saving.say(agent, "after");
  saving.app.update();
  changes = saving.take<ConversationChanged>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(kind_of(changes[0]), "push");
  const auto types = saving.stored_types("agent");
  EXPECT_EQ(types, (std::vector<std::string>{"header", "push", "state", "reset", "push"}));
}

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
  const std::string failure =
      "writing the log agent failed: no space left on device";
  EXPECT_EQ(saving.events.take(),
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
  EXPECT_TRUE(notices[0].text.starts_with(
      "The session is no longer saved: storing an image failed: "))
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
  world.set_fallback_error_handler([&](const ecs::Error& error, const ecs::ErrorContext&) {
    errors.push_back(error.message);
  });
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

// ---- reading a saved value back ----

struct Unsaved {
  static constexpr std::string_view type_path = "gantry_ecs::testing::Unsaved";
  int value = 0;
};
struct SavedValue {
  static constexpr std::string_view type_path = "gantry_ecs::testing::SavedValue";
  int value = 0;
};

}  // namespace
}  // namespace gantry_ecs

template <>
struct ecs::Reflect<gantry_ecs::Unsaved> {
  static void describe(TypeBuilder<gantry_ecs::Unsaved>& type) {
    type.field("value", &gantry_ecs::Unsaved::value);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::SavedValue> {
  static void describe(TypeBuilder<gantry_ecs::SavedValue>& type) {
    // Saved, but without component data.
    type.field("value", &gantry_ecs::SavedValue::value).data(gantry_ecs::session_log::SavedComponent{});
  }
};

namespace gantry_ecs {
namespace {

TEST(SavedValues, are_read_back_into_their_type_or_refused_with_a_reason) {
  SavingWorld saving(SavingWorld::Store::none);
  saving.app.register_type<Unsaved>().register_type<SavedValue>();
  auto read = saving.world().resource<ecs::AppTypeRegistry>().read();

  auto access = session_log::read_saved_value("gantry_ecs::agent::ToolAccess",
                                              json::Value{{"Only", {"read", "grep"}}}, *read);
  ASSERT_TRUE(access.has_value()) << access.error();
  EXPECT_EQ(*access->get<agent::ToolAccess>(), agent::ToolAccess::only_these({"read", "grep"}));
  auto model = session_log::read_saved_value("gantry::model", json::Value("openai/gpt-5"), *read);
  ASSERT_TRUE(model.has_value()) << model.error();

  struct Refusal {
    std::string key;
    json::Value value;
    std::string text;
  };
  const Refusal refusals[] = {
      {"gantry_basics::nothing", json::Value("x"), "no plugin saves it in this build"},
      {"gantry_ecs::testing::Unsaved", json::Value{{"value", 1}},
       "no plugin saves it in this build"},
      {"gantry_ecs::agent::Turn", json::Value{{"index", 1}}, "no plugin saves it in this build"},
      {"gantry_ecs::testing::SavedValue", json::Value{{"value", 1}},
       "it is not a reflected component"},
      {"gantry_ecs::agent::ToolAccess", json::Value(5),
       "its saved value no longer fits: invalid type: integer `5`, expected \"All\" or "
       "{\"Only\": [...]}"},
      {"gantry::model", json::Value(5),
       "its saved value no longer fits: the value does not have the shape of `gantry::model`"},
  };
  for (const Refusal& refusal : refusals) {
    auto value = session_log::read_saved_value(refusal.key, refusal.value, *read);
    ASSERT_FALSE(value.has_value()) << refusal.key;
    EXPECT_EQ(value.error(), refusal.text) << refusal.key;
  }
}

}  // namespace
}  // namespace gantry_ecs
