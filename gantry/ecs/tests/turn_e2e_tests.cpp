// A turn from request to reply in the assembled agent world: a scripted connection answers at
// once, and the frames carry the reply into the conversation and end the turn.
#include <gtest/gtest.h>

#include "gantry/ecs/stage/markers.h"
#include "plugin_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;

// The texts of the conversation's messages, "role: text" per message.
std::vector<std::string> transcript(ecs::World& world, ecs::Entity agent) {
  std::vector<std::string> out;
  for (const auto& message : world.get<agent::Conversation>(agent)->messages) {
    std::string line;
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, msg::Message::System>) {
            line = "system";
          } else if constexpr (std::is_same_v<T, msg::AssistantMessage>) {
            line = "assistant:";
            for (const auto& part : value.content) {
              if (const auto* text = std::get_if<msg::Text>(&part)) line += " " + text->text;
              if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
                line += " call " + call->function.name;
              }
            }
          } else {
            line = "user:";
            for (const auto& part : value.content) {
              if (const auto* text = std::get_if<msg::Text>(&part)) line += " " + text->text;
              if (const auto* result = std::get_if<msg::ToolResult>(&part)) {
                (void)result;
                line += " result";
              }
            }
          }
        },
        message->value);
    out.push_back(line);
  }
  return out;
}

TEST(TurnEndToEnd, text_reply_reaches_the_conversation_and_the_turn_ends) {
  AgentApp world;
  auto model = scripted_model({reply_of({text_part("Hello there.")})});
  const ecs::Entity agent = world.spawn_agent(connection_to(model));
  world.say(agent, "Hi");
  const auto [turn, call] = world.start_turn(agent);

  const std::optional<int> frames = world.frames_until([&] {
    return !world.world().has<agent::ActiveTurn>(agent) && !world.world().contains(turn);
  });
  ASSERT_TRUE(frames.has_value());
  EXPECT_LE(*frames, 10);
  EXPECT_EQ(transcript(world.world(), agent),
            (std::vector<std::string>{"user: Hi", "assistant: Hello there."}));
  EXPECT_EQ(model->requests().size(), 1u);
  EXPECT_FALSE(world.world().contains(call));
}

TEST(TurnEndToEnd, tool_calls_are_answered_together_and_the_turn_goes_on) {
  AgentApp world;
  auto model = scripted_model({reply_of({call_part("c1", "read", {{"path", "a"}}),
                                         call_part("c2", "read", {{"path", "b"}})}),
                               reply_of({text_part("Both read.")})});
  auto read = std::make_shared<Scripted>(
      [](const serve::ServedRequest& request) {
        const auto& call = std::get<serve::ServedRequest::ToolCall>(request.value);
        return tool_answer("content of " + call.arguments);
      },
      "read");
  tools::register_tool(
      world.world(),
      tools::ToolDefinition{"read",
                            "Reads a file.",
                            {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}},
                            {}},
      tools::ToolHandler::of(read, "tool:read"), std::nullopt,
      tools::Touches::reads(tools::Reach::anything()));
  const ecs::Entity agent = world.spawn_agent(connection_to(model));
  world.say(agent, "Read a and b");
  const auto [turn, call] = world.start_turn(agent);

  const std::optional<int> frames = world.frames_until([&] {
    return !world.world().has<agent::ActiveTurn>(agent) && !world.world().contains(turn);
  });
  ASSERT_TRUE(frames.has_value());
  // Four tasks (two model calls, two tool calls) each wake the loop before and after publishing,
  // so how many frames pass depends on the workers' timing; the bound only rules out spinning.
  EXPECT_LE(*frames, 30);
  EXPECT_EQ(read->requests().size(), 2u);
  EXPECT_EQ(transcript(world.world(), agent),
            (std::vector<std::string>{"user: Read a and b", "assistant: call read call read",
                                      "user: result result", "assistant: Both read."}));
  // The second request carried the first reply and both results.
  const std::vector<serve::ServedRequest> requests = model->requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& second = std::get<serve::ServedRequest::Completion>(requests[1].value);
  EXPECT_EQ(second.request->messages.size(), 3u);
}

}  // namespace
}  // namespace gantry_ecs
