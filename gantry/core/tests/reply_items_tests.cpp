// Opening, feeding and closing reply items: call fragments, unique ids, dropped calls.
#include <gtest/gtest.h>

#include <string>

#include "gantry/core/completion/message_json.h"
#include "gantry/core/conversation/state_json.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/events.h"

namespace gantry_core::completion {
namespace {

using message::CallId;
using message::ToolCall;

// Renders queued events as short strings, such as "S0:search" for a start, "I0:{}" for input text
// and "F0" for a finish, then empties the queue so the next check sees only newer events. An event
// of another kind adds no string but is cleared too.
std::vector<std::string> drain_queue(SharedReply& shared) {
  std::vector<std::string> out;
  for (auto& e : shared.state.queue) {
    if (auto* s = std::get_if<ReplyEvent::ItemStarted>(&e.value))
      out.push_back("S" + std::to_string(s->position) + ":" + s->name.value_or(""));
    if (auto* d = std::get_if<ReplyEvent::ToolInputDelta>(&e.value))
      out.push_back("I" + std::to_string(d->position) + ":" + d->text);
    if (auto* f = std::get_if<ReplyEvent::ItemFinished>(&e.value))
      out.push_back("F" + std::to_string(f->position));
  }
  shared.state.queue.clear();
  return out;
}

// take_call_fragment returns an error or nothing, so EXPECT_FALSE means that the fragment was
// accepted.
TEST(CallFragments, AssembleAnnounceAndClose) {
  SharedReply shared;
  // The id arrives as the word "null" and the arguments as "nu" then "ll". The start waits until a
  // name is known, and the literal null is withheld from the input events. Replacing the id "null"
  // with "c1" does not count as a new call, since no finish is queued.
  EXPECT_FALSE(take_call_fragment(shared, 0, {"null", std::nullopt, "nu"}));
  EXPECT_FALSE(take_call_fragment(shared, 0, {"c1", "search", "ll"}));  // still a null prefix
  EXPECT_EQ(drain_queue(shared), std::vector<std::string>{"S0:search"});
  // Text after the null prefix is passed on piece by piece as it arrives, with no wait for
  // complete JSON.
  EXPECT_FALSE(take_call_fragment(shared, 0, {std::nullopt, std::nullopt, R"({"q":)"}));
  EXPECT_FALSE(take_call_fragment(shared, 0, {std::nullopt, std::nullopt, R"("x"})"}));
  EXPECT_EQ(drain_queue(shared), (std::vector<std::string>{R"(I0:{"q":)", R"(I0:"x"})"}));

  // A new id with a name: the complete call is closed and a new one opens at the position.
  EXPECT_FALSE(take_call_fragment(shared, 0, {"c2", "fetch", "{}"}));
  EXPECT_EQ(drain_queue(shared), (std::vector<std::string>{"F1", "S0:fetch", "I0:{}"}));
  auto& items = shared.state.record.items;
  auto id = close_tool_call(items, shared.state.queue, 0, false);
  // Two layers are checked: the close succeeded, and it produced an id. The inner one is empty for
  // a call that is dropped.
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(**id, CallId::provider("c2"));
  EXPECT_EQ(drain_queue(shared), std::vector<std::string>{"F0"});

  // Closing takes the item out of the open set, so a second close of the same position is an error
  // rather than a repeat of the finish event.
  auto again = close_tool_call(items, shared.state.queue, 0, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "ResponseError: the reply wrote to item 0, which is not open");

  ReplyItem text;
  text.position = 5;
  text.kind = ReplyItem::TextItem{"hi", {}};
  // Placed straight into the open set as text, so the fragment finds an open item of the wrong
  // kind, a different failure from an item that is not open.
  items.open.emplace(5, text);
  auto refused = take_call_fragment(shared, 5, {std::nullopt, std::nullopt, "x"});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text(),
            "ResponseError: the reply sent a call fragment for item 5, which is not a call");
}

// Calls 0 and 1 both bring the id "dup" and call 2 brings none, while all three carry a native
// record with "dup" in it.
TEST(CallIds, RepeatedIdRenamedNamelessDropped) {
  events::Capture capture;
  SharedReply shared;
  auto& items = shared.state.record.items;
  auto& queue = shared.state.queue;
  std::vector<CallId> ids;
  for (std::uint64_t i = 0; i < 3; ++i) {
    ReplyItem call;
    call.position = static_cast<std::uint32_t>(i);
    call.kind =
        ReplyItem::CallItem{"f", i < 2 ? std::optional<std::string>("dup") : std::nullopt, {}};
    call.native = message::Native{json::Value::parse(R"({"id":"dup"})")};
    items.open.emplace(i, call);
    // The double dereference takes the id out of both the result and the optional; each of these
    // calls has a name, so an id is expected.
    ids.push_back(**close_tool_call(items, queue, i, false));
  }
  // The first use of an id keeps it. The repeat and the missing id each get a local one, and those
  // must differ so that answers can be matched to calls.
  EXPECT_EQ(ids[0], CallId::provider("dup"));
  EXPECT_TRUE(ids[1].is_local());
  EXPECT_TRUE(ids[2].is_local());
  EXPECT_NE(ids[1], ids[2]);
  // Each call queues three events, start, input and finish, so indexes 3 to 5 belong to the second
  // call and 5 is its finish. Index 1 below is the first call's input: arguments that never
  // arrived are announced as "{}".
  auto second = std::get<ToolCall>(std::get<ReplyEvent::ItemFinished>(queue[5].value).content);
  EXPECT_FALSE(second.native);  // it carried the repeated id
  EXPECT_EQ(std::get<ReplyEvent::ToolInputDelta>(queue[1].value).text, "{}");  // after S0
  // Only the repeated id is reported; giving a local id to the call without one is silent.
  ASSERT_EQ(capture.events().size(), 1U);
  EXPECT_EQ(capture.events()[0].message,
            "the provider named two tool calls with one id; renaming the second");

  ReplyItem nameless;
  nameless.kind = ReplyItem::CallItem{};
  items.open.emplace(9, nameless);
  // Cleared so that the emptiness check below speaks for the nameless call alone.
  queue.clear();
  auto closed = close_tool_call(items, queue, 9, false);
  ASSERT_TRUE(closed);
  // Dropping a nameless call is not an error: the close succeeds with no id, queues nothing and
  // leaves only the logged message.
  EXPECT_FALSE(*closed);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(capture.events().back().message,
            "the provider closed a tool call without a name; nothing can answer it");
}

// close_tool_call also closes reasoning and text items, and this test uses it for those alone.
TEST(CloseItems, IncompleteDropsNativeAndEmptyTextDropped) {
  SharedReply shared;
  auto& items = shared.state.record.items;
  auto& queue = shared.state.queue;
  // Tells the close where a native record may keep its signature; the pointer that matches becomes
  // the record's blob_slot, checked below.
  items.signature_pointers = {"/signature"};
  ReplyItem reasoning;
  reasoning.position = 0;
  reasoning.kind = ReplyItem::ReasoningItem{"why", false};
  reasoning.native = message::Native{json::Value::parse(R"({"signature":"s"})")};
  items.open.emplace(0, reasoning);
  // Copied so that the text starts with the same native record as the reasoning. The difference in
  // the results then comes from how each was closed.
  ReplyItem text = reasoning;
  text.position = 1;
  text.kind = ReplyItem::TextItem{"hi", {}};
  items.open.emplace(1, text);
  ReplyItem empty;
  empty.position = 2;
  empty.kind = ReplyItem::TextItem{};
  items.open.emplace(2, empty);

  ASSERT_TRUE(close_tool_call(items, queue, 0, false));
  // The last argument marks the item as cut short. Its text is kept, but its native record is
  // dropped and its position becomes incomplete_from.
  ASSERT_TRUE(close_tool_call(items, queue, 1, true));
  ASSERT_TRUE(close_tool_call(items, queue, 2, false));
  ASSERT_EQ(queue.size(), 4U);  // two starts, two finishes; the empty text is dropped
  auto kept =
      std::get<message::Reasoning>(std::get<ReplyEvent::ItemFinished>(queue[1].value).content);
  ASSERT_TRUE(kept.native);
  EXPECT_EQ(kept.native->blob_slot, "/signature");
  auto cut = std::get<message::Text>(std::get<ReplyEvent::ItemFinished>(queue[3].value).content);
  EXPECT_FALSE(cut.native);
  // Item 2 was closed afterwards as complete and leaves the mark at 1.
  EXPECT_EQ(items.incomplete_from, 1U);
}

// `levels` objects, each holding the next under "a"; the innermost holds a float.
json::Value nested(std::size_t levels) {
  // The innermost object already counts as one level, so the loop adds levels - 1 wrappers: 3
  // gives {"a":{"a":{"x":1.5}}}.
  json::Value value{{"x", 1.5}};
  for (std::size_t i = 1; i < levels; ++i) {
    json::Value outer = json::Value::object();
    outer["a"] = std::move(value);
    value = std::move(outer);
  }
  return value;
}

// A call's arguments of any depth, streamed as text, given whole or held in the call's native
// record, close into a message that reads back as it was written, alone and in a saved
// conversation; arguments deeper than a message stores are kept as the text received.
TEST(CloseItems, ArgumentsOfAnyDepthReadBackAsStored) {
  enum class Form { text, whole, native };
  for (std::size_t levels : {1, 99, 100, 101, 110, 121, 122, 124, 125, 127, 140}) {
    for (Form form : {Form::text, Form::whole, Form::native}) {
      SCOPED_TRACE(testing::Message() << levels << " levels, form " << static_cast<int>(form));
      const json::Value arguments = nested(levels);
      const std::string text = arguments.dump();
      SharedReply shared;
      auto& items = shared.state.record.items;
      ReplyItem open;
      open.kind = ReplyItem::CallItem{"f", "c", {}};
      // Points into `open`, so it must be filled before `open` is moved into the open set.
      auto& input = std::get<ReplyItem::CallItem>(open.kind).input;
      if (form == Form::whole) {
        input.whole = arguments;
      } else {
        // In the native form the streamed text is just "{}", and the deep arguments exist only
        // inside the native record.
        input.text = form == Form::native ? "{}" : text;
      }
      if (form == Form::native) {
        open.native = message::Native{json::Value{{"type", "tool_use"}, {"input", arguments}}};
      }
      items.open.emplace(0, std::move(open));
      ASSERT_TRUE(close_tool_call(items, shared.state.queue, 0, false));
      // The finish is the last event a close queues, so back() finds it however many events came
      // before.
      auto call = std::get<ToolCall>(
          std::get<ReplyEvent::ItemFinished>(shared.state.queue.back().value).content);
      if (form != Form::native) {
        // Compared with the constant itself, so the test follows the limit if it changes. Past it,
        // the arguments become an empty object and the full text moves to invalid_arguments; for
        // the whole form that text is the dump of the value.
        const bool deeper = levels > message::max_stored_depth;
        EXPECT_EQ(call.function.invalid_arguments, deeper ? std::optional(text) : std::nullopt);
        EXPECT_EQ(call.function.arguments, deeper ? json::Value::object() : arguments);
      }

      const auto stored = message::Message::assistant(message::AssistantMessage{{call}, {}, {}});
      const std::string written = message::message_json(stored);
      // All three read modes must give back an equal message, whichever form the arguments came
      // in.
      for (auto mode : {message::ReadMode::general(), message::ReadMode::values(),
                        message::ReadMode::logged()}) {
        auto back = message::read_message_text(written, mode);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_TRUE(*back == stored) << message::message_json(*back);
      }
      conversation::Conversation saved;
      saved.messages.push_back(std::make_shared<const message::Message>(stored));
      // One meta entry goes with the one message, and next_id is set past the id 0 in use.
      saved.meta.push_back(conversation::Meta{0, std::nullopt, 0});
      saved.next_id = 1;
      // Goes through real text and back, so the nesting that the conversation adds around the
      // message also has to pass the parser.
      auto state = json::parse(json::write(conversation::state_value(saved)));
      ASSERT_TRUE(state) << state.error().text();
      auto restored = conversation::read_state(*state);
      ASSERT_TRUE(restored) << restored.error().text();
    }
  }
}

}  // namespace
}  // namespace gantry_core::completion
