// An agent's conversation saved and restored through the reflection registry: the saved state's
// form, the shapes it is read from, the id checks, and the component operations.
#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/ecs/agent/conversation.h"

namespace gantry_ecs::agent {
namespace {

namespace core = gantry_core::conversation;
using gantry_core::completion::message::Author;
using gantry_core::completion::message::AuthorKind;
using gantry_core::completion::message::Message;
using gantry_core::completion::message::Text;

// Sends conversations through the type registry in both directions and compares JSON text. The
// usual path is text to tree, tree to a boxed Conversation, and back to text, so one string shows
// both what was read and how it is written. Failures come back as their message in that same
// string, which lets the tables hold good and bad input alike. The last test uses the registered
// component operations on a world, where a refused state must leave the old value alone. Input
// that is not JSON at all fails the test here and goes on as a default value.
json::Value tree(std::string_view text) {
  // Duplicate keys are kept so that they reach the state reader, which has to report them itself:
  // the "duplicate field `meta`" case depends on it.
  auto value = json::parse(text, {json::Duplicates::keep_all});
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// The id is not part of the aside: the conversation stores it beside the aside as a pair.
core::Aside aside(std::string kind, bool saved) {
  core::Aside out;
  out.kind = std::move(kind);
  out.author = gantry_core::completion::message::Author{{AuthorKind::Kind::gantry, {}}, {}, {}, {}};
  out.saved = saved;
  return out;
}

class SavedConversation : public ::testing::Test {
 protected:
  // Registration must come first, since registration() dereferences what the registry finds for
  // the type.
  SavedConversation() { app.register_type<Conversation>(); }

  const ecs::TypeRegistration& registration() {
    return *app.world().resource<ecs::AppTypeRegistry>().read()->get<Conversation>();
  }

  // A failure to write is returned as its text, so it shows up as the difference in a comparison.
  std::string saved(const Conversation& conversation) {
    auto written = ecs::to_json(registration(), &conversation);
    return written ? json::write(*written) : written.error().message;
  }

  // The state the registry writes for what it read from `input`, or the failure text.
  std::string through_registry(std::string_view input) {
    auto boxed = ecs::from_json(registration(), tree(input));
    if (!boxed) return boxed.error().message;
    const Conversation* value = boxed->get<Conversation>();
    // The box is type-erased, and get() yields null if it holds something other than a
    // Conversation.
    return value ? saved(*value) : "boxed as another type";
  }

  ecs::App app;
};

TEST_F(SavedConversation, is_a_component_registered_as_conversation) {
  const ecs::TypeRegistration& r = registration();
  EXPECT_EQ(r.path(), "gantry_ecs::agent::Conversation");
  EXPECT_EQ(r.info().short_name, "Conversation");
  // These entries are what the other tests work through: serialize and deserialize for the text
  // round trip, the component entry for insert, read and copy.
  EXPECT_TRUE(r.has<ecs::ReflectComponent>());
  EXPECT_TRUE(r.has<ecs::ReflectSerialize>());
  EXPECT_TRUE(r.has<ecs::ReflectDeserialize>());
  EXPECT_TRUE(r.has<ecs::ReflectDefault>());
}

TEST_F(SavedConversation, writes_six_keys_in_order_with_only_saved_asides_and_a_present_halt) {
  Conversation conversation;
  // Without a halt its key is left out rather than written as null, so five of the six keys
  // appear. Empty lists are still written.
  EXPECT_EQ(saved(conversation),
            R"({"messages":[],"meta":[],"asides":[],"next_id":0,"next_aside":0})");

  conversation.messages.push_back(
      std::make_shared<const Message>(Message::user({Text{"hi", std::nullopt, std::nullopt}})));
  // The absent author is left out of the text, while a `made` of 0 is written.
  conversation.meta.push_back(core::Meta{0, std::nullopt, 0});
  // Id 3 is not saved and id 7 is. The output must hold 7 under its own number, not renumbered to
  // close the gap.
  conversation.asides.emplace_back(3, aside("gantry.call", false));
  conversation.asides.emplace_back(7, aside("gantry.turn", true));
  conversation.next_id = 1;
  // Above the highest aside id in use, 7, including ids that are not written out.
  conversation.next_aside = 8;
  EXPECT_EQ(saved(conversation),
            R"({"messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],)"
            R"("meta":[{"id":0,"made":0}],)"
            R"("asides":[[7,{"kind":"gantry.turn","author":{"kind":"gantry"}}]],)"
            R"("next_id":1,"next_aside":8})");

