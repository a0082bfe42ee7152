// Opening a session: the replay of a loaded session, the commands offered and the usage figure.
#include <gtest/gtest.h>

#include "gantry/acp/session/opening.h"

namespace gantry_acp::session {
namespace {

namespace message = gantry_core::completion::message;
namespace conversation = gantry_core::conversation;
using Updates = std::vector<protocol::SessionUpdate>;

// Checks the functions behind an opening by their return values, with no router or connection. The
// small builders make message parts, conversation_of numbers the messages, and replay runs
// replay_entries and then replay_updates on the result, which is compared with updates built by
// chunk or taken apart field by field. The last two tests cover the command list, read from a
// world's entities, and the usage figure, which also writes to the session.
std::shared_ptr<const message::Message> user(std::vector<message::UserContent> parts) {
  return std::make_shared<const message::Message>(message::Message::user(std::move(parts)));
}
std::shared_ptr<const message::Message> reply(std::vector<message::AssistantContent> parts) {
  return std::make_shared<const message::Message>(
      message::Message::assistant(message::AssistantMessage{std::move(parts), {}, {}}));
}
message::Text text(std::string value) {
  return message::Text{std::move(value), {}, {}};
}
// The id is wrapped as the provider's own, the kind result uses too, so a call and a result given
// the same string pair up.
message::ToolCall call(std::string id, std::string name) {
  return message::ToolCall{message::CallId::provider(std::move(id)),
                           message::ToolFunction{std::move(name), json::Value::object(), {}},
                           {}};
}
// The tool name is always "t", whatever the call was named, so the pairing in these tests rests on
// the id and not on the name.
message::ToolResult result(std::string id, std::vector<message::ToolResultContent> content,
                           bool error = false) {
  return message::ToolResult{message::CallId::provider(std::move(id)), "t", std::move(content),
                             error};
}

// A conversation of the given messages, numbered from `first`; `authors` by position.
conversation::Conversation conversation_of(
    std::vector<std::shared_ptr<const message::Message>> messages, std::uint64_t first = 1,
    std::map<std::size_t, message::Author> authors = {}) {
  conversation::Conversation c;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    conversation::Meta meta;
    // With `first` at 12, the message at position 5 gets id 17.
    meta.id = first + i;
    // A message whose position is not in `authors` keeps the default author, which the replay
    // shows as the user's.
    if (auto it = authors.find(i); it != authors.end()) meta.author = it->second;
    c.meta.push_back(meta);
  }
  c.messages = std::move(messages);
  // Counts `c.messages`, since the parameter has been moved from by now.
  c.next_id = first + c.messages.size();
  return c;
}

// A kind other than "user" and "agent" makes a thought chunk. The id takes part in the comparison,
// so a wrong message number fails a test even when the text is right.
protocol::SessionUpdate chunk(std::string kind, std::string value, std::optional<std::string> id) {
  protocol::ContentChunk content{
      protocol::TextContent{{}, std::move(value), {}}, std::move(id), {}};
  if (kind == "user") return protocol::UserMessageChunk{content};
  if (kind == "agent") return protocol::AgentMessageChunk{content};
  return protocol::AgentThoughtChunk{content};
}

// "A" becomes the first part of every tool call id in these tests, as in "A/m1/0".
Updates replay(const conversation::Conversation& c, const gantry_memory::LogAsides& asides = {}) {
  return replay_updates("A", replay_entries(c, asides), "/work");
}

TEST(Replay, shows_the_users_messages_and_the_replies_with_their_numbers) {
  const message::Author plugin{message::AuthorKind::of_plugin("compaction"), {}, {}, {}};
  message::Author other_agent;
  // Only the kind is set: that alone is enough to keep the message out of the replay.
  other_agent.kind.kind = message::AuthorKind::Kind::agent;
  const auto c = conversation_of(
      {user({text("hi")}), reply({message::Reasoning{"think", false, {}}, text("hello"), text("")}),
       user({text("from a plugin")}), user({text("from an agent")}), user({text("")}),
       reply({text("bye")})},
      12, {{2, plugin}, {3, other_agent}});
  // The six messages are numbered 12 to 17. Those of the plugin (14) and of the other agent (15)
  // are left out. The empty user text still gives a chunk, "m16", while the empty text at the end
  // of reply 13 gives none.
  EXPECT_EQ(replay(c), (Updates{chunk("user", "hi", "m12"), chunk("thought", "think", "m13"),
                                chunk("agent", "hello", "m13"), chunk("user", "", "m16"),
                                chunk("agent", "bye", "m17")}));
}

TEST(Replay, pairs_tool_calls_with_their_results_in_order) {
  const auto c = conversation_of({
      reply({call("x", "read"), call("y", "read")}),
      user({result("x", {text("one"), message::Image{},
                         message::Json{json::parse(R"({"a": 1})").value()}}),
            result("y", {text("no")}, true)}),
      reply({call("x", "read")}),
      user({result("x", {text("again")})}),
  });
  const Updates updates = replay(c);
  // Three calls and three results. Each result follows its own call, although the log holds both
  // calls of message 1 before either result.
  ASSERT_EQ(updates.size(), 6u);
  const auto& first = std::get<protocol::ToolCall>(updates[0]);
  // Made of the prefix, the number of the message that holds the call and the position in that
  // message; the second call of message 1 is "A/m1/1".
  EXPECT_EQ(first.tool_call_id, "A/m1/0");
  const auto& first_done = std::get<protocol::ToolCallUpdate>(updates[1]);
  EXPECT_EQ(first_done.tool_call_id, "A/m1/0");
  EXPECT_EQ(first_done.status, protocol::ToolCallStatus::completed);
  ASSERT_TRUE(first_done.content && first_done.content->size() == 1);
  const auto& shown = std::get<protocol::Content>(first_done.content->front());
  // The parts are joined with line breaks, an image becomes a placeholder and the JSON is written
  // without spaces.
  EXPECT_EQ(std::get<protocol::TextContent>(shown.content).text, "one\n[image]\n{\"a\":1}");
  EXPECT_EQ(std::get<protocol::ToolCall>(updates[2]).tool_call_id, "A/m1/1");
  EXPECT_EQ(std::get<protocol::ToolCallUpdate>(updates[3]).status,
            protocol::ToolCallStatus::failed);
  // The second call with the model's id "x" gets the second result under that id.
  EXPECT_EQ(std::get<protocol::ToolCall>(updates[4]).tool_call_id, "A/m3/0");
  const auto& again = std::get<protocol::ToolCallUpdate>(updates[5]);
  // The provider's id "x" is used twice, so the message number in the shown id is what keeps this
  // result from updating the first call.
  EXPECT_EQ(again.tool_call_id, "A/m3/0");
}

TEST(Replay, shows_what_the_log_keeps_aside_in_place_of_a_summary) {
  // Message 9 is a summary of 3..4; 4 was itself the summary of 1..2.
  const auto c = conversation_of({user({text("summary")}), user({text("now")})}, 9);
  gantry_memory::LogAsides asides;
  // `number` is separate from the id in the meta, and an entry may have none.
  auto entry = [](std::shared_ptr<const message::Message> m, std::uint64_t id,
                  std::optional<std::uint64_t> number) {
    conversation::Meta meta;
    meta.id = id;
    return gantry_memory::AsideEntry{std::move(m), meta, number};
  };
  // The keys are the ids of summaries, and each list holds what that summary replaced.
  asides[4] = {entry(user({text("one")}), 1, 1), entry(reply({call("c", "t")}), 2, std::nullopt)};
  asides[9] = {entry(user({text("three")}), 3, 3), entry(user({text("old summary")}), 4, 4)};
  const Updates updates = replay(c, asides);
  // Summary 9 opens into 3 and 4, and 4 opens in its place into 1 and 2, so the order is "three",
  // "one", the call, "now". Neither summary's text is shown.
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_EQ(updates[0], chunk("user", "three", "m3"));
  EXPECT_EQ(updates[1], chunk("user", "one", "m1"));
  // This entry has no number, so "-" stands where "m2" would, although its meta has the id 2.
  EXPECT_EQ(std::get<protocol::ToolCall>(updates[2]).tool_call_id, "A/-/1");
  EXPECT_EQ(updates[3], chunk("user", "now", "m10"));
}

TEST(Opening, lists_the_commands_an_editor_may_offer) {
  ecs::World world;
  using gantry_harness::commands::SlashCommand;
  // "/new" is a well-formed command and still must not be offered.
  world.spawn(ecs::Name("/new"), SlashCommand{"start over"});
  // Marked Internal, yet listed: the marker must not hide a command from the editor.
  world.spawn(ecs::Name("/usage"), SlashCommand{"show usage"}, ecs::Internal{});
  world.spawn(ecs::Name("/compact"), SlashCommand{"summarize"});
  world.spawn(ecs::Name("plain"), SlashCommand{"not a command name"});
  const auto listed =
      world
          .run_system_cached([](Opened::Commands commands) { return available_commands(commands); })
          .value();
  // Two of the four remain, without their slash and sorted by name: "compact" comes first though
  // "/usage" was spawned before it. "plain" drops out for want of a slash.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "compact");
  EXPECT_EQ(listed[0].description, "summarize");
  EXPECT_EQ(listed[1].name, "usage");
}

TEST(Opening, reports_usage_from_what_is_known) {
  Session session;
  // Null pointers stand for figures not known yet. They give zeros and a cost of 0 USD, not a
  // missing cost.
  auto none = usage_update_of(session, nullptr, nullptr, nullptr);
  EXPECT_EQ(none.used, 0u);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.cost, (protocol::Cost{0, "USD", {}}));
  // The call also records in the session the cost it put in the update, here changing it from
  // unset to zero.
  EXPECT_EQ(session.reported_cost, 0.0);

  gantry_basics::telemetry::usage::SessionUsage usage;
  usage.usage.total.cost = 0.25;
  gantry_ecs::agent::LastUsage last;
  // The last usage is optional, so it has to be created before its token counts can be set.
  last.value.emplace();
  last.value->usage.input_tokens = 1000;
  last.value->usage.output_tokens = 200;
  auto known = usage_update_of(session, &usage, &last, nullptr);
  // Input and output tokens together: 1000 + 200.
  EXPECT_EQ(known.used, 1200u);
  EXPECT_EQ(known.cost->amount, 0.25);
  EXPECT_EQ(session.reported_cost, 0.25);
}

}  // namespace
}  // namespace gantry_acp::session
