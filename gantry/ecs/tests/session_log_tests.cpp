// The saving pipeline over a store in a temporary folder: conversation changes saved in step or as
// one reset record, announced in order, written at the end of the frame; saved values read back or
// refused (a run without a store and the failures of writing are in session_log_failure_tests.cpp).
#include <gtest/gtest.h>

#include "saving_fixture.h"

namespace gantry_ecs {
namespace {

using session_log::ConversationChanged;
using testing::SavingWorld;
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
  saving.app.add_systems(
      ecs::Last{}, ecs::system(
                       [agent](ecs::Query<ecs::Mut<agent::Conversation>> all) {
                         auto conv = all.get(agent);
                         if (!conv) return;
                         conversation::log_edit(
                             **conv, conversation::Edit{
                                         conversation::Edit::SetHalt{conversation::Halt::stopped}});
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

TEST(SavingPipeline, a_save_point_with_no_changed_conversation_does_not_run_the_saver) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.say(agent, "one");
  EXPECT_EQ(session_log::save_at_once(saving.world()), agent);
  const ecs::System* saver = saving.world().schedules().get(SaveConversations{})->systems().at(0);
  const ecs::Tick ran = saver->last_run();

  // The saver's own marking of what it saved is no change for it to look at again.
  EXPECT_EQ(session_log::save_at_once(saving.world()), std::nullopt);
  EXPECT_EQ(saver->last_run(), ran);

  saving.say(agent, "two");
  EXPECT_EQ(session_log::save_at_once(saving.world()), agent);
  EXPECT_NE(saver->last_run(), ran);
  EXPECT_EQ(saving.take<ConversationChanged>().size(), 2u);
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
    type.field("value", &gantry_ecs::SavedValue::value)
        .data(gantry_ecs::session_log::SavedComponent{});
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