  // Now no aside is to be saved: the list is written empty and next_aside stays at 8, so the ids
  // already used are not given out again after a restore.
  conversation.asides[1].second.saved = false;
  conversation.halted = core::Halt::kept;
  EXPECT_EQ(saved(conversation),
            R"({"messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],)"
            R"("meta":[{"id":0,"made":0}],"asides":[],"halted":"kept",)"
            R"("next_id":1,"next_aside":8})");
}

TEST_F(SavedConversation, reads_the_state_from_an_object_or_an_array_with_defaults) {
  // Already in the writer's own form, so it must come back unchanged. The message ids 0, 1, 4 have
  // a gap, which is allowed as long as next_id, here 5, lies above them.
  const std::string_view full =
      R"({"messages":[{"role":"system","content":"be brief"},)"
      R"({"role":"user","content":[{"type":"text","text":"find it"}]},)"
      R"({"role":"assistant","content":[{"type":"toolcall","id":{"provider":"c1"},)"
      R"("function":{"name":"search","arguments":{"q":"it"}}}],"stop":"tool_use"}],)"
      R"("meta":[{"id":0,"made":10},{"id":1,"author":{"kind":"user","title":"Ann"},"made":11},)"
      R"({"id":4,"author":{"kind":{"plugin":"tools"}},"made":12}],)"
      R"("asides":[[2,{"kind":"gantry.turn","after":1,"author":{"kind":"gantry"},"value":{"n":[1,-2,0.5]}}]],)"
      R"("halted":"stopped","next_id":5,"next_aside":3})";
  const std::string_view empty =
      R"({"messages":[],"meta":[],"asides":[],"next_id":0,"next_aside":0})";
  // As an array the fields come in the written order: messages, meta, asides, halt, next_id,
  // next_aside. As an object they may come in any order, an unknown key such as "extra" is
  // skipped, and a null halt equals none. Tags by position count from zero: role 1 is user, halt 0
  // is stopped, author kind 3 is gantry. A meta entry cut short after its author gets 0 for
  // `made`.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {full, full},
      {R"({"next_aside":0,"next_id":0,"asides":[],"meta":[],"messages":[]})", empty},
      {"[[],[],[],null,0,0]", empty},
      {R"({"messages":[],"meta":[],"asides":[],"halted":null,"extra":{"a":[1]},"next_id":0,)"
       R"("next_aside":4})",
       R"({"messages":[],"meta":[],"asides":[],"next_id":0,"next_aside":4})"},
      {R"([[],[],[],"kept",2,0])",
       R"({"messages":[],"meta":[],"asides":[],"halted":"kept","next_id":2,"next_aside":0})"},
      // The registry's path takes tags by position as well as by name.
      {R"({"next_id":1,"halted":0,"meta":[[0,{"kind":3}]],"messages":[{"role":1,"content":[]}],)"
       R"("asides":[],"next_aside":0})",
       R"({"messages":[{"role":"user","content":[]}],"meta":[{"id":0,"author":{"kind":"gantry"},"made":0}],)"
       R"("asides":[],"halted":"stopped","next_id":1,"next_aside":0})"},
      // An unsaved aside read from a state stays in memory and is not written again.
      {R"({"messages":[],"meta":[],"asides":[[0,{"kind":"k","author":{},"saved":false}]],)"
       R"("next_id":0,"next_aside":1})",
       R"({"messages":[],"meta":[],"asides":[],"next_id":0,"next_aside":1})"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(through_registry(input), expected) << input;
}

TEST_F(SavedConversation, refuses_a_state_with_the_reader_texts_and_the_id_checks) {
  // Many rows are incomplete on purpose: an error inside a field is reported as soon as it is met,
  // before missing fields are looked for, so {"halted":"paused"} complains of the variant and not
  // of the messages. The last three rows are complete, because the id checks need a whole state.
  // In them, id 1 with next_id 1 counts as reused, since the next message would get the same id,
  // and aside id 3 appears twice although next_aside is 9.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"5", "invalid type: integer `5`, expected struct State"},
      {R"("state")", "invalid type: string \"state\", expected struct State"},
      {"[[],[],[],null,0,0,1]", "invalid length 7, expected fewer elements in array"},
      // Only the halt may be left out: a state without its messages is not restored as empty.
      {"{}", "missing field `messages`"},
      {R"({"messages":[],"asides":[],"next_id":0,"next_aside":0})", "missing field `meta`"},
      {R"({"messages":[],"meta":[],"asides":[],"halted":"kept","next_aside":0})",
       "missing field `next_id`"},
      {R"({"messages":[],"meta":[],"asides":[],"next_id":0})", "missing field `next_aside`"},
      {"[]", "invalid length 0, expected struct State with 6 elements"},
      {R"([[],[],[],"kept",2])", "invalid length 5, expected struct State with 6 elements"},
      {R"({"meta":[],"meta":[]})", "duplicate field `meta`"},
      {R"({"messages":{}})", "invalid type: map, expected a sequence"},
      {R"({"messages":[{"role":"robot","content":[]}]})",
       "unknown variant `robot`, expected one of `system`, `user`, `assistant`"},
      {R"({"meta":[{"made":1}]})", "missing field `id`"},
      {R"({"meta":[[]]})", "invalid length 0, expected struct Meta with 3 elements"},
      {R"({"meta":["m"]})", "invalid type: string \"m\", expected struct Meta"},
      {R"({"asides":[{"kind":"k"}]})", "invalid type: map, expected a tuple of size 2"},
      {R"({"asides":[[]]})", "invalid length 0, expected a tuple of size 2"},
      {R"({"asides":[[1]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"asides":[["one",{}]]})", "invalid type: string \"one\", expected u64"},
      {R"({"asides":[[1,{"kind":"k","author":{}},2]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"asides":[[1,{"author":{}}]]})", "missing field `kind`"},
      {R"({"halted":"paused"})",
       "unknown variant `paused`, expected one of `stopped`, `kept`, `cut`"},
      {R"({"halted":true})", "invalid type: boolean `true`, expected enum Halt"},
      {R"({"next_id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"next_aside":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"messages":[{"role":"system","content":"a"},{"role":"system","content":"b"}],)"
       R"("meta":[{"id":0}],"asides":[],"next_id":2,"next_aside":0})",
       "2 messages but 1 ids"},
      {R"({"messages":[{"role":"system","content":"a"}],"meta":[{"id":1}],"asides":[],)"
       R"("next_id":1,"next_aside":0})",
       "message id 1 reused"},
      {R"({"messages":[],"meta":[],"asides":[[3,{"kind":"a","author":{}}],)"
       R"([3,{"kind":"b","author":{}}]],"next_id":0,"next_aside":9})",
       "aside id 3 reused"},
  };
  // The texts are compared whole, so a change in a reader's wording shows up here.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(through_registry(input), expected) << input;
}

// `levels` objects, each holding the next under "a".
std::string nested(std::size_t levels) {
  // For 3 levels the loop adds two openings, then comes {} and two closings: {"a":{"a":{}}}. One
  // level is just {}. `levels` must be at least 1, as levels - 1 is unsigned and would wrap at 0.
  std::string text;
  for (std::size_t i = 1; i < levels; ++i)
    text += R"({"a":)";
  text += "{}";
  text.append(levels - 1, '}');
  return text;
}

// Tool arguments are taken up to 127 levels deep on their own, and a saved conversation puts
// seven levels around them: a call with arguments 121 levels deep was saved and then refused
// with "recursion limit exceeded". Whatever depth a value arrives with, the state reads back.
TEST_F(SavedConversation, values_of_any_depth_leave_the_saved_state_readable) {
  using namespace gantry_core::completion::message;
  for (std::size_t levels = 1; levels <= 127; ++levels) {
    // The arguments go in as a JSON string holding the nested text, not as a ready tree, so it is
    // tool_function_from_repr that decides whether they are too deep.
    ToolCall call{CallId::provider("c"), tool_function_from_repr("f", json::Value(nested(levels))),
                  std::nullopt};
    // Arguments beyond the bound are flagged instead of being refused, so the call can still be
    // saved; exactly max_stored_depth levels are still accepted.
    EXPECT_EQ(call.function.invalid_arguments.has_value(), levels > max_stored_depth) << levels;
    Conversation conversation;
    conversation.messages.push_back(
        std::make_shared<const Message>(Message::assistant(AssistantMessage{{call}, {}, {}})));
    conversation.meta.push_back(core::Meta{0, std::nullopt, 0});
    // Must lie above the message id 0, or the id check would refuse the state for a reason
    // unrelated to depth.
    conversation.next_id = 1;
    const std::string state = saved(conversation);
    // The saved text has to read back and be written the same again. An ASSERT, so that the first
    // depth that fails ends the test and names itself.
    ASSERT_EQ(through_registry(state), state) << levels;
  }
  // Items read from a message's text: refused past the bound, and readable again once saved.
  for (std::size_t levels = 1; levels <= 124; ++levels) {
    // The message object, its content array and the opaque item put three levels around the value,
    // so 124 levels inside make 127 in all.
    const std::string text = R"({"role":"assistant","content":[{"type":"opaque","item":)" +
                             nested(levels) + R"(,"replay":false}]})";
    auto read = read_message_text(text);
    if (levels > max_stored_depth) {
      ASSERT_FALSE(read) << levels;
      EXPECT_EQ(read.error().text(), "recursion limit exceeded");
      // A refused message leaves nothing to save, so the round trip below is for the depths that
      // were accepted.
      continue;
    }
    ASSERT_TRUE(read) << levels << ": " << read.error().text();
    Conversation conversation;
    conversation.messages.push_back(std::make_shared<const Message>(std::move(*read)));
    conversation.meta.push_back(core::Meta{0, std::nullopt, 0});
    conversation.next_id = 1;
    const std::string state = saved(conversation);
    ASSERT_EQ(through_registry(state), state) << levels;
  }
}

TEST_F(SavedConversation, component_operations_restore_and_copy_the_whole_conversation) {
  ecs::World& world = app.world();
  // The operations work on the world and an entity without naming the type, taking and giving JSON
  // trees.
  const auto& component = *registration().data<ecs::ReflectComponent>();
  const ecs::Entity agent = world.spawn().id();
  const std::string_view state =
      R"({"messages":[{"role":"system","content":"s"}],"meta":[{"id":0,"made":1}],)"
      R"("asides":[[0,{"kind":"gantry.turn","author":{"kind":"gantry"}}]],"next_id":1,"next_aside":1})";
  ASSERT_TRUE(component.insert(world, agent, tree(state)));
  // Reading gives exactly the inserted text, saved aside and counters included.
  EXPECT_EQ(json::write(*component.read(world, agent)), state);

  // A state that fails its checks leaves the restored component as it was.
  auto refused = component.insert(
      world, agent,
      tree(R"({"messages":[],"meta":[{"id":0}],"asides":[],"next_id":1,"next_aside":0})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "0 messages but 1 ids");
  // The message "s" is still there: the new state is checked before it replaces anything, so a bad
  // one does not leave the agent half restored or empty.
  EXPECT_EQ(world.get<Conversation>(agent)->messages.size(), 1u);

  // Copying clones the value: an aside that is never saved comes along.
  world.get_mut<Conversation>(agent)->asides.emplace_back(1, aside("gantry.call", false));
  const ecs::Entity fork = world.spawn().id();
  // A copy made by way of the saved form would lose the unsaved aside and leave one; finding two
  // shows that the value itself was cloned.
  ASSERT_TRUE(component.copy(world, agent, fork));
  const Conversation& copied = *world.get<Conversation>(fork);
  ASSERT_EQ(copied.asides.size(), 2u);
  EXPECT_FALSE(copied.asides[1].second.saved);
  // This compares the shared pointers, not the texts: both conversations refer to the same message
  // object, which is const and so can be shared.
  EXPECT_EQ(copied.messages[0], world.get<Conversation>(agent)->messages[0]);
}

}  // namespace
}  // namespace gantry_ecs::agent
